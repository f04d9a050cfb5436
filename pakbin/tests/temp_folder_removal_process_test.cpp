// The removal of the update run's temporary folder through the real
// launcher, after an installer (running as root, in that folder) or the
// payload left links in it: links go as links, and nothing they point to
// is touched.
#include <filesystem>

#include <gtest/gtest.h>

#include "support/test_zip.h"
#include "support/update_run_fixture.h"
#include "testing/file_bytes.h"
#include "testing/file_mode.h"

namespace fs = std::filesystem;

namespace pakbin {
namespace {

using test_support::ProcessResult;
using test_support::readBytes;
using test_support::writeBytes;
using testing::kFileMode;
using testing::kLinkMode;

class TempFolderRemovalProcessTest : public testing::UpdateRunFixture {
protected:
    void SetUp() override
    {
        UpdateRunFixture::SetUp();
        if (IsSkipped()) {
            return;
        }
        writeBytes(temp_ / "srv/app/data.txt", "data");
        writeBytes(temp_ / "srv/app/sub/more.txt", "more");
        fs::permissions(temp_ / "srv/app/sub", fs::perms(0555));
    }
    void TearDown() override
    {
        if (!IsSkipped()) {
            fs::permissions(temp_ / "srv/app/sub", fs::perms(0755));
        }
    }

    void expectOutsideUntouched()
    {
        EXPECT_EQ(readBytes(temp_ / "srv/app/data.txt"), "data");
        EXPECT_EQ(readBytes(temp_ / "srv/app/sub/more.txt"), "more");
        EXPECT_EQ(test_support::fileMode(temp_ / "srv/app/sub"), 0555u);
    }
};

TEST_F(TempFolderRemovalProcessTest, InstallersLinksToAFolderAndToTheRootGoAsLinks)
{
    buildMappingPackage();
    environment_["PAKTEST_LINKS"] = "current=" + (temp_ / "srv/app").string() + "|root=/";
    ProcessResult result = run({"/s"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    ASSERT_TRUE(installer().ran);
    expectOutsideUntouched();
    EXPECT_TRUE(fs::exists("/proc/self/exe"));
    EXPECT_TRUE(tempEntries().empty());
}

// "up" to ".." is refused when unpacking (it leaves the folder), so the
// installer leaves one of its own.
TEST_F(TempFolderRemovalProcessTest, LinksToTheFolderItselfAndToItsParentGoAsLinks)
{
    buildFixedPackage();
    fs::path package = testing::packageWithMembers(
        package_, temp_ / "Linked",
        {{"Setup", readBytes(temp_ / "payload/Setup"), kFileMode | 0755, ""},
         {"loop", ".", kLinkMode | 0777, ""},
         {"up", "..", kLinkMode | 0777, ""}});
    writeBytes(temp_ / "tmp/beside.txt", "beside");
    environment_["PAKTEST_LINKS"] = "up-too=..|loop-too=.";
    // Not the length pakbuild recorded: the check is bypassed.
    ProcessResult result = runWith(package, {"/s", "/nocrc"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    ASSERT_TRUE(installer().ran);
    EXPECT_EQ(tempEntries(), std::vector<fs::path>{temp_ / "tmp/beside.txt"});
    EXPECT_EQ(readBytes(temp_ / "tmp/beside.txt"), "beside");
}

// The launcher used here swaps the payload's folder "swap" for a link to
// the outside folder just before the removal goes into it.
TEST_F(TempFolderRemovalProcessTest, FolderReplacedByALinkDuringTheRemovalGoesAsALink)
{
    writeBytes(temp_ / "payload/swap/inner.txt", "inner");
    buildMappingPackage(testing::testLauncherPath());
    environment_["PAKTEST_SWAP_TARGET"] = (temp_ / "srv/app").string();
    environment_["PAKTEST_SWAP_AWAY"] = (temp_ / "swapped-away").string();
    ProcessResult result = run({"/s"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    expectOutsideUntouched();
    EXPECT_EQ(readBytes(temp_ / "swapped-away/inner.txt"), "inner");
    EXPECT_TRUE(tempEntries().empty());
}

}  // namespace
}  // namespace pakbin
