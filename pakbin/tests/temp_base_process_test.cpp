// Where the update run makes its temporary folder, through the real
// launcher: whatever folder the system drive or TEMP names.
#include <filesystem>
#include <regex>

#include <gtest/gtest.h>

#include "support/silent_update_fixture.h"

namespace fs = std::filesystem;

namespace pakbin {
namespace {

using test_support::ProcessResult;

class TempBaseProcessTest : public testing::SilentUpdateFixture {
protected:
    void SetUp() override { buildMappingPackage(); }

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
    EXPECT_NE(defaultLog().find("Exit code = 0 (Success)"), std::string::npos);
}

// Started as Windows would start the unquoted installer path: from the
// beginning of the command line that names a file.
TEST_F(TempBaseProcessTest, TempHoldingABlank)
{
    const fs::path base = temp_ / "my tmp";
    fs::create_directories(base);
    environment_["TEMP"] = base.string();
    ProcessResult result = run({"/s"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    expectRanBelow(base);
}

}  // namespace
}  // namespace pakbin
