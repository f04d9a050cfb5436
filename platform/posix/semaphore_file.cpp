#include "platform/posix/semaphore_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform::detail {

namespace {

// Where glibc keeps named semaphores, and how their files are named.
constexpr char kSemaphoreFiles[] = "/dev/shm/sem.";

constexpr mode_t kSemaphoreMode = 0600;

// Rounds of "not there; made by another process first; gone again" before
// the name counts as missing. Each round is a few system calls; a name
// that comes and goes this often is being played with.
constexpr int kNameRaceRounds = 4;

sem_t* mapSemaphore(int fd, int& error)
{
    void* mapped = mmap(nullptr, sizeof(sem_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (mapped == MAP_FAILED) {
        error = errno;
        return nullptr;
    }
    return static_cast<sem_t*>(mapped);
}

// Why the open file is none to use as the semaphore; 0 when it may be. Its
// owner and mode say who made it and who may signal it. Its size must be
// one semaphore's: a mapping reaching past the end of a shorter file kills
// the process at the first signal.
int semaphoreFileProblem(int fd)
{
    struct stat status {};
    if (fstat(fd, &status) != 0) {
        return errno;
    }
    if (status.st_uid != geteuid() || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return EACCES;
    }
    if (!S_ISREG(status.st_mode) || status.st_size != static_cast<off_t>(sizeof(sem_t))) {
        return EINVAL;
    }
    return 0;
}

// Makes the semaphore the way glibc makes it, so that the name never holds
// a file that is not yet a whole semaphore: written in full to a private
// file of the same folder, which is then linked under the name. The link
// fails with EEXIST when another process was first.
sem_t* makeSemaphoreFile(const std::string& path, int& error)
{
    std::string temporary = std::string(kSemaphoreFiles) + "XXXXXX";
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return nullptr;
    }
    sem_t initial;
    std::memset(&initial, 0, sizeof initial);
    sem_init(&initial, 1, 0);
    sem_t* semaphore = nullptr;
    // The umask may have taken bits off the file's mode; the owner needs
    // exactly these to open it for signalling.
    if (fchmod(fd, kSemaphoreMode) != 0) {
        error = errno;
    } else if (const ssize_t written = write(fd, &initial, sizeof initial);
               written != static_cast<ssize_t>(sizeof initial)) {
        error = written < 0 ? errno : ENOSPC;
    } else {
        semaphore = mapSemaphore(fd, error);
    }
    if (semaphore != nullptr && link(temporary.c_str(), path.c_str()) != 0) {
        error = errno;
        closeSemaphoreFile(semaphore);
        semaphore = nullptr;
    }
    unlink(temporary.c_str());
    close(fd);
    return semaphore;
}

}  // namespace

sem_t* openSemaphoreFile(const std::string& name, int& error)
{
    if (name.size() < 2 || name[0] != '/' || name.find('/', 1) != std::string::npos) {
        error = EINVAL;
        return nullptr;
    }
    const std::string path = kSemaphoreFiles + name.substr(1);
    for (int round = 0; round < kNameRaceRounds; ++round) {
        // Never through a link, never waiting (a named pipe would wait for
        // a writer otherwise); what is judged below is what gets mapped.
        const int fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd >= 0) {
            sem_t* semaphore = nullptr;
            error = semaphoreFileProblem(fd);
            if (error == 0) {
                semaphore = mapSemaphore(fd, error);
            }
            close(fd);
            return semaphore;
        }
        if (errno != ENOENT) {
            error = errno == EISDIR ? EINVAL : errno;
            return nullptr;
        }
        sem_t* made = makeSemaphoreFile(path, error);
        if (made != nullptr || error != EEXIST) {
            return made;
        }
    }
    error = ENOENT;
    return nullptr;
}

void closeSemaphoreFile(sem_t* semaphore)
{
    if (semaphore != nullptr) {
        munmap(semaphore, sizeof(sem_t));
    }
}

bool isPassingSemaphoreFailure(int error)
{
    switch (error) {
    case ENOENT:
    case ENOSPC:
    case EDQUOT:
    case EMFILE:
    case ENFILE:
    case ENOMEM:
    case EAGAIN:
    case EINTR:
        return true;
    default:
        return false;
    }
}

}  // namespace platform::detail
