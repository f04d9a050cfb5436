#include "bench/zepmodem_stand_in.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

extern char** environ;

namespace bench {

StandIn::StandIn()
{
    char pattern[] = "/tmp/hushmod-bench-XXXXXX";
    folder_ = mkdtemp(pattern);
    setenv("HUSHMOD_DEVICE_DIR", folder_.c_str(), 1);
    int toChild[2];
    int fromChild[2];
    if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) {
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    std::string program = ZEPMODEM_PATH;
    std::string dirOption = "--dir";
    std::vector<char*> argv{program.data(), dirOption.data(), folder_.data(), nullptr};
    posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(toChild[0]);
    close(fromChild[1]);
    input_ = toChild[1];
    output_ = fromChild[0];
    // Its first line is "ready".
    pollfd entry{output_, POLLIN, 0};
    char line[64];
    ready_ = poll(&entry, 1, 10000) > 0 && read(output_, line, sizeof line) > 0;
}

StandIn::~StandIn()
{
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    close(input_);
    close(output_);
    std::filesystem::remove_all(folder_);
}

void StandIn::drain() const
{
    char buffer[65536];
    pollfd entry{output_, POLLIN, 0};
    while (poll(&entry, 1, 0) > 0 && read(output_, buffer, sizeof buffer) > 0) {
    }
}

}  // namespace bench
