#include "platform/posix/semaphore_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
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

using SemaphoreBytes = std::array<unsigned char, sizeof(sem_t)>;

// What the C library writes into a semaphore, learnt from the C library
// itself rather than from its sources, so that it holds for the C library
// the process runs with: a semaphore made over memory filled with zeros and
// with ones, process-shared and private, empty and at the largest value.
// Bits that differ between a shared and a private one say which kind a file
// holds (glibc: its futex flag word); the value is read with sem_getvalue,
// as the C library reads it; bits that sem_init never writes are zero in
// every file sem_open or this code makes; the bits left (glibc: the count
// of waiters) change while processes wait, and may hold anything. A C
// library that wrote both kinds alike would leave no file refused for its
// kind: there would be nothing to tell them apart by.
struct SemaphoreLayout {
    // False when the C library made no process-shared semaphore, or made
    // one whose kind cannot be told apart from its value.
    bool known = false;
    SemaphoreBytes kindMask{};
    SemaphoreBytes sharedKind{};
    SemaphoreBytes unusedMask{};
};

bool initialImage(unsigned char fill, int shared, unsigned value, SemaphoreBytes& image)
{
    sem_t semaphore;
    std::memset(&semaphore, fill, sizeof semaphore);
    if (sem_init(&semaphore, shared, value) != 0) {
        return false;
    }
    std::memcpy(image.data(), &semaphore, sizeof semaphore);
    sem_destroy(&semaphore);
    return true;
}

SemaphoreLayout learnSemaphoreLayout()
{
    SemaphoreLayout layout;
    SemaphoreBytes kindDiffers{};
    SemaphoreBytes valueDiffers{};
    SemaphoreBytes keptFill{};
    keptFill.fill(0xFF);
    for (const unsigned char fill : {0x00, 0xFF}) {
        SemaphoreBytes images[2][2];  // [shared][value is the largest]
        for (const int shared : {0, 1}) {
            for (const int largest : {0, 1}) {
                if (!initialImage(fill, shared, largest != 0 ? SEM_VALUE_MAX : 0,
                                  images[shared][largest])) {
                    return layout;
                }
            }
        }
        for (size_t i = 0; i < sizeof(sem_t); ++i) {
            for (const int largest : {0, 1}) {
                kindDiffers[i] |= images[1][largest][i] ^ images[0][largest][i];
            }
            for (const int shared : {0, 1}) {
                valueDiffers[i] |= images[shared][1][i] ^ images[shared][0][i];
                keptFill[i] &= static_cast<unsigned char>(~(images[shared][0][i] ^ fill)) &
                               static_cast<unsigned char>(~(images[shared][1][i] ^ fill));
            }
        }
        if (fill == 0x00) {
            layout.sharedKind = images[1][0];
        }
    }
    for (size_t i = 0; i < sizeof(sem_t); ++i) {
        if ((kindDiffers[i] & valueDiffers[i]) != 0) {
            return layout;
        }
        layout.kindMask[i] = kindDiffers[i];
        layout.sharedKind[i] &= kindDiffers[i];
        layout.unusedMask[i] = keptFill[i];
    }
    layout.known = true;
    return layout;
}

const SemaphoreLayout& semaphoreLayout()
{
    static const SemaphoreLayout layout = learnSemaphoreLayout();
    return layout;
}

// Whether `bytes` are those of a process-shared semaphore with a value the
// C library can hold.
bool holdsSharedSemaphore(const SemaphoreBytes& bytes, const SemaphoreLayout& layout)
{
    for (size_t i = 0; i < sizeof(sem_t); ++i) {
        if ((bytes[i] & layout.kindMask[i]) != layout.sharedKind[i] ||
            (bytes[i] & layout.unusedMask[i]) != 0) {
            return false;
        }
    }
    // Read from a copy: nothing of the file is used before it passed.
    sem_t copy;
    std::memcpy(&copy, bytes.data(), sizeof copy);
    int value = -1;
    return sem_getvalue(&copy, &value) == 0 && value >= 0 && value <= SEM_VALUE_MAX;
}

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
// the process at the first signal. So does a page that the file system
// has yet to find room for (a sparse file in a full /dev/shm), so the page
// is allocated now, on this descriptor, where a full folder is a failure
// that may pass. Only then are its bytes read: whatever it holds but a
// process-shared semaphore (zeros, a private semaphore's image) would take
// signals that no other process ever sees.
int semaphoreFileProblem(int fd, SemaphoreFileIdentity& identity)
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
    identity = SemaphoreFileIdentity{status.st_dev, status.st_ino};
    // Keeping the size: a file cut short meanwhile stays short, and is
    // refused by the read below.
    int allocated = 0;
    while ((allocated = fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, sizeof(sem_t))) != 0 &&
           errno == EINTR) {
    }
    if (allocated != 0) {
        return errno;
    }
    SemaphoreBytes bytes{};
    ssize_t got = 0;
    while ((got = pread(fd, bytes.data(), bytes.size(), 0)) < 0 && errno == EINTR) {
    }
    if (got < 0) {
        return errno;
    }
    const SemaphoreLayout& layout = semaphoreLayout();
    if (!layout.known) {
        return ENOSYS;
    }
    if (static_cast<size_t>(got) != bytes.size() || !holdsSharedSemaphore(bytes, layout)) {
        return EINVAL;
    }
    return 0;
}

