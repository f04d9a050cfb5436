// Where the update run makes its temporary folder, through the real
// launcher: whatever folder the system drive or TEMP names, never one
// below which the installer's log path would be cut on its command line,
// and never one that does not exist.
#include <filesystem>
#include <regex>
#include <optional>
#include <set>

#include <gtest/gtest.h>

#include "support/silent_update_fixture.h"

namespace fs = std::filesystem;

namespace pakbin {
namespace {

using test_support::ProcessResult;

std::set<fs::path> entriesOf(const fs::path& folder)
{
    std::set<fs::path> entries;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        entries.insert(entry.path());
    }
    return entries;
}

class TempBaseProcessTest : public testing::SilentUpdateFixture {
protected:
    void SetUp() override
    {
        PAK_SKIP_UNLESS_THE_LAUNCHER_RUNS();
        buildMappingPackage();
    }

    // The installer ran in a run folder of its own right below `base`,
    // which is gone again.
    void expectRanBelow(const fs::path& base)
    {
        const testing::InstallerRecord record = installer();
        ASSERT_TRUE(record.ran);
        const fs::path folder = record.currentFolder;
        EXPECT_EQ(folder.parent_path(), base);
        EXPECT_TRUE(std::regex_match(folder.filename().string(), std::regex("zop[0-9A-F]{4}_tmp")));
        EXPECT_FALSE(fs::exists(folder));
    }

    // The installer's log option, as the installer received it, names a
    // file inside the run's own folder.
    void expectInstallerLogInsideTheRunFolder()
    {
        const testing::InstallerRecord record = installer();
        std::vector<std::string> logOptions;
        for (const std::string& argument : record.arguments) {
            if (argument.rfind("/l=", 0) == 0) {
                logOptions.push_back(argument.substr(3));
            }
        }
        ASSERT_EQ(logOptions.size(), 1u);
        const fs::path log = logOptions.front();
        EXPECT_EQ(log.parent_path(), fs::path(record.currentFolder));
        EXPECT_TRUE(std::regex_match(log.filename().string(), std::regex("zop[0-9A-F]{4}\\.tmp")));
    }
};

TEST_F(TempBaseProcessTest, SystemDriveHoldingAFullStop)
{
    const fs::path drive = temp_ / "pkg.d";
    fs::create_directories(drive / "tmp");
    environment_["SYSTEMDRIVE"] = drive.string();
    environment_.erase("TEMP");
    ProcessResult result = run({"/s"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    expectRanBelow(drive / "tmp");
    EXPECT_NE(defaultLog().find("Temp base folder:  " + (drive / "tmp/").string()),
              std::string::npos);
    EXPECT_NE(defaultLog().find("Exit code = 0 (Success)"), std::string::npos);
}

// The installer's log path goes into its command line without quotes: below
// such a TEMP it would be cut, and the installer, running as root, would
// write its log wherever the cut path leads. The run uses the system
// drive's folder instead, as for a TEMP holding a full stop, run after run.
TEST_F(TempBaseProcessTest, TempThatWouldCutTheInstallerLogPathIsNotUsed)
{
    const fs::path fallback = temp_ / "sys/tmp";
    fs::create_directories(fallback);
    environment_["PAKTEST_LOG_LINES"] = "installer line one|installer line two";
    for (const char* name : {"my tmp", "my\ttmp", "my\"tmp"}) {
        SCOPED_TRACE(name);
        const fs::path base = temp_ / name;
        fs::create_directories(base);
        environment_["TEMP"] = base.string();
        fs::remove(temp_ / "record");
        const std::set<fs::path> before = entriesOf(temp_.path());
        for (int runNumber = 1; runNumber <= 2; ++runNumber) {
            SCOPED_TRACE(runNumber);
            ProcessResult result = run({"/s"});
            EXPECT_EQ(result.exitCode, 0) << result.err;
            expectRanBelow(fallback);
            expectInstallerLogInsideTheRunFolder();
            const std::string log = defaultLog();
            EXPECT_NE(log.find("Temp base folder:  " + fallback.string() + "/\r\n"),
                      std::string::npos)
                << log;
            EXPECT_NE(log.find("installer line one\r\n\r\n\r\ninstaller line two\r\n"),
                      std::string::npos)
                << log;
            EXPECT_NE(log.find("Exit code = 0 (Success)"), std::string::npos) << log;
        }
        // Nothing at a cut path ("my") or anywhere else: only the
        // installer's record is new.
        std::set<fs::path> expected = before;
        expected.insert(temp_ / "record");
        EXPECT_EQ(entriesOf(temp_.path()), expected);
        EXPECT_TRUE(fs::is_empty(base));
        EXPECT_TRUE(fs::is_empty(fallback));
    }
}

// No temporary name can be had below a base that does not exist, or that
// the run may not use: the run ends with 1 before anything is unpacked,
// and the log says which base it was.
TEST_F(TempBaseProcessTest, BaseFolderThatCannotBeUsedEndsTheRunWithOne)
{
    struct Case {
        const char* what;
        std::optional<std::string> temp;
        std::string systemDrive;
        fs::path base;
    };
    const Case cases[] = {
        {"TEMP does not exist", (temp_ / "missing").string(), (temp_ / "sys").string(),
         temp_ / "missing"},
        {"TEMP holds a blank, the system drive has no tmp", (temp_ / "my tmp").string(),
         (temp_ / "bare").string(), temp_ / "bare/tmp/"},
        {"the system drive holds a blank", std::nullopt, (temp_ / "sys drive").string(),
         temp_ / "sys drive/tmp/"},
    };
    fs::create_directories(temp_ / "my tmp");
    fs::create_directories(temp_ / "sys drive/tmp");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.temp) {
            environment_["TEMP"] = *c.temp;
        } else {
            environment_.erase("TEMP");
        }
        environment_["SYSTEMDRIVE"] = c.systemDrive;
        ProcessResult result = run({"/s"});
        EXPECT_EQ(result.exitCode, 1) << result.err;
        EXPECT_FALSE(installer().ran);
        const std::string log = defaultLog();
        EXPECT_NE(log.find("Temp base folder:  " + c.base.string() + "\r\n"), std::string::npos)
            << log;
        EXPECT_EQ(log.find("Creating temp folder"), std::string::npos) << log;
        EXPECT_NE(log.find("Exit code = 1 (Failure)"), std::string::npos) << log;
    }
    EXPECT_FALSE(fs::exists(temp_ / "missing"));
    EXPECT_FALSE(fs::exists(temp_ / "bare/tmp"));
    EXPECT_TRUE(fs::is_empty(temp_ / "my tmp"));
    EXPECT_TRUE(fs::is_empty(temp_ / "sys drive/tmp"));
}

}  // namespace
}  // namespace pakbin
