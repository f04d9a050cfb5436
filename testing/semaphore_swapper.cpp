/*
 * Forks a child that keeps renaming two hard-linked sources, a real semaphore and an empty file,
 * over a semaphore's file in /dev/shm. Parent and child share one counter in an anonymous shared
 * mapping: the child stores its rename count there and swapped polls it. The constructor creates
 * the good semaphore and the empty file before forking. The destructor kills and reaps the child
 * before unlinking the files, then unmaps the counter.
 */
#include "testing/semaphore_swapper.h"

#include <fcntl.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "testing/file_bytes.h"

namespace test_support {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kLifetime = std::chrono::minutes(1);
constexpr auto kSwappedWait = std::chrono::seconds(10);

// The clock is read only now and then: the point is to swap fast.
constexpr uint64_t kSwapsPerClockRead = 1024;

}  // namespace

SemaphoreSwapper::SemaphoreSwapper(const std::string& name)
    : file_("/dev/shm/sem." + name.substr(1)), good_(file_ + "-good"), empty_(file_ + "-empty"),
      staged_(file_ + "-staged")
{
    sem_t* good = sem_open((name + "-good").c_str(), O_CREAT | O_EXCL, 0600, 0);
    if (good == SEM_FAILED) {
        ADD_FAILURE() << "cannot make the good semaphore " << good_;
        return;
    }
    sem_close(good);
    writeBytes(empty_, "");
    chmod(empty_.c_str(), 0600);
    // Shared and anonymous so that the child's stores after fork reach the parent; a private
    // mapping would be copied on the child's first write.
    void* shared = mmap(nullptr, sizeof(std::atomic<uint64_t>), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) {
        ADD_FAILURE() << "cannot map the swap count";
        return;
    }
    swaps_ = new (shared) std::atomic<uint64_t>(0);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        // Dies with the parent; the getppid check in the loop also covers a parent that ended
        // before prctl took effect.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        const Clock::time_point end = Clock::now() + kLifetime;
        // Each pass makes two renames, so the count goes up by 2 and the stored value is always
        // even.
        for (uint64_t swaps = 0; getppid() == parent; swaps += 2) {
            // A hard link of each source, so that both stay to be used again.
            link(good_.c_str(), staged_.c_str());
            rename(staged_.c_str(), file_.c_str());
            link(empty_.c_str(), staged_.c_str());
            rename(staged_.c_str(), file_.c_str());
            // Relaxed order is enough: the counter only reports progress and orders no other data.
            swaps_->store(swaps + 2, std::memory_order_relaxed);
            // swaps steps by 2 from 0, so swaps % 1024 is 0 every 512 passes, which is once every
            // 1024 renames.
            if (swaps % kSwapsPerClockRead == 0 && Clock::now() >= end) {
                break;
            }
        }
        // _exit skips the atexit handlers and the test framework state the child copied from the
        // parent.
        _exit(0);
    }
    if (pid < 0) {
        ADD_FAILURE() << "cannot fork the swapper";
        return;
    }
    pid_ = pid;
}

SemaphoreSwapper::~SemaphoreSwapper()
{
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        // Reaping before unlinking keeps the child from linking staged_ or file_ again after they
        // are removed.
        waitpid(pid_, nullptr, 0);
    }
    // file_ is the semaphore's own file, so this also frees the name.
    for (const std::string& path : {file_, good_, empty_, staged_}) {
        unlink(path.c_str());
    }
    if (swaps_ != nullptr) {
        munmap(swaps_, sizeof(std::atomic<uint64_t>));
    }
}

uint64_t SemaphoreSwapper::swaps() const
{
    return swaps_ != nullptr ? swaps_->load(std::memory_order_relaxed) : 0;
}

bool SemaphoreSwapper::swapped(uint64_t count) const
{
    // Returns false once ten seconds pass, without a test failure.
    const Clock::time_point deadline = Clock::now() + kSwappedWait;
    while (swaps() < count) {
        if (Clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace test_support
