// Files a test puts where a named semaphore lives, as a careless or hostile
// process of the same user could: the images the C library gives other
// semaphores, a file without its storage, and a semaphore folder of the
// test's own that has no room left.
#pragma once

#include <sys/types.h>

#include <string>

namespace test_support {

// The bytes sem_init gives a semaphore over zeroed memory: process-shared
// (as sem_open makes them) or private to one process, holding `value`.
std::string semaphoreImage(bool shared, unsigned value);

// Makes `path` (mode 0600) a file of `size` bytes that has no storage yet:
// it reads as zeros, and its page is found room for only when it is first
// written or mapped. False with errno set when it cannot be made.
bool makeSparseFile(const std::string& path, off_t size);

// Gives the calling thread a mount namespace of its own in which
// /dev/shm is a small tmpfs whose room a filler file takes: a file can
// still be made there, but none can get a page of storage. Threads the
// caller starts afterwards share it; the rest of the process keeps the
// machine's folder. False, with the reason in `why`, where this host does
// not allow it (it needs root, or a user namespace, and mount
// namespaces).
bool takeFullSemaphoreFolder(std::string& why);

// Takes the filler away from the folder that takeFullSemaphoreFolder made.
bool makeRoomInSemaphoreFolder();

}  // namespace test_support