// Makes the semaphore the way glibc makes it, so that the name never holds
// a file that is not yet a whole semaphore: written in full to a private
// file of the same folder, which is then linked under the name. The link
// fails with EEXIST when another process was first.
sem_t* makeSemaphoreFile(const std::string& path, int& error, SemaphoreFileIdentity& identity)
{
    sem_t initial;
    std::memset(&initial, 0, sizeof initial);
    if (!semaphoreLayout().known || sem_init(&initial, 1, 0) != 0) {
        error = ENOSYS;
        return nullptr;
    }
    std::string temporary = std::string(kSemaphoreFiles) + "XXXXXX";
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return nullptr;
    }
    sem_t* semaphore = nullptr;
    struct stat status {};
    // The umask may have taken bits off the file's mode; the owner needs
    // exactly these to open it for signalling.
    if (fchmod(fd, kSemaphoreMode) != 0 || fstat(fd, &status) != 0) {
        error = errno;
    } else if (const ssize_t written = write(fd, &initial, sizeof initial);
               written != static_cast<ssize_t>(sizeof initial)) {
        // Writing it whole gave the file its page.
        error = written < 0 ? errno : ENOSPC;
    } else {
        semaphore = mapSemaphore(fd, error);
    }
    if (semaphore != nullptr && link(temporary.c_str(), path.c_str()) != 0) {
        error = errno;
        closeSemaphoreFile(semaphore);
        semaphore = nullptr;
    }
    if (semaphore != nullptr) {
        identity = SemaphoreFileIdentity{status.st_dev, status.st_ino};
    }
    unlink(temporary.c_str());
    close(fd);
    return semaphore;
}

bool semaphorePath(const std::string& name, std::string& path)
{
    if (name.size() < 2 || name[0] != '/' || name.find('/', 1) != std::string::npos) {
        return false;
    }
    path = kSemaphoreFiles + name.substr(1);
    return true;
}

}  // namespace

sem_t* openSemaphoreFile(const std::string& name, int& error, SemaphoreFileIdentity* identity)
{
    std::string path;
    if (!semaphorePath(name, path)) {
        error = EINVAL;
        return nullptr;
    }
    SemaphoreFileIdentity opened;
    const auto handOut = [&](sem_t* semaphore) {
        if (semaphore != nullptr && identity != nullptr) {
            *identity = opened;
        }
        return semaphore;
    };
    for (int round = 0; round < kNameRaceRounds; ++round) {
        // Never through a link, never waiting (a named pipe would wait for
        // a writer otherwise); what is judged below is what gets mapped.
        const int fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd >= 0) {
            sem_t* semaphore = nullptr;
            error = semaphoreFileProblem(fd, opened);
            if (error == 0) {
                semaphore = mapSemaphore(fd, error);
            }
            close(fd);
            return handOut(semaphore);
        }
        if (errno != ENOENT) {
            error = errno == EISDIR ? EINVAL : errno;
            return nullptr;
        }
        sem_t* made = makeSemaphoreFile(path, error, opened);
        if (made != nullptr || error != EEXIST) {
            return handOut(made);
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

bool semaphoreNameLeadsTo(const std::string& name, const SemaphoreFileIdentity& identity,
                          int& error)
{
    std::string path;
    if (!semaphorePath(name, path)) {
        error = EINVAL;
        return false;
    }
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0) {
        error = errno;
        return false;
    }
    // The mapping keeps its file, so no other file can have its number.
    if (status.st_dev != identity.device || status.st_ino != identity.inode) {
        error = ESTALE;
        return false;
    }
    return true;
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
