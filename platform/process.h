// Child processes: starting a program from a command line and waiting for
// it. Starting real programs is an outside effect tests may want to avoid,
// so callers reach it through a replaceable runner.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Splits a command line into the program and its arguments the way the
// Windows C run-time reads its command line, so that a command line built
// for a Windows installer reaches a Linux program with the same arguments.
//
// The program name (first element) ends at the first blank or tab outside
// double quotes; quotes toggle and are dropped; backslashes are literal.
// In every argument after it: blanks and tabs separate arguments outside
// quotes; 2n backslashes followed by a quote give n backslashes and the
// quote toggles the quoted state; 2n+1 backslashes followed by a quote give
// n backslashes and a literal quote; backslashes not followed by a quote
// are literal; inside quotes, two quotes in a row give one literal quote
// and the argument stays quoted. Nothing is returned for a command line of
// blanks only.
std::vector<std::wstring> splitCommandLine(std::wstring_view commandLine);
// The arguments after a command line's program name, split by the same
// rules.
std::vector<std::wstring> splitArguments(std::wstring_view arguments);

struct ProcessRequest {
    // The program and its arguments in one text (see splitCommandLine). A
    // program name without "/" is looked up on the PATH of this process's
    // environment as it is when the program is started; a relative name
    // with "/" counts from this process's current folder.
    //
    // A program path that is not in quotes ends at the first blank only
    // when that names a file. Otherwise, as Windows does, each longer
    // blank-separated beginning of the line is tried in turn ("/tmp/my",
    // then "/tmp/my tmp/Setup", ...) and the one that names a file is the
    // program, the rest its arguments. When several beginnings name files
    // nothing is started, and the reason is the system's "name not unique"
    // error: a file somebody put at a shorter beginning, in a folder open
    // to everybody like /tmp, must not run in place of the program meant.
    std::wstring commandLine;
    // The child's current folder; empty: this process's.
    std::wstring currentFolder;
    // Ignored here: a Linux program has no window state that its parent
    // can hand it. Kept so that callers say what they mean.
    bool show = false;
    // Milliseconds to wait; nothing: wait until the program ends.
    std::optional<uint32_t> timeLimitMs;
    // The program works on this process's behalf, so it and whatever it
    // starts are asked to end when this process is (see stop_request.h).
    // It runs in a process group of its own, and this process becomes the
    // reaper of every process below it that is orphaned (a child
    // subreaper), reaping each as it ends. Every stop request that arrives
    // while it runs is passed on as the same signal to its group and to
    // every process of it that left the group and came to this process,
    // and the wait goes on until the program has ended.
    //
    // While this process's group is the foreground group of its
    // controlling terminal, whatever its standard streams are, the
    // program's group has the terminal: it can read it and set its modes,
    // the terminal's interrupt key reaches it once, and a program that this
    // key ends counts as stopped by a request. A job-control stop of the
    // program (the suspend key, or the terminal used from the background)
    // stops this process's job too; once the job is continued the program
    // gets the terminal if the job is in the foreground, and is continued.
    // Where nobody can continue this process's job, a program stopped for
    // the terminal is sent SIGHUP and SIGCONT instead.
    //
    // Once the program has ended after a request, what is left of it (its
    // group, and what this process inherited of it, then and later) is
    // sent SIGTERM, given kLeftoverGrace (a further request cuts it
    // short), then the group as a whole and what is left of the rest is
    // sent SIGKILL and waited for up to kKilledLeftoverWait. The program
    // is reaped only then, so that its group's id names no other group
    // meanwhile. After an end without a request nothing is waited for. The
    // program is not started at all once a request has arrived: the start
    // fails with EINTR.
    bool passStopRequests = false;
};

// How long what a stopped program left running is given to end before it
// is killed, and how long the killed ones are waited for.
inline constexpr std::chrono::milliseconds kLeftoverGrace{5000};
inline constexpr std::chrono::milliseconds kKilledLeftoverWait{5000};

// What a process's exit code reads while it still runs, as Windows reports
// it for a program that outlived the wait.
inline constexpr uint32_t kStillActive = 259;
// A program ended by a signal reports what a shell would: 128 + signal.
inline constexpr uint32_t kSignalExitBase = 128;

struct ProcessEnd {
    // Nothing when the program ran but its exit code could not be read.
    std::optional<uint32_t> exitCode;
};

class ProcessRunner {
public:
    virtual ~ProcessRunner() = default;
    // Starts the program with this process's environment, the standard
    // streams as the only shared descriptors, and waits for it. Its exit
    // code is the status it exited with (0 to 255 on Linux), 128 + signal
    // when a signal ended it, kStillActive when the time limit ran out
    // first. Nothing, with the reason in lastError(), when it could not be
    // started: a program that does not exist gives 2 (ENOENT), one that is
    // not executable EACCES.
    virtual std::optional<ProcessEnd> run(const ProcessRequest& request) = 0;
};

// Starts a program from arguments already split (the first names the
// program, found as ProcessRequest describes) and waits as a runner does.
// This is the system's own start, used by the default runner and by other
// parts of this layer that run system commands.
std::optional<ProcessEnd> startAndWait(const std::vector<std::wstring>& arguments,
                                       const std::wstring& currentFolder,
                                       std::optional<uint32_t> timeLimitMs,
                                       bool passStopRequests = false);

// The runner in use: by default the system's.
ProcessRunner& processRunner();
// Installs a runner (nullptr: back to the system's); returns the old one.
ProcessRunner* setProcessRunner(ProcessRunner* runner);

}  // namespace platform
