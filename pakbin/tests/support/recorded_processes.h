// Processes that a test's installer starts and names in files of their
// process ids, written whole (a temporary name, then a rename): the test
// waits for them to appear, asks whether they still run, and kills what is
// left when it ends. Each is watched through a pidfd once its file is read,
// so a process id used again by another process is never mistaken for it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>

#include "testing/process_state.h"

namespace pakbin::testing {

using test_support::processState;

class RecordedProcesses {
public:
    // The files are `folder`/NAME, which is made.
    explicit RecordedProcesses(std::filesystem::path folder);
    ~RecordedProcesses();
    RecordedProcesses(const RecordedProcesses&) = delete;
    RecordedProcesses& operator=(const RecordedProcesses&) = delete;

    const std::filesystem::path& folder() const { return folder_; }

    // Writes, executable, a program that records its process id in the
    // file named by its first argument and then sleeps as that process
    // (1000 s), its standard streams closed (nobody waits for their end).
    // With "ignore-term" as its second argument it ignores SIGTERM.
    static void writeSleeper(const std::filesystem::path& path);

    // Waits up to `wait` until NAME's file names a process, and watches it
    // from then on. False (and a test failure) when it does not come.
    bool await(const std::string& name, std::chrono::milliseconds wait);
    // Waits up to `wait` until the watched process has ended.
    bool awaitEnd(const std::string& name, std::chrono::milliseconds wait);
    // Whether the watched process still runs.
    bool running(const std::string& name) const;
    pid_t pid(const std::string& name) const;

private:
    std::filesystem::path folder_;
    std::map<std::string, pid_t> pids_;
    std::map<std::string, int> pidfds_;
};

}  // namespace pakbin::testing
