/*
 * Exercises the folder and environment helpers against a real temporary folder that each test
 * makes for itself. makeDirectories creates every missing level of a wide path and returns 1 or 0;
 * it can also report the folders it made, so that removeMadeFolders can later take back only those
 * that are still empty. deleteFolderTree removes a whole tree and treats links as entries, never
 * as ways into other folders. getTempVariable and getSystemDrive copy an environment variable into
 * a wide string and return its length, or 0 when it is refused. Paths pass from std::filesystem to
 * the helpers' wide strings through wide().
 */
#include "pakbin/folder_utilities.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include <gtest/gtest.h>

#include "testing/file_bytes.h"
#include "testing/file_mode.h"
#include "testing/temp_folder.h"

namespace fs = std::filesystem;

namespace pakbin {
namespace {

using test_support::TempFolder;

// Every helper under test takes wide strings, so each filesystem path is handed over in its wide
// form.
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
    // A second call on a path that already exists still returns 1, so a folder that is already
    // there counts as success.
    EXPECT_EQ(makeDirectories(wide(target)), 1);
}

TEST(MakeDirectoriesTest, QuotedPathMakesTheFolderWithoutQuotes)
{
    TempFolder temp;
    fs::path target = temp / "x y";
    // The surrounding quotes are stripped, so the folder made is named x y and has no quote
    // characters in its name.
    EXPECT_EQ(makeDirectories(L"\"" + wide(target) + L"\""), 1);
    EXPECT_TRUE(fs::is_directory(target));
}

// Only root can make a folder inside a closed one; nobody's making of a
// folder changes the mode of one on the way, also when reached through a
// link.
TEST(MakeDirectoriesTest, ExistingFoldersKeepTheirMode)
{
    TempFolder temp;
    fs::path locked = temp / "locked";
    fs::create_directory(locked);
    fs::permissions(locked, fs::perms(0555));
    fs::create_directory_symlink(locked, temp / "link");
    // Only an effective user ID of 0 can write into the 0555 folder, so the expected result
    // depends on who runs the test.
    const int expected = geteuid() == 0 ? 1 : 0;
    EXPECT_EQ(makeDirectories(wide(locked / "inner")), expected);
    // This path reaches the same locked folder through the link, and it must give the same result
    // as the direct path.
    EXPECT_EQ(makeDirectories(wide(temp / "link/other")), expected);
    EXPECT_EQ(test_support::fileMode(locked), 0555u);
    EXPECT_EQ(fs::exists(locked / "inner"), expected == 1);
    // Write permission is given back so that the temporary tree can be removed afterwards.
    fs::permissions(locked, fs::perms(0755));
}

TEST(MakeDirectoriesTest, RefusesTooLongEmptyAndFilePaths)
{
    TempFolder temp;
    std::wstring base = wide(temp.path()) + L"/";
    // The filler brings the path to exactly 260 characters: for a base of 9 characters, such as
    // "/tmp/abc/", 251 'a's are added. A path of that length is refused.
    EXPECT_EQ(makeDirectories(base + std::wstring(260 - base.size(), L'a')), 0);
    EXPECT_EQ(makeDirectories(L""), 0);
    // A path made of two quotes alone is empty once the quotes come off, so it is refused just
    // like L"".
    EXPECT_EQ(makeDirectories(L"\"\""), 0);
    test_support::writeBytes(temp / "file", "x");
    // An existing file at the path is not a folder, so the call gives 0.
    EXPECT_EQ(makeDirectories(wide(temp / "file")), 0);
}

// The folders made are told outermost first, and only they go again: one
// that somebody filled meanwhile stays, with the folders around it.
TEST(MakeDirectoriesTest, MadeFoldersAreToldAndGoAgainWhileEmpty)
{
    TempFolder temp;
    fs::create_directory(temp / "old");
    std::vector<std::wstring> made;
    // Because "old" already exists, only a, b and c are made, and only they are reported.
    EXPECT_EQ(makeDirectories(wide(temp / "old/a/b/c"), &made), 1);
    EXPECT_EQ(made, (std::vector<std::wstring>{wide(temp / "old/a"), wide(temp / "old/a/b"),
                                               wide(temp / "old/a/b/c")}));
    test_support::writeBytes(temp / "old/a/b/kept", "x");
    // Folder b now holds a file, so only c goes; b stays because it is not empty, and a stays
    // because it still contains b.
    removeMadeFolders(made);
    EXPECT_FALSE(fs::exists(temp / "old/a/b/c"));
    EXPECT_TRUE(fs::exists(temp / "old/a/b/kept"));
    fs::remove(temp / "old/a/b/kept");
    // Calling again with the same list is allowed: c is already gone, b and a are now empty and
    // go, and "old" stays because it was never in the list.
    removeMadeFolders(made);
    EXPECT_FALSE(fs::exists(temp / "old/a"));
    EXPECT_TRUE(fs::is_directory(temp / "old"));
}

TEST(DeleteFolderTreeTest, RemovesReadOnlyFilesAndNestedFolders)
{
    TempFolder temp;
    fs::path root = temp / "tree";
    test_support::writeBytes(root / "a.txt", "a");
    test_support::writeBytes(root / "sub/deeper/b.txt", "b");
    // Files that are read-only for their owner must still be removed.
    fs::permissions(root / "a.txt", fs::perms::owner_read);
    fs::permissions(root / "sub/deeper/b.txt", fs::perms::owner_read);
    EXPECT_EQ(deleteFolderTree(wide(root)), 1);
    EXPECT_FALSE(fs::exists(root));
}

// Links of every kind are removed as links: what they point to keeps every
// file and its mode.
TEST(DeleteFolderTreeTest, LinksAreRemovedAsLinks)
{
    TempFolder temp;
    fs::path outside = temp / "outside";
    test_support::writeBytes(outside / "keep.txt", "keep");
    fs::permissions(outside / "keep.txt", fs::perms(0444));
    // Deleting anything through a link would need write access to this 0555 folder; its mode is
    // checked afterwards to show it was never touched.
    fs::permissions(outside, fs::perms(0555));
    fs::path root = temp / "tree";
    test_support::writeBytes(root / "sub/file.txt", "x");
    fs::create_directory_symlink(outside, root / "to-outside");
    fs::create_directory_symlink(outside, root / "sub/deeper-to-outside");
    fs::create_symlink(outside / "keep.txt", root / "to-file");
    // These links to "." and ".." form loops; following them would recurse without end or climb
    // out of the tree.
    fs::create_directory_symlink(".", root / "loop");
    fs::create_directory_symlink("..", root / "sub/up");
    fs::create_symlink("nowhere", root / "dangling");

    EXPECT_EQ(deleteFolderTree(wide(root)), 1);
    // symlink_status checks that root itself is gone without following it as a link.
    EXPECT_FALSE(fs::exists(fs::symlink_status(root)));
    EXPECT_EQ(test_support::readBytes(outside / "keep.txt"), "keep");
    EXPECT_EQ(test_support::fileMode(outside / "keep.txt"), 0444u);
    EXPECT_EQ(test_support::fileMode(outside), 0555u);
    EXPECT_TRUE(fs::exists(temp / "outside"));
    // Write permission is restored so that the temporary tree can be cleaned up.
    fs::permissions(outside, fs::perms(0755));
}

TEST(DeleteFolderTreeTest, MissingFolderGivesZero)
{
    TempFolder temp;
    // A folder that does not exist gives 0, not 1.
    EXPECT_EQ(deleteFolderTree(wide(temp / "missing")), 0);
}

class EnvironmentTest : public ::testing::Test {
protected:
    // Leaves TMPDIR as it was before the test, and clears the two variables the tests set.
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
        // TMPDIR is cleared so that only the values the tests set themselves decide the results.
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
    // Once TEMP is unset, TMPDIR is read, and the return value is its length: "/var/tmp" has 8
    // characters.
    EXPECT_EQ(getTempVariable(value), 8u);
    EXPECT_EQ(value, L"/var/tmp");
    // Each of these values, with a dot, a blank, a tab or a quote, is refused even though the
    // others pass.
    for (const char* refused : {"/home/j.doe/tmp", "/tmp/my tmp", "/tmp/my\ttmp", "/tmp/my\"tmp"}) {
        SCOPED_TRACE(refused);
        setenv("TEMP", refused, 1);
        EXPECT_EQ(getTempVariable(value), 0u);
    }
    setenv("TEMP", std::string(259, 'a').c_str(), 1);
    // A relative value of 259 characters gives 0.
    EXPECT_EQ(getTempVariable(value), 0u);
    setenv("TEMP", ("/" + std::string(257, 'a')).c_str(), 1);
    // An absolute value of 258 characters is accepted and its full length is returned.
    EXPECT_EQ(getTempVariable(value), 258u);
}

TEST_F(EnvironmentTest, SystemDrive)
{
    std::wstring value;
    unsetenv("SYSTEMDRIVE");
    EXPECT_EQ(getSystemDrive(value), 0u);
    setenv("SYSTEMDRIVE", "/srv", 1);
    // The return value is the length of "/srv", which is 4.
    EXPECT_EQ(getSystemDrive(value), 4u);
    EXPECT_EQ(value, L"/srv");
}

}  // namespace
}  // namespace pakbin
