/*
 * Checks where the update run's temporary folder goes and how it is made and removed.
 * tempBaseFolder reads TEMP or TMPDIR and falls back below SYSTEMDRIVE, createTempExtFolder makes
 * a private folder below a given base, and removeTempExtFolder retries through an injectable
 * FolderRemoval. The fixture resets the shared run and log state and restores the environment
 * variables the tests change.
 */
#include "pakbin/temp_ext_folder.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <regex>

#include <gtest/gtest.h>

#include "pakbin/log_files.h"
#include "pakbin/run_state.h"
#include "testing/file_bytes.h"
#include "testing/temp_folder.h"

namespace fs = std::filesystem;

namespace pakbin {
namespace {

using test_support::TempFolder;

class TempExtFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // runState and logState are shared, so each test starts from fresh values and no earlier
        // test's state leaks in.
        runState() = RunState();
        logState() = LogState();
        saveVariable("TEMP");
        saveVariable("TMPDIR");
        saveVariable("SYSTEMDRIVE");
    }
    void TearDown() override
    {
        // Each saved variable is put back, and those that were unset before are unset again, so
        // later tests see the original environment.
        for (const auto& [name, value] : saved_) {
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
    }
    void saveVariable(const std::string& name)
    {
        const char* value = std::getenv(name.c_str());
        // nullopt marks a variable that was not set, which is different from one set to an empty
        // string.
        saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }

    TempFolder temp_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(TempExtFolderTest, BaseFolderIsTempWhenUsable)
{
    setenv("TEMP", "/var/tmp/work", 1);
    EXPECT_EQ(tempBaseFolder(), L"/var/tmp/work");
    unsetenv("TEMP");
    setenv("TMPDIR", "/var/tmp/other", 1);
    EXPECT_EQ(tempBaseFolder(), L"/var/tmp/other");
}

TEST_F(TempExtFolderTest, TempHoldingAFullStopOrABlankFallsBackBelowTheSystemDrive)
{
    for (const char* temp : {"/home/first.last/tmp", "/tmp/my tmp", "/tmp/my\ttmp"}) {
        SCOPED_TRACE(temp);
        setenv("TEMP", temp, 1);
        setenv("SYSTEMDRIVE", "/sys-drive", 1);
        // The fallback is the system drive followed by /tmp/, trailing slash included, and plain
        // /tmp/ once SYSTEMDRIVE is unset.
        EXPECT_EQ(tempBaseFolder(), L"/sys-drive/tmp/");
        unsetenv("SYSTEMDRIVE");
        EXPECT_EQ(tempBaseFolder(), L"/tmp/");
    }
}

TEST_F(TempExtFolderTest, NonAsciiTempFallsBackBelowTheSystemDrive)
{
    setenv("TEMP", "/tmp/caf\xC3\xA9", 1);
    setenv("SYSTEMDRIVE", "/d", 1);
    EXPECT_EQ(tempBaseFolder(), L"/d/tmp/");
}

TEST_F(TempExtFolderTest, FolderIsNamedLikeATempFileAndOnlyItsOwnerMayEnterIt)
{
    std::wstring folder;
    ASSERT_EQ(createTempExtFolder(temp_.path().wstring(), folder, false), 1);
    const fs::path path(folder);
    EXPECT_EQ(path.parent_path(), temp_.path());
    EXPECT_TRUE(std::regex_match(path.filename().string(), std::regex("zop[0-9A-F]{4}_tmp")));
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    // Masking with 07777 also checks that no setuid, setgid or sticky bit is set.
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    // The file that reserved the name is gone.
    std::string file = path.filename().string();
    // zopXXXX_tmp becomes zopXXXX.tmp by swapping the fourth character from the end, the '_', for
    // a full stop.
    file.replace(file.size() - 4, 1, ".");
    EXPECT_FALSE(fs::exists(temp_.path() / file));
}

TEST_F(TempExtFolderTest, BaseHoldingAFullStopKeepsItsName)
{
    fs::create_directories(temp_ / "pkg.d/tmp");
    std::wstring folder;
    ASSERT_EQ(createTempExtFolder((temp_ / "pkg.d/tmp/").wstring(), folder, false), 1);
    const fs::path path(folder);
    EXPECT_EQ(path.parent_path(), temp_ / "pkg.d/tmp");
    EXPECT_TRUE(std::regex_match(path.filename().string(), std::regex("zop[0-9A-F]{4}_tmp")));
    EXPECT_TRUE(fs::is_directory(path));
    // tempBaseFolder falls back for a TEMP holding a full stop, but a base given here with one is
    // used as it is and not rewritten to pkg_d.
    EXPECT_FALSE(fs::exists(temp_ / "pkg_d"));
}

// A base that does not exist is not made: no name can be had below it.
// One holding a blank, a tab or a double quote is not used even when it
// exists.
TEST_F(TempExtFolderTest, BaseFolderThatCannotBeUsedGivesNoFolder)
{
    for (const char* name : {"my tmp", "my\ttmp", "my\"tmp"}) {
        fs::create_directories(temp_ / name);
    }
    for (const char* base : {"missing/deeper", "my tmp", "my\ttmp", "my\"tmp"}) {
        SCOPED_TRACE(base);
        std::wstring folder;
        EXPECT_EQ(createTempExtFolder((temp_ / base).wstring(), folder, false), 0);
        EXPECT_TRUE(folder.empty());
    }
    // A failed call neither creates missing parents nor leaves anything in the bases it refused.
    EXPECT_FALSE(fs::exists(temp_ / "missing"));
    for (const char* name : {"my tmp", "my\ttmp", "my\"tmp"}) {
        EXPECT_TRUE(fs::is_empty(temp_ / name));
    }
}

TEST_F(TempExtFolderTest, LockedFolderIsTriedThreeTimesWithAPauseAfterEachFailure)
{
    int attempts = 0;
    std::vector<std::chrono::milliseconds> pauses;
    // The remover always reports failure, and the pause hook records each wait instead of
    // sleeping.
    FolderRemoval locked{[&](const std::wstring&) {
                             ++attempts;
                             return 0;
                         },
                         [&](std::chrono::milliseconds pause) { pauses.push_back(pause); }};
    EXPECT_EQ(removeTempExtFolder(L"/x/zop1234_tmp", locked), 0);
    EXPECT_EQ(attempts, 3);
    // A 500 ms pause follows every failed attempt, the third one included.
    EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>(3, std::chrono::milliseconds(500)));
}

TEST_F(TempExtFolderTest, FolderThatComesFreeOnTheSecondAttemptStopsTheRetries)
{
    int attempts = 0;
    int pauses = 0;
    FolderRemoval second{[&](const std::wstring&) { return ++attempts == 2 ? 1 : 0; },
                         [&](std::chrono::milliseconds) { ++pauses; }};
    EXPECT_EQ(removeTempExtFolder(L"/x/zop1234_tmp", second), 1);
    EXPECT_EQ(attempts, 2);
    // Success on the second attempt returns 1 after only the pause that followed the first
    // failure.
    EXPECT_EQ(pauses, 1);
}

TEST_F(TempExtFolderTest, RealRemovalTakesTheWholeTree)
{
    test_support::writeBytes(temp_ / "zop1234_tmp/sub/file", "x");
    // The overload without a FolderRemoval removes the nested tree for real.
    EXPECT_EQ(removeTempExtFolder((temp_ / "zop1234_tmp").wstring()), 1);
    EXPECT_FALSE(fs::exists(temp_ / "zop1234_tmp"));
}

}  // namespace
}  // namespace pakbin
