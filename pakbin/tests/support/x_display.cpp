#include "x_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include "testing/child_exit.h"
#include "testing/poll_timeout.h"

extern char** environ;

namespace pakbin::testing {

namespace {

// How long a test waits for a window or a program before it gives up: far
// more than any of them needs; only a broken run reaches it.
constexpr int kPollAttempts = 600;
constexpr auto kPollPause = std::chrono::milliseconds(100);
constexpr int kStartAttempts = 3;
// How long a server or a program is given to end once asked to.
constexpr auto kStopGrace = std::chrono::milliseconds(10000);

std::vector<char*> pointers(std::vector<std::string>& strings)
{
    std::vector<char*> result;
    for (std::string& text : strings) {
        result.push_back(text.data());
    }
    result.push_back(nullptr);
    return result;
}

std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        if (!line.empty()) {
            lines.push_back(line);
        }
    }
    return lines;
}

}  // namespace

bool waitUntil(const std::function<bool()>& condition)
{
    // Bounded by the clock, not by a count of tries: on a loaded machine a
    // try (an X tool run) can take longer than the pause.
    const auto deadline = std::chrono::steady_clock::now() + kPollAttempts * kPollPause;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(kPollPause);
    }
    return condition();
}

std::optional<std::filesystem::path> findProgram(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        std::filesystem::path candidate = std::filesystem::path(folder) / name;
        if (!folder.empty() && access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return std::nullopt;
}

XDisplay::XDisplay()
{
    // A server that reported its number but takes no client (seen now and
    // then on a loaded machine with many servers starting and stopping side
    // by side) is replaced, so a test never runs against a dead display.
    for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
        start();
        if (running() && tool("xdotool", {"getdisplaygeometry"}).exitCode == 0) {
            return;
        }
        stop();
    }
}

void XDisplay::start()
{
    std::optional<std::filesystem::path> xvfb = findProgram("Xvfb");
    if (!xvfb) {
        return;
    }
    int ready[2];
    if (pipe(ready) != 0) {
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, ready[0]);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // -noreset: a server resets when its last client leaves and refuses a
    // client that comes meanwhile, and the check below leaves just as the
    // program under test arrives.
    std::vector<std::string> args = {xvfb->string(), "-displayfd", std::to_string(ready[1]),
                                     "-screen",      "0",          "1024x768x24",
                                     "-nolisten",    "tcp",        "-noreset",
                                     "-dpi",         "96"};
    std::vector<char*> argv = pointers(args);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, xvfb->c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(ready[1]);
    if (spawned != 0) {
        close(ready[0]);
        return;
    }
    pid_ = pid;
    // The server writes its display number once it accepts clients; a
    // server that fails closes the pipe without a word, and one that hangs
    // says nothing before the deadline.
    const auto deadline = std::chrono::steady_clock::now() + kPollAttempts * kPollPause;
    std::string number;
    char c = 0;
    for (;;) {
        pollfd entry{ready[0], POLLIN, 0};
        const int timeout = test_support::pollTimeoutUntil(deadline);
        if (timeout == 0 || poll(&entry, 1, timeout) <= 0 || read(ready[0], &c, 1) != 1 ||
            c == '\n') {
            break;
        }
        number += c;
    }
    close(ready[0]);
    if (!number.empty()) {
        name_ = ":" + number;
    }
}

XDisplay::~XDisplay()
{
    stop();
}

void XDisplay::killServer()
{
    if (pid_ > 0) {
        test_support::endChild(pid_, SIGTERM, kStopGrace, "Xvfb");
    }
    pid_ = -1;
}

void XDisplay::stop()
{
    if (pid_ > 0) {
        test_support::endChild(pid_, SIGTERM, kStopGrace, "Xvfb");
    }
    pid_ = -1;
    name_.clear();
}

