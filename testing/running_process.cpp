#include "testing/running_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

namespace test_support {

namespace {

using Clock = std::chrono::steady_clock;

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
{
    const SpawnedProcess spawned = spawnProcess(program, arguments, options);
    pid_ = spawned.pid;
    out_ = spawned.out;
    err_ = spawned.err;
}

RunningProcess::~RunningProcess()
{
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        reap(true);
    }
    for (int fd : {out_, err_}) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

bool RunningProcess::readSome(Clock::time_point deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0 || (out_ < 0 && err_ < 0)) {
        return false;
    }
    pollfd entries[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    if (poll(entries, 2, static_cast<int>(left.count())) <= 0) {
        return false;
    }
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
        const size_t end = outText_.find('\n');
        if (end != std::string::npos) {
            std::string line = outText_.substr(0, end);
            outText_.erase(0, end + 1);
            return line;
        }
        if (!readSome(deadline)) {
            ADD_FAILURE() << "no line came in time; output so far \"" << outText_ << "\", errors \""
                          << errText_ << "\"";
            return std::nullopt;
        }
    }
}

bool RunningProcess::reap(bool block)
{
    if (pid_ <= 0) {
        return ended_;
    }
    int status = 0;
    pid_t done = 0;
    while ((done = waitpid(pid_, &status, block ? 0 : WNOHANG)) < 0 && errno == EINTR) {
    }
    if (done != pid_) {
        return false;
    }
    pid_ = -1;
    ended_ = true;
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
}

bool RunningProcess::endsWithin(std::chrono::milliseconds wait)
{
    const Clock::time_point deadline = Clock::now() + wait;
    while (!reap(false)) {
        if (Clock::now() >= deadline) {
            return false;
        }
        // What it prints is read meanwhile, so that a full pipe cannot keep
        // it from ending.
        if (!readSome(std::min(deadline, Clock::now() + std::chrono::milliseconds(10)))) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    return true;
}

ProcessResult RunningProcess::finish(std::chrono::milliseconds wait)
{
    const Clock::time_point deadline = Clock::now() + wait;
    while ((out_ >= 0 || err_ >= 0) && readSome(deadline)) {
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (!endsWithin(std::max(left, std::chrono::milliseconds(0)))) {
        ADD_FAILURE() << "the program did not end in time; killed";
        kill(pid_, SIGKILL);
        reap(true);
    }
    ProcessResult result;
    result.exitCode = exitCode_;
    result.out = std::move(outText_);
    result.err = std::move(errText_);
    outText_.clear();
    errText_.clear();
    return result;
}

}  // namespace test_support
