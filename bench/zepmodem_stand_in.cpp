/*
 * Runs the zepmodem program from ZEPMODEM_PATH with a fresh temporary device folder. The
 * constructor writes to the program's standard input through one pipe and reads its standard
 * output through another. Output is kept in pending_, and nextLine hands it out one whole line at
 * a time before a deadline. awaitLine scans those lines for a prefix or an "error " line, and
 * command pairs send with awaitLine on "ok " plus the command. Nothing is useful until the
 * constructor has set ready_. drain throws away the lines printed between measurements.
 */
#include "bench/zepmodem_stand_in.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

// posix_spawn passes this environment on, which by then includes HUSHMOD_DEVICE_DIR.
extern char** environ;

namespace bench {

using Clock = std::chrono::steady_clock;

StandIn::StandIn()
{
    // A stand-in that died must fail a command, not end the benchmark.
    signal(SIGPIPE, SIG_IGN);
    // mkdtemp replaces the trailing XXXXXX in place, so the pattern must be a writable array and
    // not a literal.
    char pattern[] = "/tmp/hushmod-bench-XXXXXX";
    folder_ = mkdtemp(pattern);
    // The third argument 1 overwrites any earlier value, so both the child and this process see
    // the new folder.
    setenv("HUSHMOD_DEVICE_DIR", folder_.c_str(), 1);
    int toChild[2];
    int fromChild[2];
    // The dup2 actions give the child copies on 0 and 1 without close-on-exec, while these
    // originals close at exec.
    if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) {
        // ready_ stays false and pid_ stays -1, so the destructor kills nothing.
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    std::string program = ZEPMODEM_PATH;
    std::string dirOption = "--dir";
    std::vector<char*> argv{program.data(), dirOption.data(), folder_.data(), nullptr};
    posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops the child's ends, so a read on output_ returns 0 once the child exits
    // instead of blocking.
    close(toChild[0]);
    close(fromChild[1]);
    input_ = toChild[1];
    output_ = fromChild[0];
    ready_ = awaitLine("ready");
}

StandIn::~StandIn()
{
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    close(input_);
    close(output_);
    std::filesystem::remove_all(folder_);
}

// A zero poll timeout never blocks. When no newline was read, rfind gives npos, npos + 1 wraps to
// 0, and nothing is erased.
void StandIn::drain()
{
    char buffer[65536];
    pollfd entry{output_, POLLIN, 0};
    while (poll(&entry, 1, 0) > 0) {
        const ssize_t count = read(output_, buffer, sizeof buffer);
        if (count <= 0) {
            return;
        }
        pending_.append(buffer, static_cast<size_t>(count));
    }
    // Only whole lines go: a line cut by the pipe is read whole later.
    pending_.erase(0, pending_.rfind('\n') + 1);
}

bool StandIn::nextLine(Clock::time_point deadline, std::string& line)
{
    for (;;) {
        // Buffered lines go out before any new read, so one read that brought three lines serves
        // three calls.
        const size_t end = pending_.find('\n');
        if (end != std::string::npos) {
            line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return true;
        }
        // Rounding up turns 0.4 ms left into a 1 ms poll rather than 0, so the deadline is not cut
        // short.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd entry{output_, POLLIN, 0};
        if (left <= 0 || poll(&entry, 1, static_cast<int>(left)) <= 0) {
            return false;
        }
        char buffer[4096];
        const ssize_t count = read(output_, buffer, sizeof buffer);
        // A result of 0 means the child closed its output.
        if (count <= 0) {
            return false;
        }
        pending_.append(buffer, static_cast<size_t>(count));
    }
}

bool StandIn::awaitLine(const std::string& prefix)
{
    // One deadline covers the whole wait, however many unrelated lines arrive before the match.
    const Clock::time_point deadline = Clock::now() + kWait;
    std::string line;
    while (nextLine(deadline, line)) {
        if (line.compare(0, prefix.size(), prefix) == 0) {
            return true;
        }
        if (line.compare(0, 6, "error ") == 0) {
            return false;
        }
    }
    return false;
}

bool StandIn::send(const std::string& lines)
{
    size_t written = 0;
    while (written < lines.size()) {
        // Partial writes resume at `written`. With SIGPIPE ignored, a dead child makes write
        // return -1 here.
        const ssize_t count = write(input_, lines.data() + written, lines.size() - written);
        if (count <= 0) {
            return false;
        }
        written += static_cast<size_t>(count);
    }
    return true;
}

bool StandIn::command(const std::string& line)
{
    // command("reset") waits for a line that starts with "ok reset".
    return send(line + "\n") && awaitLine("ok " + line);
}

}  // namespace bench
