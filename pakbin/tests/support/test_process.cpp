/*
 * Runs programs for tests and provides the temporary folders, files and packages they use.
 * runProcess spawns a program with standard input from /dev/null, captures its output and error
 * through two pipes, and returns both texts and an exit code. buildPackage runs the package
 * builder over a payload through runProcess. TempFolder makes a uniquely named folder below the
 * system's temporary folder, and removes it with everything inside when it goes.
 */
#include "test_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

extern char** environ;

namespace pakbin::testing {

namespace {

// Reads until end of file, which comes only once every write end of the pipe is closed.
std::string drain(int fd)
{
    std::string text;
    std::array<char, 4096> buffer{};
    ssize_t count = 0;
    while ((count = read(fd, buffer.data(), buffer.size())) > 0) {
        text.append(buffer.data(), static_cast<size_t>(count));
    }
    return text;
}

}  // namespace

ProcessResult runProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                         const ProcessOptions& options)
{
    int outPipe[2];
    int errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0) {
        ADD_FAILURE() << "pipe failed";
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    posix_spawn_file_actions_addclose(&actions, outPipe[0]);
    posix_spawn_file_actions_addclose(&actions, errPipe[0]);
    // With standard input on /dev/null, a program that reads input sees end of file at once
    // instead of waiting.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (!options.workingDirectory.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory.c_str());
    }

    std::vector<std::string> argStrings{program.string()};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : argStrings) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    std::map<std::string, std::string> environment = options.environment;
    // A child environment without PATH gets the test's own PATH, or "/usr/bin:/bin" when the test
    // has none, so the child still finds the usual tools.
    if (environment.find("PATH") == environment.end()) {
        const char* path = std::getenv("PATH");
        environment["PATH"] = path != nullptr ? path : "/usr/bin:/bin";
    }
    // Sanitizer settings follow the child so that it reports the same way.
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        if (const char* value = std::getenv(name); value != nullptr && !environment.count(name)) {
            environment[name] = value;
        }
    }
    std::vector<std::string> envStrings;
    for (const auto& [name, value] : environment) {
        envStrings.push_back(name + "=" + value);
    }
    std::vector<char*> envp;
    for (std::string& entry : envStrings) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);

    pid_t pid = 0;
    int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write ends straight away; while it held them, drain could never see
    // end of file.
    close(outPipe[1]);
    close(errPipe[1]);
    ProcessResult result;
    // posix_spawn returns an error number rather than setting errno, and that number is what the
    // message prints.
    if (spawned != 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        ADD_FAILURE() << "cannot start " << program << ": " << spawned;
        return result;
    }
    // Both pipes are read at the same time. Reading them in turn could stall: the child would
    // block on a full pipe that nobody reads yet.
    std::thread errReader([&] { result.err = drain(errPipe[0]); });
    result.out = drain(outPipe[0]);
    errReader.join();
    close(outPipe[0]);
    close(errPipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // Example: exit code 3 gives 3, and death by signal 9 gives 137, as shells report it.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

TempFolder::TempFolder()
{
    std::random_device random;
    std::filesystem::path base = std::filesystem::temp_directory_path();
    for (;;) {
        std::ostringstream name;
        // The name is two random numbers in hex. create_directory returns false when the name
        // already exists, and the loop then tries another.
        name << "paktest-" << std::hex << random() << random();
        path_ = base / name.str();
        if (std::filesystem::create_directory(path_)) {
            break;
        }
    }
}

TempFolder::~TempFolder()
{
    std::error_code ignored;
    // Tests make read-only entries on purpose; give write access back first.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::remove_all(path_, ignored);
}

void writeTextFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << bytes;
}

std::string readBinaryFile(const std::filesystem::path& path)
{
    // A file that cannot be opened yields an empty string.
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

std::filesystem::path buildPackage(const TempFolder& folder, const std::filesystem::path& payload,
                                   const std::map<std::string, std::string>& resources,
                                   const std::string& packageName)
{
    std::filesystem::path out = folder / packageName;
    std::vector<std::string> args{"--payload", payload.string(), "--out", out.string(),
                                  "--launcher", pakrunPath().string()};
    if (!resources.empty()) {
        std::filesystem::path resourceFolder = folder / ("resources-" + packageName);
        std::filesystem::create_directories(resourceFolder);
        for (const auto& [name, bytes] : resources) {
            writeTextFile(resourceFolder / name, bytes);
        }
        args.push_back("--resources");
        args.push_back(resourceFolder.string());
    }
    ProcessResult result = runProcess(pakbuildPath(), args);
    // A builder failure is a non-fatal test failure that shows the builder's error output; the
    // path is returned either way.
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return out;
}

std::filesystem::path pakrunPath()
{
    return PAKRUN_PATH;
}

std::filesystem::path pakbuildPath()
{
    return PAKBUILD_PATH;
}

std::filesystem::path sourceDir()
{
    return PAK_SOURCE_DIR;
}

// Widens each byte to two by adding a zero byte, so "Hi" becomes 'H',0,'i',0; this is UTF-16LE
// only for ASCII input.
std::string utf16le(const std::string& ascii)
{
    std::string bytes;
    for (char c : ascii) {
        bytes.push_back(c);
        bytes.push_back('\0');
    }
    return bytes;
}

}  // namespace pakbin::testing
