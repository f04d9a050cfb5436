/*
 * Produces the inputs a named-semaphore test plants: the raw bytes of a freshly initialised
 * semaphore, a sparse file with no storage yet, and a full /dev/shm of the calling thread's own.
 * takeFullSemaphoreFolder mounts a 4k tmpfs and fills it with one file, and
 * makeRoomInSemaphoreFolder removes that file again, so it only has something to remove after the
 * first call succeeded.
 */
#include "testing/semaphore_files.h"

#include <fcntl.h>
#include <sched.h>
#include <semaphore.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace test_support {

namespace {

constexpr char kSemaphoreFolder[] = "/dev/shm";
// One page, which the filler takes whole.
constexpr char kFolderOptions[] = "size=4k,mode=1777";
// Matches the size=4k in kFolderOptions, so one write of this many bytes takes the whole tmpfs.
constexpr size_t kFolderRoom = 4096;
constexpr char kFiller[] = "/dev/shm/filler";

}  // namespace

std::string semaphoreImage(bool shared, unsigned value)
{
    sem_t semaphore;
    // Zeroing first makes any bytes that sem_init does not set predictable, so two images made
    // with the same arguments compare equal.
    std::memset(&semaphore, 0, sizeof semaphore);
    sem_init(&semaphore, shared ? 1 : 0, value);
    std::string bytes(reinterpret_cast<const char*>(&semaphore), sizeof semaphore);
    // The string already holds a copy of the bytes, so destroying the local semaphore leaves the
    // image untouched.
    sem_destroy(&semaphore);
    return bytes;
}

bool makeSparseFile(const std::string& path, off_t size)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    // fchmod repeats the mode because the umask filters O_CREAT's mode and an existing file keeps
    // its own; ftruncate sets the length without writing, which is what leaves the file without
    // storage.
    const bool sized = fchmod(fd, 0600) == 0 && ftruncate(fd, size) == 0;
    // Saved across close so that the caller sees the errno of fchmod or ftruncate, not whatever
    // close leaves.
    const int error = errno;
    close(fd);
    errno = error;
    return sized;
}

bool takeFullSemaphoreFolder(std::string& why)
{
    const auto failed = [&](const char* step) {
        why =
            std::string(step) + ": " + std::strerror(errno) + " (needs root and mount namespaces)";
        return false;
    };
    if (unshare(CLONE_NEWNS) != 0) {
        return failed("no mount namespace of its own");
    }
    // Recursively private first, so that the tmpfs mounted next stays inside the new namespace and
    // does not propagate to the host's mounts.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return failed("the mounts cannot be made private");
    }
    if (mount("tmpfs", kSemaphoreFolder, "tmpfs", 0, kFolderOptions) != 0) {
        return failed("no tmpfs over /dev/shm");
    }
    const int fd = open(kFiller, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        return failed("no filler");
    }
    const std::string room(kFolderRoom, 'x');
    const ssize_t written = write(fd, room.data(), room.size());
    close(fd);
    if (written != static_cast<ssize_t>(room.size())) {
        return failed("the filler does not fill the folder");
    }
    // Whatever the kernel rounds the size to, nothing more fits.
    const int probe = open("/dev/shm/probe", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    // Full only when the probe can still be created but its one-byte write fails with ENOSPC; a
    // write that succeeds, or fails for any other reason, counts as not full.
    const bool full = probe >= 0 && write(probe, "x", 1) < 0 && errno == ENOSPC;
    if (probe >= 0) {
        close(probe);
        unlink("/dev/shm/probe");
    }
    if (!full) {
        why = "the small folder still has room after its filler";
        return false;
    }
    return true;
}

bool makeRoomInSemaphoreFolder()
{
    // False when there is no filler, as after a takeFullSemaphoreFolder that failed before
    // creating it.
    return unlink(kFiller) == 0;
}

}  // namespace test_support
