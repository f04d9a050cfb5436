// A POSIX named semaphore opened as the very file that was checked.
//
// glibc keeps the semaphore "/NAME" as the file "sem.NAME" in /dev/shm,
// holding one process-shared sem_t, and sem_open maps whatever file it
// finds there. Checking the file and then calling sem_open opens the name
// twice: a process of the same user can put an empty file under it in
// between, and the first signal through that mapping kills the process with
// SIGBUS. Here the file is opened once, judged through that descriptor and
// mapped from it, so that only a file that passed is ever used; it is laid
// out as glibc lays it out, so that sem_open, sem_post and sem_timedwait in
// any other process work on the same semaphore.
//
// Used by the named event of the OS layer and by the library's client
// programs; it needs nothing else of ours.
#pragma once

#include <semaphore.h>
#include <sys/types.h>

#include <string>

namespace platform::detail {

// Which file a semaphore was mapped from.
struct SemaphoreFileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
};

// Opens the semaphore `name` ("/NAME"), or creates it not signalled and
// for its owner only (mode 0600) when the name is free. A file found there
// is used only when it holds a process-shared semaphore: this user's, not
// writable by others, a regular file of one semaphore's size whose storage
// is allocated (so that no signal through it can fault for want of room),
// holding the bytes the C library gives a process-shared semaphore with a
// value it can hold. The semaphore, with the file's identity when
// `identity` is given, or null with the reason in `error`:
//   EACCES  the file belongs to another user, or others may write it
//   EINVAL  it holds no process-shared semaphore
//   ELOOP   it is a symbolic link
//   ENOENT  the name kept vanishing between a look and the making
//   ENOSPC  its storage could not be allocated, or a new one made
//   ENOSYS  this C library makes no process-shared semaphore
//   or what the system answered (EMFILE, ...).
// Close it with closeSemaphoreFile, never with sem_close.
sem_t* openSemaphoreFile(const std::string& name, int& error,
                         SemaphoreFileIdentity* identity = nullptr);

void closeSemaphoreFile(sem_t* semaphore);

// Whether the name, not followed through a link, still leads to the file
// `identity` names. A sem_unlink, or a clean-up of /dev/shm, takes the name
// from the file, and the next sem_open of the name makes another: false
// then, with ENOENT when the name is gone, ESTALE when it holds another
// file, or the system's answer.
bool semaphoreNameLeadsTo(const std::string& name, const SemaphoreFileIdentity& identity,
                          int& error);

// Whether a failure of openSemaphoreFile may pass by itself, so that
// trying again later may give the semaphore: the name was missing for a
// moment, or the system was short of room, memory or descriptors. A file
// that was refused (EACCES, EINVAL, ELOOP) is not among them: someone put
// it there.
bool isPassingSemaphoreFailure(int error);

}  // namespace platform::detail
