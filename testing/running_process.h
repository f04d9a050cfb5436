// A program a test starts and talks to while it runs: its standard output
// is read line by line as it comes, and it is waited for at the end. Every
// wait is bounded; a wait that runs out fails the test, and a program still
// running when the object goes is killed.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "testing/process_runner.h"

namespace test_support {

class RunningProcess {
public:
    static constexpr std::chrono::milliseconds kWait{20000};

    // Starts it as runProcess does (empty input, no shell); ok() says
    // whether it started.
    RunningProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                   const ProcessOptions& options = {});
    ~RunningProcess();
    RunningProcess(const RunningProcess&) = delete;
    RunningProcess& operator=(const RunningProcess&) = delete;

    bool ok() const { return pid_ > 0 || ended_; }
    // Its process id while it runs (for signals), -1 once it has been reaped.
    pid_t pid() const { return pid_; }

    // The next line of its standard output, without the line end; nothing
    // (and a test failure) when none comes within `wait`.
    std::optional<std::string> nextLine(std::chrono::milliseconds wait = kWait);

    // True once it has ended, looking for up to `wait`; no failure either
    // way.
    bool endsWithin(std::chrono::milliseconds wait);

    // Waits for its end and both streams' ends: the exit code as
    // runProcess gives it, what standard output held after the lines
    // already taken, and all of standard error. A program that does not end
    // within `wait` is killed and fails the test.
    ProcessResult finish(std::chrono::milliseconds wait = kWait);

private:
    // Reads what has arrived on either stream, waiting until `deadline`
    // for something; false when nothing can come before it.
    bool readSome(std::chrono::steady_clock::time_point deadline);
    // True once it has ended and been reaped; never waits.
    bool reap();

    std::string program_;
    pid_t pid_ = -1;
    // Turns readable when the program ends; -1 where the kernel has none.
    int endFd_ = -1;
    int out_ = -1;
    int err_ = -1;
    bool ended_ = false;
    int exitCode_ = -1;
    std::string outText_;
    std::string errText_;
};

}  // namespace test_support
