/*
 * Tests removeFolderTree on a temporary layout that holds a "tree" folder to remove and an
 * "outside" folder that must survive. Each test adds its own links or permissions on top of the
 * files from SetUp, calls removeFolderTree with the wide path, and then checks what is left
 * through std::filesystem. The walk pause hook set by setFolderTreeWalkPause is process-wide, so
 * TearDown clears it after every test and no lambda that captures a finished fixture stays
 * installed.
 */
#include "platform/folder_tree.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/last_error.h"
#include "platform/text_encoding.h"
#include "testing/file_bytes.h"
#include "testing/file_mode.h"
#include "testing/temp_folder.h"

namespace fs = std::filesystem;

namespace platform {
namespace {

using test_support::fileMode;
using test_support::readBytes;
using test_support::TempFolder;
using test_support::writeBytes;

class FolderTreeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temp_.ok());
        writeBytes(temp_ / "outside/keep.txt", "keep");
        writeBytes(temp_ / "tree/a.txt", "a");
        writeBytes(temp_ / "tree/sub/deeper/b.txt", "b");
    }
    void TearDown() override { setFolderTreeWalkPause(nullptr); }

    // The tree path in the wide form removeFolderTree takes; the pause test compares hook
    // arguments against it with L"/sub" appended.
    std::wstring tree() const { return temp_.wideChild("tree"); }

    TempFolder temp_;
};

TEST_F(FolderTreeTest, RemovesNestedFoldersReadOnlyOnesAmongThem)
{
    // The file and both folder levels are made read-only, and 0555 folders deny unlinking their
    // entries, yet the test expects removal to succeed and the whole tree to be gone.
    fs::permissions(temp_ / "tree/sub/deeper/b.txt", fs::perms(0444));
    fs::permissions(temp_ / "tree/sub/deeper", fs::perms(0555));
    fs::permissions(temp_ / "tree/sub", fs::perms(0555));
    EXPECT_TRUE(removeFolderTree(tree()));
    EXPECT_FALSE(fs::exists(temp_ / "tree"));
}

// The links point outside, at the root, at the tree itself and at its parent; following any of
// them would reach files beyond the tree, so the checks afterwards compare the content and modes
// of outside.
TEST_F(FolderTreeTest, LinksAnywhereAreRemovedAsLinksAndTheirTargetsKeepEverything)
{
    fs::permissions(temp_ / "outside/keep.txt", fs::perms(0444));
    fs::permissions(temp_ / "outside", fs::perms(0555));
    fs::create_directory_symlink(temp_ / "outside", temp_ / "tree/outside");
    fs::create_directory_symlink("/", temp_ / "tree/sub/root");
    fs::create_directory_symlink(".", temp_ / "tree/self");
    fs::create_directory_symlink("..", temp_ / "tree/sub/up");
    fs::create_symlink(temp_ / "outside/keep.txt", temp_ / "tree/file-link");

    EXPECT_TRUE(removeFolderTree(tree()));
    // symlink_status is used so that a link left at "tree" would still count as existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(temp_ / "tree")));
    EXPECT_EQ(readBytes(temp_ / "outside/keep.txt"), "keep");
    EXPECT_EQ(fileMode(temp_ / "outside/keep.txt"), 0444u);
    EXPECT_EQ(fileMode(temp_ / "outside"), 0555u);
    // Gives outside back its write permission so its entries can be removed later.
    fs::permissions(temp_ / "outside", fs::perms(0755));
}

// Whoever replaces a folder by a link between the walk finding it and going
// into it gets the link removed, and nothing behind it.
TEST_F(FolderTreeTest, FolderReplacedByALinkDuringTheWalkIsRemovedAsALink)
{
    std::vector<std::wstring> paused;
    // Here the hook ran exactly once, with tree/sub and not with tree itself; at that moment it
    // moves sub away and puts a link to outside in its place.
    setFolderTreeWalkPause([&](const std::wstring& folder) {
        paused.push_back(folder);
        if (folder == tree() + L"/sub") {
            fs::rename(temp_ / "tree/sub", temp_ / "moved-away");
            fs::create_directory_symlink(temp_ / "outside", temp_ / "tree/sub");
        }
    });
    EXPECT_TRUE(removeFolderTree(tree()));
    EXPECT_EQ(paused, std::vector<std::wstring>{tree() + L"/sub"});
    EXPECT_FALSE(fs::exists(fs::symlink_status(temp_ / "tree")));
    EXPECT_EQ(readBytes(temp_ / "outside/keep.txt"), "keep");
    // The moved folder keeps its file, so the walk did not follow the folder to its new place.
    EXPECT_EQ(readBytes(temp_ / "moved-away/deeper/b.txt"), "b");
}

TEST_F(FolderTreeTest, ALinkGivenAsTheFolderIsNotFollowed)
{
    fs::create_directory_symlink(temp_ / "outside", temp_ / "link");
    // A link passed as the top folder is refused: false is returned and the link and its target
    // stay.
    EXPECT_FALSE(removeFolderTree(temp_.wideChild("link")));
    EXPECT_TRUE(fs::is_symlink(temp_ / "link"));
    EXPECT_EQ(readBytes(temp_ / "outside/keep.txt"), "keep");
}

TEST_F(FolderTreeTest, MissingFolderFails)
{
    // Zeroing first shows that the error code checked below was set by this call.
    setLastError(0);
    EXPECT_FALSE(removeFolderTree(temp_.wideChild("missing")));
    EXPECT_EQ(lastError(), kErrorFileNotFound);
}

}  // namespace
}  // namespace platform
