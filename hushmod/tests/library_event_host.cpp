// A process that has the library loaded as a client has it, for the tests
// of its named event that need many such processes or one whose event
// folder (/dev/shm) is its own:
//
//   library_event_host LIBRARY HZ [--full-event-folder EVENT]
//
// Loads LIBRARY and prints "loaded". A library that did not start (it
// refused its event) has no worker thread: the process has no more threads
// than before the load; it prints "not started" then, since such a library
// never publishes. Otherwise it waits up to ten seconds until the library
// publishes the centre frequency HZ and prints "published" or "not
// published". Then it unloads the library and ends with 0. A signal
// through a bad mapping of the event ends it with SIGBUS instead.
//
// With --full-event-folder the process first takes a mount namespace of its
// own with an empty /dev/shm that has room for no file, so that the library
// can neither find nor make its event EVENT ("/NAME"). After "loaded" it
// prints "event missing" when the event's file is indeed not there, then,
// before waiting, makes room, opens the event itself as a client would
// (sem_open, made when missing) and prints "room made"; a test then makes
// the library publish HZ. It prints "signalled" when a signal comes within
// ten seconds, else "no signal", before "published".
#include <dlfcn.h>
#include <fcntl.h>
#include <sched.h>
#include <semaphore.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>

#include "hushmod/hushmod.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kWait = std::chrono::seconds(10);
constexpr char kEventFolder[] = "/dev/shm";
// Room for the root and four files: making a semaphore takes a file and a
// link to it, which tmpfs counts as two, and once there is room the
// library's poll and the host may both be making it at the same moment.
constexpr char kEventFolderOptions[] = "size=64k,nr_inodes=5,mode=1777";
const char* const kFillers[] = {"/dev/shm/filler-1", "/dev/shm/filler-2", "/dev/shm/filler-3",
                                "/dev/shm/filler-4"};

void say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

int fail(const std::string& what)
{
    say(what + ": " + std::strerror(errno));
    return 2;
}

bool takeEventFolderOfOwn()
{
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", kEventFolder, "tmpfs", 0, kEventFolderOptions) != 0) {
        return false;
    }
    for (const char* filler : kFillers) {
        const int fd = open(filler, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            return false;
        }
        close(fd);
    }
    return true;
}

bool makeRoom()
{
    for (const char* filler : kFillers) {
        if (unlink(filler) != 0) {
            return false;
        }
    }
    return true;
}

size_t threadCount()
{
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/task")) {
        ++count;
    }
    return count;
}

bool published(int32_t (*getChannel)(sHVKRequestedChannel*), uint32_t hz)
{
    for (const Clock::time_point deadline = Clock::now() + kWait; Clock::now() < deadline;
         std::this_thread::sleep_for(std::chrono::milliseconds(5))) {
        sHVKRequestedChannel channel{};
        if (getChannel(&channel) == 0 && channel.centerFrequencyHz == hz) {
            return true;
        }
    }
    return false;
}

bool signalled(sem_t* event)
{
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += std::chrono::duration_cast<std::chrono::seconds>(kWait).count();
    int result = 0;
    while ((result = sem_clockwait(event, CLOCK_MONOTONIC, &deadline)) != 0 && errno == EINTR) {
    }
    return result == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const bool ownFolder = argc == 5 && std::strcmp(argv[3], "--full-event-folder") == 0;
    if (argc != 3 && !ownFolder) {
        std::fputs("usage: library_event_host LIBRARY HZ [--full-event-folder EVENT]\n", stderr);
        return 2;
    }
    const uint32_t hz = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10));
    if (ownFolder && !takeEventFolderOfOwn()) {
        return fail("no event folder of its own");
    }
    const size_t threadsBefore = threadCount();
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        say(std::string("cannot load: ") + dlerror());
        return 2;
    }
    const auto getChannel = reinterpret_cast<int32_t (*)(sHVKRequestedChannel*)>(
        dlsym(library, "HVKGetRequestedChannel"));
    say("loaded");
    if (threadCount() == threadsBefore) {
        say("not started");
        dlclose(library);
        return 0;
    }
    if (ownFolder) {
        const std::string eventFile = std::string(kEventFolder) + "/sem." + (argv[4] + 1);
        if (access(eventFile.c_str(), F_OK) != 0 && errno == ENOENT) {
            say("event missing");
        }
        sem_t* event = SEM_FAILED;
        if (!makeRoom() || (event = sem_open(argv[4], O_CREAT, 0600, 0)) == SEM_FAILED) {
            return fail("no room made");
        }
        say("room made");
        say(signalled(event) ? "signalled" : "no signal");
        sem_close(event);
    }
    say(getChannel != nullptr && published(getChannel, hz) ? "published" : "not published");
    dlclose(library);
    return 0;
}
