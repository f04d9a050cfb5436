// A program run on a pseudo-terminal of its own, as a user runs it in a
// terminal window: the terminal's slave side is the controlling terminal
// of the program's new session and its standard streams. The test types
// on the master side and reads everything shown there. Every wait is
// bounded; a program still running when the object goes is killed, with
// everything still running in its session.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "testing/process_runner.h"

namespace pakbin::testing {

class TerminalProcess {
public:
    // With `stopOnOutput` the terminal stops a background group that writes
    // to it (TOSTOP).
    TerminalProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                    const test_support::ProcessOptions& options, bool stopOnOutput = false);
    ~TerminalProcess();
    TerminalProcess(const TerminalProcess&) = delete;
    TerminalProcess& operator=(const TerminalProcess&) = delete;

    bool ok() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    int master() const { return master_; }

    // Types the keys; fails the test when they cannot be written.
    void type(const std::string& keys);

    // Waits up to `wait` until the terminal shows `text` after what the
    // last successful wait found, reading meanwhile. False (and a test
    // failure naming what the terminal showed) when it does not.
    bool awaitOutput(const std::string& text, std::chrono::milliseconds wait);

    // Waits up to `wait` until `group` is the terminal's foreground group,
    // reading meanwhile. False (and a test failure) when it is not.
    bool awaitForeground(pid_t group, std::chrono::milliseconds wait);

    // Waits up to `wait` until `done` says so, reading meanwhile and
    // sampling the terminal's foreground group every few milliseconds:
    // false (and a test failure) as soon as it is one of `notGroups`, or
    // when `done` does not come.
    bool awaitKeepingForeground(const std::vector<pid_t>& notGroups,
                                const std::function<bool()>& done, std::chrono::milliseconds wait);

    // Waits for the end, reading the terminal meanwhile; the exit code, or
    // -1 (and a failure) when it does not end in time. The ended program
    // is reaped only when the object goes.
    int finish(std::chrono::milliseconds wait);

    const std::string& output() const { return output_; }

private:
    // Reads what has arrived, waiting up to `waitMs` for something.
    void drain(long long waitMs);

    int master_ = -1;
    pid_t pid_ = -1;
    std::string output_;
    std::size_t seen_ = 0;
};

}  // namespace pakbin::testing
