#include "platform/restart.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/last_error.h"
#include "platform/text_encoding.h"

namespace platform {

namespace {

constexpr const char* kShutdownProgram = "shutdown";
// Where the system looks when PATH is unset; shutdown lives in an sbin.
constexpr const char* kDefaultSearchPath = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";
constexpr unsigned kSecondsPerMinute = 60;

bool fail(int reason) {
    setLastError(static_cast<uint32_t>(reason));
    return false;
}

bool isExecutableFile(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The PATH search done here rather than by execvp: the program must be
// found before the fork, where the child may only call exec and _exit.
std::optional<std::string> findOnPath(const std::string& program) {
    const char* variable = std::getenv("PATH");
    const std::string path = variable != nullptr ? variable : kDefaultSearchPath;
    size_t begin = 0;
    for (;;) {
        const size_t end = path.find(':', begin);
        std::string folder = path.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
        // An empty entry is the current folder.
        if (folder.empty()) folder = ".";
        const std::string candidate = folder + "/" + program;
        if (isExecutableFile(candidate)) return candidate;
        if (end == std::string::npos) return std::nullopt;
        begin = end + 1;
    }
}

std::vector<std::string> shutdownArguments(const RestartRequest& request) {
    std::vector<std::string> arguments{kShutdownProgram, request.reboot ? "-r" : "-h"};
    if (request.timeoutSeconds == 0) {
        arguments.push_back("now");
    } else {
        const unsigned minutes = request.timeoutSeconds / kSecondsPerMinute +
                                 (request.timeoutSeconds % kSecondsPerMinute != 0 ? 1 : 0);
        arguments.push_back("+" + std::to_string(minutes));
    }
    if (!request.message.empty()) arguments.push_back(toUtf8(request.message));
    return arguments;
}

// Runs the program and waits for it; true when it ran and exited with 0.
bool runAndWait(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    // The child reports a failed exec through this pipe; a successful exec
    // closes it unwritten.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return fail(errno);

    const pid_t child = fork();
    if (child < 0) {
        const int reason = errno;
        close(report[0]);
        close(report[1]);
        return fail(reason);
    }
    if (child == 0) {
        close(report[0]);
        execv(program.c_str(), argv.data());
        const int reason = errno;
        [[maybe_unused]] const ssize_t ignored = write(report[1], &reason, sizeof reason);
        _exit(127);
    }

    close(report[1]);
    int execError = 0;
    ssize_t got = 0;
    do {
        got = read(report[0], &execError, sizeof execError);
    } while (got < 0 && errno == EINTR);
    close(report[0]);

    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return fail(errno);
    }
    if (got == static_cast<ssize_t>(sizeof execError)) return fail(execError);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        // shutdown says why only on its standard error; refusing is what it
        // does to a user without the right, so that is the reason we give.
        return fail(EPERM);
    }
    return true;
}

// There is nothing to ask of programs before the shutdown: the system's
// shutdown ends every process the same way, so "force" changes nothing.
class ShutdownCommandRestarter final : public SystemRestarter {
public:
    bool requestRestart(const RestartRequest& request) override {
        const auto program = findOnPath(kShutdownProgram);
        if (!program) return fail(ENOENT);
        return runAndWait(*program, shutdownArguments(request));
    }
};

SystemRestarter* gInstalledRestarter = nullptr;

}  // namespace

SystemRestarter& systemRestarter() {
    static ShutdownCommandRestarter shutdownCommand;
    return gInstalledRestarter != nullptr ? *gInstalledRestarter : shutdownCommand;
}

SystemRestarter* setSystemRestarter(SystemRestarter* restarter) {
    SystemRestarter* previous = gInstalledRestarter;
    gInstalledRestarter = restarter;
    return previous;
}

}  // namespace platform
