/*
 * Reads a file's permission bits and birth time through stat and statx, and waits until the coarse
 * real-time clock has passed a given timestamp.
 */
#include "testing/file_mode.h"

#include <fcntl.h>
#include <time.h>

#include <chrono>
#include <thread>

namespace test_support {

unsigned fileMode(const std::filesystem::path& path)
{
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) {
        return 0;
    }
    // 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type bits, so
    // a regular file of mode 0644 gives 0644.
    return status.st_mode & 07777;
}

std::optional<struct statx_timestamp> birthTime(const std::filesystem::path& path)
{
    struct statx info {};
    if (statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &info) != 0 ||
        (info.stx_mask & STATX_BTIME) == 0) {
        return std::nullopt;
    }
    return info.stx_btime;
}

bool waitForClockPast(const struct statx_timestamp& time)
{
    // The coarse clock is the one file systems stamp new entries with.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        struct timespec now {};
        clock_gettime(CLOCK_REALTIME_COARSE, &now);
        // Strictly later: a clock still equal to `time` would stamp a new entry with that same
        // time.
        if (now.tv_sec > time.tv_sec ||
            (now.tv_sec == time.tv_sec && now.tv_nsec > static_cast<long>(time.tv_nsec))) {
            return true;
        }
        // Yields rather than sleeps, so the change is seen as soon as the clock moves.
        std::this_thread::yield();
    }
    return false;
}

}  // namespace test_support
