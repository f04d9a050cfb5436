// The launcher run as a real process on packages made by pakbuild.
#include <filesystem>
#include <set>

#include <gtest/gtest.h>

#include "support/test_programs.h"
#include "testing/file_bytes.h"
#include "testing/process_runner.h"
#include "testing/temp_folder.h"

namespace fs = std::filesystem;

namespace pakbin {
namespace {

using test_support::ProcessOptions;
using test_support::ProcessResult;
using test_support::runProcess;
using test_support::TempFolder;
using testing::buildPackage;

// Builds a fresh package for each test from a payload of one file, with a two-line help text. The
// test is skipped when the launcher cannot run here.
class LauncherProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        PAK_SKIP_UNLESS_THE_LAUNCHER_RUNS();
        test_support::writeBytes(temp_ / "payload/readme.txt", "hello\n");
        package_ = buildPackage(temp_, temp_ / "payload",
                                {{"HELP_MSG", "Usage of this package\nline two"}});
    }

    // Every run uses the temporary folder as its working folder, and SYSTEMDRIVE and TEMP both
    // point inside it, so if temp/sys does not exist, nothing was logged.
    ProcessResult run(const std::vector<std::string>& args)
    {
        ProcessOptions options;
        options.workingFolder = temp_.path();
        options.environment = {{"SYSTEMDRIVE", (temp_ / "sys").string()},
                               {"LANG", "C"},
                               {"TEMP", (temp_ / "tmp").string()}};
        return runProcess(package_, args, options);
    }

    fs::path defaultLog() const { return temp_ / "sys/Vantor/DriverPackage/Log/Pkg.txt"; }

    TempFolder temp_;
    fs::path package_;
};

TEST_F(LauncherProcessTest, UsageWithSilentShowsNothingAndLogsNothing)
{
    for (const char* help : {"/?", "/help", "-h"}) {
        ProcessResult result = run({help, "/s"});
        EXPECT_EQ(result.exitCode, 0) << help;
        EXPECT_EQ(result.err, "") << help;
        // A help option together with /s must not even create the default log's folder.
        EXPECT_FALSE(fs::exists(temp_ / "sys")) << help;
    }
}

TEST_F(LauncherProcessTest, UsageWithoutSilentShowsThePackagesHelpText)
{
    ProcessResult result = run({"/?"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_NE(result.err.find("Vantor Driver Package"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("Usage of this package\nline two"), std::string::npos) << result.err;
    EXPECT_FALSE(fs::exists(temp_ / "sys"));
}

TEST_F(LauncherProcessTest, LogOptionWithoutSilentShowsUsageAndLogsNothing)
{
    // /l= without /s is treated as a request for usage, so no log file is created.
    ProcessResult result = run({"/l=x.log"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_NE(result.err.find("Usage of this package"), std::string::npos);
    EXPECT_FALSE(fs::exists(temp_ / "x.log"));
}

// The tail is the arguments joined by single blanks: pad the last one to
// reach an exact length.
std::vector<std::string> tailOfLength(const std::string& start, std::size_t length)
{
    // Joining the parts gives start.size() + 1 + (length - start.size() - 1) = length; for
    // example, a start of 40 characters and a length of 1023 need a filler of 982 characters.
    std::string filler = "/x" + std::string(length - start.size() - 3, 'a');
    // Splitting start at its first blank gives "/s" and the "/e=" option, so the three parts
    // joined by blanks rebuild start followed by the filler.
    return {start.substr(0, start.find(' ')), start.substr(start.find(' ') + 1), filler};
}

TEST_F(LauncherProcessTest, TailOf1023CharactersIsAccepted)
{
    std::string start = "/s /e=" + (temp_ / "out").string();
    ProcessResult result = run(tailOfLength(start, 1023));
    // This trace text on standard output shows the launcher went past its argument checks.
    EXPECT_NE(result.out.find("(pakbin>> _tWinMain):  Entered."), std::string::npos);
    EXPECT_TRUE(fs::exists(defaultLog()));
}

TEST_F(LauncherProcessTest, TailOf1024CharactersEndsWithOneAndWritesNothing)
{
    std::string start = "/s /e=" + (temp_ / "out").string();
    ProcessResult result = run(tailOfLength(start, 1024));
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_FALSE(fs::exists(temp_ / "sys"));
    EXPECT_FALSE(fs::exists(temp_ / "out"));
}

TEST_F(LauncherProcessTest, OptionValueThatOverflowsEndsWithOneBeforeAnyLog)
{
    // Takes the set of top-level names in the temporary folder, so a run that adds any file or
    // folder shows up as a difference.
    auto entries = [this] {
        std::set<fs::path> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(temp_.path())) {
            names.insert(entry.path().filename());
        }
        return names;
    };
    const std::set<fs::path> before = entries();
    for (const std::string& option :
         {"/l=" + std::string(516, 'l'), "/u=" + std::string(600, 'u')}) {
        ProcessResult result = run({"/s", option});
        EXPECT_EQ(result.exitCode, 1);
        // A rejected option value leaves no new entry behind, not even a log.
        EXPECT_EQ(entries(), before);
    }
}

// Read with replacement characters, "/e=/out\xff" would unpack into another
// folder: a name that is not UTF-8 is refused before anything is done.
TEST_F(LauncherProcessTest, ArgumentThatIsNotUtf8IsRefused)
{
    // The lone 0xFF byte makes this folder name invalid UTF-8.
    const std::string folder = (temp_ / "out\xFF").string();
    ProcessResult result = run({"/s", "/e=" + folder});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "pakrun: argument 2 is not UTF-8 text; nothing was done\n");
    EXPECT_FALSE(fs::exists(temp_ / "sys"));
    EXPECT_FALSE(fs::exists(folder));
    // The launcher also creates no folder whose name has a replacement character in place of the
    // bad byte.
    EXPECT_FALSE(fs::exists(temp_ / "out\xEF\xBF\xBD"));
}

TEST_F(LauncherProcessTest, PackagePathThatIsNotUtf8IsRefused)
{
    // The lone 0xE9 byte makes the package's own file name invalid UTF-8.
    const fs::path renamed = temp_ / "Pkg\xE9";
    fs::copy_file(package_, renamed);
    package_ = renamed;
    ProcessResult result = run({"/s", "/e=" + (temp_ / "out").string()});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err,
              "pakrun: the package's own path is not UTF-8 text; rename the package file\n");
    EXPECT_FALSE(fs::exists(temp_ / "sys"));
    EXPECT_FALSE(fs::exists(temp_ / "out"));
}

}  // namespace
}  // namespace pakbin
