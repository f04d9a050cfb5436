// Running programs from tests as real processes, without a shell: the
// arguments reach the program as given, both output streams come back
// whole, and the input is empty.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace test_support {

struct ProcessResult {
    // The exit code, 128 + the signal number for a program a signal ended,
    // -1 when it could not start.
    int exitCode = -1;
    std::string out;
    std::string err;
};

// How long runProcess waits for a program by default: far more than any
// program a test runs needs, and well below ctest's limit for the test, so
// that a program that hangs fails its test by name.
inline constexpr std::chrono::milliseconds kProcessTimeLimit{180000};

struct ProcessOptions {
    // Where the program starts; empty means the test's own current folder.
    std::filesystem::path workingFolder;
    // The program's variables. Without inheritEnvironment they are its whole
    // environment but for PATH, which comes from the test's own when not
    // given here.
    std::map<std::string, std::string> environment;
    // The program starts from the test's own environment, with `environment`
    // laid over it.
    bool inheritEnvironment = false;
    // runProcess kills a program still running after this long and fails
    // the test.
    std::chrono::milliseconds timeLimit = kProcessTimeLimit;
};

// Options for a program that sees the test's own environment and `overrides`.
ProcessOptions withOwnEnvironment(std::map<std::string, std::string> overrides = {});

// The "NAME=value" entries a program started with `options` gets. The
// sanitizers' settings always follow, so that a child reports as its test does.
std::vector<std::string> childEnvironment(const ProcessOptions& options);

// A started program whose standard output and error come through pipes.
struct SpawnedProcess {
    pid_t pid = -1;
    int out = -1;  // the reading ends, the caller's to close
    int err = -1;
};

// Starts the program as runProcess does, without waiting for it; pid -1
// (and a test failure) when it cannot start.
SpawnedProcess spawnProcess(const std::filesystem::path& program,
                            const std::vector<std::string>& arguments,
                            const ProcessOptions& options = {});

// Runs the program and waits for it, up to options.timeLimit. A program
// without a "/" in its name is looked up on the test's own PATH. Fails the
// test when it cannot start or does not end in time.
ProcessResult runProcess(const std::filesystem::path& program,
                         const std::vector<std::string>& arguments,
                         const ProcessOptions& options = {});

}  // namespace test_support
