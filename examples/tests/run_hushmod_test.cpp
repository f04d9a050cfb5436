// The library's demo, examples/run-hushmod.sh, run as a user runs it but
// against this build's programs: what it shows, and that it ends with a
// clear message and leaves nothing behind when a step does not happen.
#include <signal.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/process_runner.h"
#include "testing/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using test_support::TempFolder;

const char kDemoOutput[] =
    "zepmodem: modem hvkemu0 is ready\n"
    "hvkwatch: libhushmod.so loaded, api-version 10\n"
    "  published: no channel\n"
    "the library has connected to the modem\n"
    "> rf 1 0 1013      CDMA2000 1x, band class 0, channel 1013, while the data session is down\n"
    "> status 2         the data session comes up\n"
    "  published: 869.700 MHz, 1.25 MHz wide\n"
    "> rf 5 80 10700    the modem moves to UMTS, WCDMA 2100, channel 10700\n"
    "  published: 2140.000 MHz, 5 MHz wide\n"
    "> status 1         the data session goes down\n"
    "  published: no channel\n"
    "done: three changes published\n";

// The demo with its temporary folders below `temp`, taking its programs
// from `build`.
test_support::ProcessResult runDemo(const fs::path& build, const TempFolder& temp)
{
    return test_support::runProcess(
        "bash", {HUSHMOD_DEMO_SCRIPT},
        test_support::withOwnEnvironment(
            {{"HUSHMOD_DEMO_BUILD", build.string()}, {"TMPDIR", temp.path().string()}}));
}

bool isEmptyFolder(const fs::path& folder)
{
    return fs::is_directory(folder) && fs::is_empty(folder);
}

// Processes whose command line names something below `folder`: the demo's
// zepmodem runs with its device folder there.
std::vector<std::string> processesBelow(const fs::path& folder)
{
    std::vector<std::string> found;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc", error)) {
        std::ifstream file(entry.path() / "cmdline", std::ios::binary);
        const std::string line((std::istreambuf_iterator<char>(file)),
                               std::istreambuf_iterator<char>());
        if (line.find(folder.string()) != std::string::npos) {
            found.push_back(entry.path().filename().string() + ": " + line);
        }
    }
    return found;
}

void writeProgram(const fs::path& path, const std::string& text)
{
    std::ofstream(path) << text;
    fs::permissions(path, fs::perms::owner_all);
}

TEST(RunHushmodDemo, ShowsEachPublishedChannelAndLeavesNothingBehind)
{
    TempFolder temp;
    const test_support::ProcessResult result = runDemo(PAK_BINARY_DIR, temp);

    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, kDemoOutput);
    EXPECT_TRUE(isEmptyFolder(temp.path()));
}

TEST(RunHushmodDemo, EndsAtOnceWhenItsProgramsAreMissing)
{
    TempFolder temp;
    TempFolder emptyBuild;
    const test_support::ProcessResult result = runDemo(emptyBuild.path(), temp);

    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("run-hushmod: no program " + emptyBuild.child("tools/zepmodem")),
              std::string::npos)
        << result.err;
    EXPECT_TRUE(isEmptyFolder(temp.path()));
}

// A build folder with the real modem and library and a client that fails
// in its own way.
struct BrokenClientCase {
    const char* name;
    const char* client;  // a shell script; PIDFILE stands for a file to note its process in
    const char* message;
};

void PrintTo(const BrokenClientCase& value, std::ostream* out)
{
    *out << value.name;
}

class RunHushmodDemoWithBrokenClient : public ::testing::TestWithParam<BrokenClientCase> {};

TEST_P(RunHushmodDemoWithBrokenClient, EndsWithOneSayingWhyAndStopsEverything)
{
    TempFolder temp;
    TempFolder build;
    fs::create_directories(build / "tools");
    fs::create_directories(build / "hushmod");
    fs::create_symlink(ZEPMODEM_PATH, build / "tools" / "zepmodem");
    fs::create_symlink(HUSHMOD_LIBRARY_PATH, build / "hushmod" / "libhushmod.so");
    std::string client = GetParam().client;
    client.replace(client.find("PIDFILE"), 7, build.child("client.pid"));
    writeProgram(build / "tools" / "hvkwatch", client);

    const test_support::ProcessResult result = runDemo(build.path(), temp);

    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find(std::string("run-hushmod: ") + GetParam().message), std::string::npos)
        << result.err;
    EXPECT_TRUE(isEmptyFolder(temp.path()));
    EXPECT_EQ(processesBelow(temp.path()), std::vector<std::string>{});
    std::ifstream pidFile(build / "client.pid");
    pid_t clientPid = 0;
    ASSERT_TRUE(pidFile >> clientPid);
    EXPECT_TRUE(kill(clientPid, 0) == -1 && errno == ESRCH) << "the client still runs";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RunHushmodDemoWithBrokenClient,
    ::testing::Values(
        BrokenClientCase{"EndsAtOnce",
                         "#!/bin/sh\necho $$ > PIDFILE\necho 'hvkwatch: cannot load' >&2\nexit 3\n",
                         "hvkwatch ended while waiting to see that hvkwatch loaded the library"},
        BrokenClientCase{"LibraryNeverConnects",
                         "#!/bin/sh\necho $$ > PIDFILE\necho 'api-version 10'\n"
                         "echo 'channel 0 0'\nexec sleep 600\n",
                         "no sign within 10 s that the library connected to the modem"}),
    [](const ::testing::TestParamInfo<BrokenClientCase>& param) { return param.param.name; });

}  // namespace
