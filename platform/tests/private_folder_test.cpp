/*
 * Tests createPrivateFolder, which makes a folder only its owner may enter and refuses any name
 * that already holds a folder, file or link, with EEXIST. It also tests canOpenForReading, which
 * reports kErrorFileNotFound for a missing file.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/files.h"
#include "platform/last_error.h"
#include "testing/temp_folder.h"

namespace platform {
namespace {

using test_support::TempFolder;

TEST(PrivateFolderTest, OnlyTheOwnerMayEnterIt)
{
    TempFolder folder;
    ASSERT_TRUE(folder.ok());
    // With a zero umask the 0700 must come from createPrivateFolder itself. The old mask is
    // restored before any assertion can end the test.
    const mode_t old = umask(0);
    const bool made = createPrivateFolder(folder.wideChild("mine"));
    umask(old);
    ASSERT_TRUE(made);
    struct stat info {};
    ASSERT_EQ(stat(folder.child("mine").c_str(), &info), 0);
    // The mask 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type
    // bits.
    EXPECT_EQ(info.st_mode & 07777, 0700u);
}

// Whatever holds the name already, a folder that someone else may have
// made first is never taken over.
TEST(PrivateFolderTest, ExistingNameIsRefused)
{
    TempFolder folder;
    ASSERT_TRUE(folder.ok());
    ASSERT_EQ(mkdir(folder.child("dir").c_str(), 0777), 0);
    ASSERT_TRUE(writeFile(folder.wideChild("file"), "x"));
    ASSERT_EQ(symlink(folder.child("elsewhere").c_str(), folder.child("dangling").c_str()), 0);
    ASSERT_EQ(symlink(folder.child("dir").c_str(), folder.child("link").c_str()), 0);
    for (const char* name : {"dir", "file", "dangling", "link"}) {
        // The error is cleared so that EEXIST shows this call set it.
        setLastError(0);
        EXPECT_FALSE(createPrivateFolder(folder.wideChild(name))) << name;
        EXPECT_EQ(lastError(), static_cast<uint32_t>(EEXIST)) << name;
    }
    // Nothing was made where the dangling link points.
    struct stat info {};
    // lstat also sees a link, so a nonzero result means no entry of any kind was made there.
    EXPECT_NE(lstat(folder.child("elsewhere").c_str(), &info), 0);
}

TEST(CanOpenForReadingTest, ExistingFileOpensMissingOneGivesTheReason)
{
    TempFolder folder;
    ASSERT_TRUE(folder.ok());
    ASSERT_TRUE(writeFile(folder.wideChild("f"), "x"));
    EXPECT_TRUE(canOpenForReading(folder.wideChild("f")));
    setLastError(0);
    EXPECT_FALSE(canOpenForReading(folder.wideChild("missing")));
    EXPECT_EQ(lastError(), kErrorFileNotFound);
}

}  // namespace
}  // namespace platform
