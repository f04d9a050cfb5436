/*
 * Starts test programs with posix_spawnp, with standard output and error going to pipes and input
 * read from /dev/null. spawnProcess does the starting. runProcess wraps it in a RunningProcess,
 * which reads both pipes and waits for the end up to the time limit. childEnvironment builds the
 * variables in layers: the inherited or minimal base, then the sanitizer settings, then the
 * caller's overrides, each later layer replacing a name set by an earlier one.
 */
#include "testing/process_runner.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <gtest/gtest.h>

#include "testing/running_process.h"

extern char** environ;

namespace test_support {

namespace {

// Copied from the test's environment into every child's, even a child started without
// inheritEnvironment.
constexpr const char* kSanitizerVariables[] = {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS",
                                               "TSAN_OPTIONS"};

// The pointers point into `texts`, so `texts` must outlive the result and stay unchanged; the
// trailing null ends the argv or envp array.
std::vector<char*> pointers(std::vector<std::string>& texts)
{
    std::vector<char*> result;
    for (std::string& text : texts) {
        result.push_back(text.data());
    }
    result.push_back(nullptr);
    return result;
}

}  // namespace

ProcessOptions withOwnEnvironment(std::map<std::string, std::string> overrides)
{
    ProcessOptions options;
    options.environment = std::move(overrides);
    options.inheritEnvironment = true;
    return options;
}

std::vector<std::string> childEnvironment(const ProcessOptions& options)
{
    std::map<std::string, std::string> environment;
    if (options.inheritEnvironment) {
        // An entry without '=' is skipped; a name that appears twice keeps its later value,
        // because the map overwrites.
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const char* equals = std::strchr(*entry, '=');
            if (equals != nullptr) {
                environment[std::string(*entry, static_cast<size_t>(equals - *entry))] = equals + 1;
            }
        }
    } else {
        const char* path = std::getenv("PATH");
        // A test without a PATH of its own gives the child "/usr/bin:/bin".
        environment["PATH"] = path != nullptr ? path : "/usr/bin:/bin";
    }
    for (const char* name : kSanitizerVariables) {
        if (const char* value = std::getenv(name)) {
            environment[name] = value;
        }
    }
    for (const auto& [name, value] : options.environment) {
        environment[name] = value;
    }
    // The map yields the entries sorted by name: {"B":"2","A":"1"} gives "A=1", then "B=2".
    std::vector<std::string> entries;
    for (const auto& [name, value] : environment) {
        entries.push_back(name + "=" + value);
    }
    return entries;
}

SpawnedProcess spawnProcess(const std::filesystem::path& program,
                            const std::vector<std::string>& arguments,
                            const ProcessOptions& options)
{
    SpawnedProcess spawned;
    int outPipe[2];
    int errPipe[2];
    // O_CLOEXEC keeps the pipe ends from leaking through exec; the dup2 actions give the child
    // copies on 1 and 2, which are not close-on-exec and so stay open.
    if (pipe2(outPipe, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "cannot make a pipe: " << std::strerror(errno);
        return spawned;
    }
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "cannot make a pipe: " << std::strerror(errno);
        close(outPipe[0]);
        close(outPipe[1]);
        return spawned;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    // Standard input is /dev/null, so a program that reads it sees its end at once instead of
    // waiting.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (!options.workingFolder.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, options.workingFolder.c_str());
    }

    // argv[0] is the program exactly as given.
    std::vector<std::string> argumentTexts{program.string()};
    argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv = pointers(argumentTexts);
    std::vector<std::string> environmentTexts = childEnvironment(options);
    std::vector<char*> envp = pointers(environmentTexts);

    // posix_spawnp searches the test's own PATH, and only for a bare name.
    const int failure =
        posix_spawnp(&spawned.pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its writing ends here, so its reading ends see end-of-file once the child
    // and anything it started have closed theirs.
    close(outPipe[1]);
    close(errPipe[1]);
    if (failure != 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        ADD_FAILURE() << "cannot start " << program << ": " << std::strerror(failure);
        // A fresh value, so the caller sees pid -1 and descriptors -1 once both pipes are closed.
        return SpawnedProcess{};
    }
    spawned.out = outPipe[0];
    spawned.err = errPipe[0];
    return spawned;
}

ProcessResult runProcess(const std::filesystem::path& program,
                         const std::vector<std::string>& arguments, const ProcessOptions& options)
{
    RunningProcess process(program, arguments, options);
    // A program that did not start gives exitCode -1 and empty output; spawnProcess has already
    // failed the test.
    if (!process.ok()) {
        return ProcessResult{};
    }
    return process.finish(options.timeLimit);
}

}  // namespace test_support
