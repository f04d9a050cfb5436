#include "pakbin/folder_utilities.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "testing/file_bytes.h"
#include "testing/temp_folder.h"

namespace fs = std::filesystem;

namespace pakbin {
namespace {

using test_support::TempFolder;

std::wstring wide(const fs::path& path)
{
    return path.wstring();
}

TEST(MakeDirectoriesTest, MakesEveryFolderOfThePath)
{
    TempFolder temp;
    fs::path target = temp / "a/b/c";
    EXPECT_EQ(makeDirectories(wide(target)), 1);
    EXPECT_TRUE(fs::is_directory(target));
    EXPECT_EQ(makeDirectories(wide(target)), 1);
}

TEST(MakeDirectoriesTest, QuotedPathMakesTheFolderWithoutQuotes)
{
    TempFolder temp;
    fs::path target = temp / "x y";
    EXPECT_EQ(makeDirectories(L"\"" + wide(target) + L"\""), 1);
    EXPECT_TRUE(fs::is_directory(target));
}

TEST(MakeDirectoriesTest, ReadOnlyFolderOnTheWayBecomesWritable)
{
    TempFolder temp;
    fs::path locked = temp / "locked";
    fs::create_directory(locked);
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(makeDirectories(wide(locked / "inner")), 1);
    EXPECT_TRUE((fs::status(locked).permissions() & fs::perms::owner_write) != fs::perms::none);
}

TEST(MakeDirectoriesTest, RefusesTooLongEmptyAndFilePaths)
{
    TempFolder temp;
    std::wstring base = wide(temp.path()) + L"/";
    EXPECT_EQ(makeDirectories(base + std::wstring(260 - base.size(), L'a')), 0);
    EXPECT_EQ(makeDirectories(L""), 0);
    EXPECT_EQ(makeDirectories(L"\"\""), 0);
    test_support::writeBytes(temp / "file", "x");
    EXPECT_EQ(makeDirectories(wide(temp / "file")), 0);
}

TEST(DeleteFolderTreeTest, RemovesReadOnlyFilesAndNestedFolders)
{
    TempFolder temp;
    fs::path root = temp / "tree";
    test_support::writeBytes(root / "a.txt", "a");
    test_support::writeBytes(root / "sub/deeper/b.txt", "b");
    fs::permissions(root / "a.txt", fs::perms::owner_read);
    fs::permissions(root / "sub/deeper/b.txt", fs::perms::owner_read);
    EXPECT_EQ(deleteFolderTree(wide(root)), 1);
    EXPECT_FALSE(fs::exists(root));
}

TEST(DeleteFolderTreeTest, MissingFolderGivesZero)
{
    TempFolder temp;
    EXPECT_EQ(deleteFolderTree(wide(temp / "missing")), 0);
}

class EnvironmentTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        unsetenv("TEMP");
        unsetenv("SYSTEMDRIVE");
        if (savedTmpdir_) {
            setenv("TMPDIR", savedTmpdir_->c_str(), 1);
        } else {
            unsetenv("TMPDIR");
        }
    }
    void SetUp() override
    {
        if (const char* tmpdir = std::getenv("TMPDIR")) {
            savedTmpdir_ = tmpdir;
        }
        unsetenv("TMPDIR");
    }

private:
    std::optional<std::string> savedTmpdir_;
};

TEST_F(EnvironmentTest, TempVariableRules)
{
    std::wstring value;
    unsetenv("TEMP");
    EXPECT_EQ(getTempVariable(value), 0u);
    setenv("TMPDIR", "/var/tmp", 1);
    EXPECT_EQ(getTempVariable(value), 8u);
    EXPECT_EQ(value, L"/var/tmp");
    setenv("TEMP", "/home/j.doe/tmp", 1);
    EXPECT_EQ(getTempVariable(value), 0u);
    setenv("TEMP", std::string(259, 'a').c_str(), 1);
    EXPECT_EQ(getTempVariable(value), 0u);
    setenv("TEMP", ("/" + std::string(257, 'a')).c_str(), 1);
    EXPECT_EQ(getTempVariable(value), 258u);
}

TEST_F(EnvironmentTest, SystemDrive)
{
    std::wstring value;
    unsetenv("SYSTEMDRIVE");
    EXPECT_EQ(getSystemDrive(value), 0u);
    setenv("SYSTEMDRIVE", "/srv", 1);
    EXPECT_EQ(getSystemDrive(value), 4u);
    EXPECT_EQ(value, L"/srv");
}

}  // namespace
}  // namespace pakbin
