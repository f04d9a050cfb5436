/*
 * Tests systemRestarter: each case puts a fake shutdown script first on PATH, makes a request and
 * compares the arguments the script wrote against the expected ones. Also covers refused and
 * missing shutdowns, non-executable PATH entries, and replacing the restarter.
 */
#include "platform/restart.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/files.h"
#include "platform/last_error.h"
#include "platform/text_encoding.h"
#include "testing/scoped_environment.h"
#include "testing/temp_folder.h"

namespace platform {
namespace {

using test_support::ScopedEnvironment;
using test_support::TempFolder;

// A stand-in for the system's shutdown that writes its arguments, one a
// line, into a file and ends with the given code.
void installFakeShutdown(const std::string& folder, const std::string& record, int exitCode)
{
    // The script overwrites the record with ">" on every run, so it holds only the last call's
    // arguments, each followed by a newline.
    const std::string script = "#!/bin/sh\n"
                               "for argument in \"$@\"; do printf '%s\\n' \"$argument\"; done > '" +
                               record + "'\nexit " + std::to_string(exitCode) + "\n";
    const std::string path = folder + "/shutdown";
    ASSERT_TRUE(writeFile(fromUtf8(path), script));
    // Without the execute bit the script is passed over in the PATH search, as
    // ShutdownThatIsNotExecutableIsPassedOver checks.
    ASSERT_EQ(chmod(path.c_str(), 0755), 0);
}

class RestartTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.ok());
        bin = folder.child("bin");
        record = folder.child("arguments");
        ASSERT_TRUE(createFolder(fromUtf8(bin)));
        const char* path = getenv("PATH");
        // bin goes first so its shutdown is found before any system one. The fallback keeps common
        // commands reachable when PATH is unset, and the fixture's ScopedEnvironment restores PATH
        // afterwards.
        environment.set("PATH", bin + ":" + (path != nullptr ? path : "/usr/bin:/bin"));
    }

    TempFolder folder;
    ScopedEnvironment environment;
    std::string bin;
    std::string record;
};

TEST_F(RestartTest, ShutdownGetsTheTimeoutInWholeMinutes)
{
    installFakeShutdown(bin, record, 0);
    // The timeout is rounded up to whole minutes: 0 gives now, 1 to 60 seconds give +1, and 61
    // gives +2. force does not change the arguments, reboot false turns -r into -h, and a message
    // is appended as UTF-8.
    const struct {
        const char* name;
        RestartRequest request;
        std::string arguments;
    } cases[] = {
        {"now", {false, true, L"", 0}, "-r\nnow\n"},
        {"oneSecond", {false, true, L"", 1}, "-r\n+1\n"},
        {"thirtySeconds", {false, true, L"", 30}, "-r\n+1\n"},
        {"oneMinute", {false, true, L"", 60}, "-r\n+1\n"},
        {"justOverAMinute", {false, true, L"", 61}, "-r\n+2\n"},
        {"forceChangesNothing", {true, true, L"", 30}, "-r\n+1\n"},
        {"haltWithoutReboot", {false, false, L"", 0}, "-h\nnow\n"},
        {"message",
         {false, true, L"Restart for the modem update", 120},
         "-r\n+2\nRestart for the modem update\n"},
        {"messageAsUtf8",
         {true, false, L"Neustart f\u00FCr das Update", 0},
         "-h\nnow\nNeustart f\xC3\xBCr das Update\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptying the record first means a call that never ran the script shows as a mismatch,
        // instead of passing on the previous case's output.
        ASSERT_TRUE(writeFile(fromUtf8(record), ""));
        EXPECT_TRUE(systemRestarter().requestRestart(c.request));
        EXPECT_EQ(readFile(fromUtf8(record)), c.arguments);
    }
}

TEST_F(RestartTest, RefusedShutdownIsAFailure)
{
    installFakeShutdown(bin, record, 1);
    setLastError(0);
    EXPECT_FALSE(systemRestarter().requestRestart({false, true, L"", 30}));
    EXPECT_EQ(readFile(fromUtf8(record)), "-r\n+1\n");
    // The script's exit code 1 is reported as EPERM in the last error.
    EXPECT_EQ(lastError(), static_cast<uint32_t>(EPERM));
}

TEST_F(RestartTest, MissingShutdownIsAFailure)
{
    ScopedEnvironment onlyEmptyFolder;
    // Only the empty bin folder is searched, so no shutdown is found; this environment is restored
    // before the fixture's.
    onlyEmptyFolder.set("PATH", bin);
    setLastError(0);
    EXPECT_FALSE(systemRestarter().requestRestart({false, true, L"", 30}));
    EXPECT_EQ(lastError(), kErrorFileNotFound);
}

TEST_F(RestartTest, ShutdownThatIsNotExecutableIsPassedOver)
{
    const std::string second = folder.child("second");
    ASSERT_TRUE(createFolder(fromUtf8(second)));
    ASSERT_TRUE(writeFile(fromUtf8(bin + "/shutdown"), "#!/bin/sh\nexit 1\n"));
    ASSERT_EQ(chmod((bin + "/shutdown").c_str(), 0644), 0);
    installFakeShutdown(second, record, 0);
    ScopedEnvironment twoFolders;
    twoFolders.set("PATH", bin + ":" + second);

    EXPECT_TRUE(systemRestarter().requestRestart({false, true, L"", 0}));
    EXPECT_EQ(readFile(fromUtf8(record)), "-r\nnow\n");
}

class RecordingRestarter final : public SystemRestarter {
public:
    bool requestRestart(const RestartRequest& request) override
    {
        seen = request;
        ++calls;
        return true;
    }
    RestartRequest seen;
    int calls = 0;
};

TEST(RestarterTest, AnInstalledRestarterReplacesTheSystems)
{
    RecordingRestarter recording;
    // setSystemRestarter returns the one it replaces: null while the system's is in use, then the
    // recording one once nullptr puts the system's back.
    EXPECT_EQ(setSystemRestarter(&recording), nullptr);
    EXPECT_TRUE(systemRestarter().requestRestart({true, true, L"m", 5}));
    EXPECT_EQ(setSystemRestarter(nullptr), &recording);

    EXPECT_EQ(recording.calls, 1);
    EXPECT_TRUE(recording.seen.force);
    EXPECT_TRUE(recording.seen.reboot);
    EXPECT_EQ(recording.seen.message, L"m");
    EXPECT_EQ(recording.seen.timeoutSeconds, 5u);
    EXPECT_NE(&systemRestarter(), &recording);
}

}  // namespace
}  // namespace platform
