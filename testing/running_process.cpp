/*
 * Runs a spawned program as an object that reads its output while it runs and reaps it at the end.
 * The constructor spawns the program and opens a pidfd for it. nextLine and finish read through
 * readSome, which polls both pipes. endsWithin reaps with waitpid while it drains the pipes, and
 * finish runs both under one deadline and kills the program if it is still running then. The
 * destructor kills and reaps a program that was never reaped, so a failing test leaves no child
 * behind.
 */
#include "testing/running_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>

#include "testing/child_exit.h"
#include "testing/poll_timeout.h"

namespace test_support {

namespace {

using Clock = std::chrono::steady_clock;

// Without a pidfd the end is looked for this often.
constexpr int kLookMilliseconds = 5;

// Appends what the stream has; closes it (fd -1) at its end.
void readInto(int& fd, std::string& text)
{
    char chunk[4096];
    const ssize_t count = read(fd, chunk, sizeof chunk);
    if (count > 0) {
        text.append(chunk, static_cast<size_t>(count));
    } else if (count == 0 || (errno != EINTR && errno != EAGAIN)) {
        close(fd);
        fd = -1;
    }
}

}  // namespace

RunningProcess::RunningProcess(const std::filesystem::path& program,
                               const std::vector<std::string>& arguments,
                               const ProcessOptions& options)
    : program_(program.string())
{
    const SpawnedProcess spawned = spawnProcess(program, arguments, options);
    pid_ = spawned.pid;
    out_ = spawned.out;
    err_ = spawned.err;
    if (pid_ > 0) {
        // Only a started program gets a pidfd; endFd_ stays -1 otherwise, or where the kernel has
        // none, and endsWithin then polls in short steps.
        endFd_ = openEndDescriptor(pid_);
    }
}

RunningProcess::~RunningProcess()
{
    if (pid_ > 0) {
        // A program still running when the object goes away gets SIGKILL and is reaped here; a
        // test failure is added only if it does not end within kKilledChildWait.
        endChild(pid_, SIGKILL, kKilledChildWait, program_.c_str());
    }
    for (int fd : {out_, err_, endFd_}) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

bool RunningProcess::readSome(Clock::time_point deadline)
{
    const int timeout = pollTimeoutUntil(deadline);
    // With both streams closed there is nothing left to wait for, so the result is false, the same
    // as after the deadline.
    if (timeout == 0 || (out_ < 0 && err_ < 0)) {
        return false;
    }
    // poll skips the entry of a stream already closed (fd -1).
    pollfd entries[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    if (poll(entries, 2, timeout) <= 0) {
        return false;
    }
    // Any event leads to a read, POLLHUP and POLLERR included; that read is what notices the end
    // and closes the stream.
    if (entries[0].revents != 0) {
        readInto(out_, outText_);
    }
    if (entries[1].revents != 0) {
        readInto(err_, errText_);
    }
    return true;
}

std::optional<std::string> RunningProcess::nextLine(std::chrono::milliseconds wait)
{
    const Clock::time_point deadline = Clock::now() + wait;
    for (;;) {
        // Lines already buffered are handed out before any new read, and the bytes after the
        // newline wait for the next call: "a\nb" gives "a" and keeps "b".
        const size_t end = outText_.find('\n');
        if (end != std::string::npos) {
            std::string line = outText_.substr(0, end);
            outText_.erase(0, end + 1);
            return line;
        }
        // readSome also returns false once both streams have closed, so a program that ends
        // without a final newline fails here as well.
        if (!readSome(deadline)) {
            ADD_FAILURE() << program_ << " said no line in time; output so far \"" << outText_
                          << "\", errors \"" << errText_ << "\"";
            return std::nullopt;
        }
    }
}

bool RunningProcess::reap()
{
    if (pid_ <= 0) {
        return ended_;
    }
    int status = 0;
    pid_t done = 0;
    // Retried only on EINTR; any other error, such as the pid being no child of ours, gives false.
    while ((done = waitpid(pid_, &status, WNOHANG)) < 0 && errno == EINTR) {
    }
    if (done != pid_) {
        return false;
    }
    // pid_ -1 marks the program reaped, so a later reap returns ended_ and the destructor sends no
    // signal.
    pid_ = -1;
    ended_ = true;
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
}

bool RunningProcess::endsWithin(std::chrono::milliseconds wait)
{
    const Clock::time_point deadline = Clock::now() + wait;
    while (!reap()) {
        const int timeout = pollTimeoutUntil(deadline);
        if (timeout == 0) {
            return false;
        }
        // What it prints is read meanwhile, so that a full pipe cannot keep
        // it from ending.
        pollfd entries[3] = {{endFd_, POLLIN, 0}, {out_, POLLIN, 0}, {err_, POLLIN, 0}};
        // Without a pidfd, poll skips the negative endFd_ and the wait is cut into 5 ms steps, so
        // the next reap sees the end within one step.
        if (poll(entries, 3, endFd_ >= 0 ? timeout : std::min(timeout, kLookMilliseconds)) > 0) {
            if (entries[1].revents != 0) {
                readInto(out_, outText_);
            }
            if (entries[2].revents != 0) {
                readInto(err_, errText_);
            }
        }
    }
    return true;
}

ProcessResult RunningProcess::finish(std::chrono::milliseconds wait)
{
    const Clock::time_point deadline = Clock::now() + wait;
    // Reads until both streams end or the deadline passes; a program that has closed its outputs
    // still gets what is left of the deadline to end.
    while ((out_ >= 0 || err_ >= 0) && readSome(deadline)) {
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    // The rest of the deadline, rounded up and never negative; a zero wait still reaps a program
    // that has already ended.
    if (!endsWithin(std::max(left, std::chrono::milliseconds(0)))) {
        ADD_FAILURE() << program_ << " did not end within " << wait.count() << " ms; killed";
        // endChild reaps the program and gives 137 (128 + 9) when SIGKILL ended it, or -1 when
        // even that failed.
        exitCode_ = endChild(pid_, SIGKILL, kKilledChildWait, program_.c_str());
        pid_ = -1;
    }
    ProcessResult result;
    result.exitCode = exitCode_;
    result.out = std::move(outText_);
    result.err = std::move(errText_);
    // Moved-from strings are valid but unspecified; clearing them makes a second finish return
    // empty output.
    outText_.clear();
    errText_.clear();
    return result;
}

}  // namespace test_support