test_support::ProcessResult XDisplay::tool(const std::string& program,
                                           const std::vector<std::string>& args) const
{
    std::optional<std::filesystem::path> path = findProgram(program);
    if (!path) {
        test_support::ProcessResult missing;
        missing.err = program + " not found";
        return missing;
    }
    test_support::ProcessOptions options;
    options.environment = {{"DISPLAY", name_}};
    return test_support::runProcess(*path, args, options);
}

std::optional<std::string> XDisplay::waitForWindow(const std::string& pattern,
                                                   const std::vector<std::string>& except) const
{
    std::optional<std::string> found;
    waitUntil([&] {
        for (const std::string& window :
             splitLines(tool("xdotool", {"search", "--onlyvisible", "--name", pattern}).out)) {
            bool excluded = false;
            for (const std::string& other : except) {
                excluded = excluded || other == window;
            }
            if (!excluded) {
                found = window;
                return true;
            }
        }
        return false;
    });
    return found;
}

bool XDisplay::windowVisible(const std::string& window) const
{
    // getwindowgeometry fails for a window that is gone; search confirms it
    // is mapped.
    for (const std::string& line :
         splitLines(tool("xdotool", {"search", "--onlyvisible", "--name", ""}).out)) {
        if (line == window) {
            return true;
        }
    }
    return false;
}

std::optional<XDisplay::Geometry> XDisplay::geometry(const std::string& window) const
{
    test_support::ProcessResult result = tool("xdotool", {"getwindowgeometry", "--shell", window});
    std::map<std::string, int> values;
    for (const std::string& line : splitLines(result.out)) {
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos) {
            values[line.substr(0, equals)] = std::atoi(line.substr(equals + 1).c_str());
        }
    }
    if (result.exitCode != 0 || !values.count("WIDTH") || !values.count("HEIGHT")) {
        return std::nullopt;
    }
    return Geometry{values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]};
}

void XDisplay::click(const std::string& window, int x, int y) const
{
    tool("xdotool", {"windowfocus", "--sync", window});
    // No --sync here: it waits for the pointer to move, which never comes
    // when it is there already from the last click.
    tool("xdotool",
         {"mousemove", "--window", window, std::to_string(x), std::to_string(y), "click", "1"});
}

void XDisplay::keys(const std::string& window, const std::vector<std::string>& names) const
{
    tool("xdotool", {"windowfocus", "--sync", window});
    std::vector<std::string> args = {"key", "--clearmodifiers"};
    args.insert(args.end(), names.begin(), names.end());
    tool("xdotool", args);
}

void XDisplay::type(const std::string& window, const std::string& text) const
{
    tool("xdotool", {"windowfocus", "--sync", window});
    tool("xdotool", {"type", "--delay", "20", text});
}

bool XDisplay::screenshot(const std::filesystem::path& file) const
{
    return tool("import", {"-window", "root", file.string()}).exitCode == 0 &&
           std::filesystem::exists(file);
}

BackgroundProcess::BackgroundProcess(const std::filesystem::path& program,
                                     const std::vector<std::string>& args,
                                     const test_support::ProcessOptions& options,
                                     const std::filesystem::path& outFile,
                                     const std::filesystem::path& errFile)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    if (!options.workingFolder.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, options.workingFolder.c_str());
    }
    std::vector<std::string> argStrings{program.string()};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv = pointers(argStrings);
    std::vector<std::string> envStrings = test_support::childEnvironment(options);
    std::vector<char*> envp = pointers(envStrings);
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
        pid_ = pid;
    }
    posix_spawn_file_actions_destroy(&actions);
}

BackgroundProcess::~BackgroundProcess()
{
    if (pid_ > 0 && !exitCode_) {
        test_support::endChild(pid_, SIGTERM, kStopGrace, "a program in the background");
    }
}

std::optional<int> BackgroundProcess::waitForExit()
{
    if (pid_ <= 0) {
        return std::nullopt;
    }
    if (!exitCode_) {
        exitCode_ = test_support::awaitChildExit(pid_, kPollAttempts * kPollPause);
    }
    return exitCode_;
}

}  // namespace pakbin::testing
