/*
 * Tracks helper processes that announce themselves by writing their process ID to a file in a
 * shared folder. await polls for that file and opens a pidfd for the ID it finds. awaitEnd and
 * running then test that pidfd, which becomes readable when the process ends. The destructor kills
 * each awaited process still running and closes every pidfd.
 */
#include "recorded_processes.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "testing/file_bytes.h"

namespace fs = std::filesystem;

namespace pakbin::testing {

namespace {

using Clock = std::chrono::steady_clock;

// How often a file that has not appeared yet is looked for again.
constexpr std::chrono::milliseconds kLookInterval{5};

// The script writes its ID under a temporary name and renames it, so a reader never sees a partial
// number. With ignore-term as its second argument it ignores SIGTERM, and exec keeps the same ID
// for sleep.
constexpr const char* kSleeper = R"SH(#!/bin/sh
[ "$2" = ignore-term ] && trap '' TERM
echo $$ >"$1.tmp" && mv "$1.tmp" "$1" && exec sleep 1000 </dev/null >/dev/null 2>&1
)SH";

bool isReadable(int fd, int timeoutMs)
{
    pollfd entry{fd, POLLIN, 0};
    // A positive return means readable; a timeout or an error both give false.
    return poll(&entry, 1, timeoutMs) > 0;
}

}  // namespace

RecordedProcesses::RecordedProcesses(fs::path folder) : folder_(std::move(folder))
{
    fs::create_directories(folder_);
}

RecordedProcesses::~RecordedProcesses()
{
    for (const auto& [name, fd] : pidfds_) {
        if (!isReadable(fd, 0)) {
            // Signalling through the pidfd reaches the watched process even if its ID has been
            // reused.
            syscall(SYS_pidfd_send_signal, fd, SIGKILL, nullptr, 0);
        }
        close(fd);
    }
}

void RecordedProcesses::writeSleeper(const fs::path& path)
{
    test_support::writeBytes(path, kSleeper);
    fs::permissions(path, fs::perms::owner_all);
}

bool RecordedProcesses::await(const std::string& name, std::chrono::milliseconds wait)
{
    const Clock::time_point deadline = Clock::now() + wait;
    for (;;) {
        const std::string text = test_support::readBytes(folder_ / name);
        // An empty or non-numeric file reads as 0 through atoi and is looked for again until the
        // deadline.
        const pid_t pid = static_cast<pid_t>(std::atoi(text.c_str()));
        if (pid > 0) {
            // pidfd_open fails when no process has that ID any more, which is reported as a
            // failure.
            const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
            if (fd < 0) {
                ADD_FAILURE() << name << " (" << pid << ") ended before it was watched";
                return false;
            }
            pids_[name] = pid;
            pidfds_[name] = fd;
            return true;
        }
        if (Clock::now() >= deadline) {
            ADD_FAILURE() << name << " was not started in time";
            return false;
        }
        std::this_thread::sleep_for(kLookInterval);
    }
}

bool RecordedProcesses::awaitEnd(const std::string& name, std::chrono::milliseconds wait)
{
    const auto fd = pidfds_.find(name);
    // A name never awaited gives false; wait goes to poll as a millisecond timeout.
    return fd != pidfds_.end() && isReadable(fd->second, static_cast<int>(wait.count()));
}

bool RecordedProcesses::running(const std::string& name) const
{
    const auto fd = pidfds_.find(name);
    return fd != pidfds_.end() && !isReadable(fd->second, 0);
}

pid_t RecordedProcesses::pid(const std::string& name) const
{
    const auto found = pids_.find(name);
    // A name never awaited gives -1.
    return found == pids_.end() ? -1 : found->second;
}

}  // namespace pakbin::testing
