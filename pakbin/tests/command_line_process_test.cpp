// The command line as a user types it, through the real launcher: the
// arguments a shell hands over become the launcher's tail as they would
// read at a Windows prompt.
#include <filesystem>
#include <regex>

#include <gtest/gtest.h>

#include "support/silent_update_fixture.h"
#include "testing/file_bytes.h"

namespace fs = std::filesystem;

namespace pakbin {
namespace {

using test_support::ProcessResult;

class CommandLineProcessTest : public testing::SilentUpdateFixture {
protected:
    void SetUp() override
    {
        PAK_SKIP_UNLESS_THE_LAUNCHER_RUNS();
        buildMappingPackage();
    }

    // The installer log's path as the launcher appended it.
    std::string installerLogOption() const
    {
        for (const std::string& argument : installer().arguments) {
            if (std::regex_match(argument, std::regex("/l=/.*/zop[0-9A-F]{4}\\.tmp"))) {
                return argument;
            }
        }
        return "/l=?";
    }
};

TEST_F(CommandLineProcessTest, CommaSeparatesOptions)
{
    test_support::writeBytes(temp_ / "changed", test_support::readBytes(package_) + "x");
    fs::permissions(temp_ / "changed", fs::perms::owner_all);
    ProcessResult result = runProgram(temp_ / "changed", {"/s,/nocrc"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    ASSERT_TRUE(installer().ran);
    EXPECT_EQ(installer().arguments, (std::vector<std::string>{installerLogOption(), "/s"}));
    EXPECT_NE(defaultLog("changed").find("Bypassing authentication"), std::string::npos);
}

TEST_F(CommandLineProcessTest, ExtractFolderWithABlankIsOneValue)
{
    const fs::path folder = temp_ / "a b";
    ProcessResult result = run({"/s", "/e=" + folder.string()});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(fs::is_regular_file(folder / "Setup"));
    EXPECT_TRUE(fs::is_regular_file(folder / "Zop.xml"));
}

// As at a Windows prompt, quotes typed inside an argument group for the
// launcher's tokenizer and go; the option reaches the installer's command
// line as /x=a b, which the installer reads as two arguments.
TEST_F(CommandLineProcessTest, QuotesTypedInsideAnArgumentGroupForTheTokenizer)
{
    ProcessResult result = run({"/noconvert", "/x=\"a b\""});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    ASSERT_TRUE(installer().ran);
    const std::string folder = installer().currentFolder;
    EXPECT_NE(defaultLog().find(">>>> Launching update program: " + folder + "/Setup /x=a b " +
                                installerLogOption()),
              std::string::npos)
        << defaultLog();
    EXPECT_EQ(installer().arguments, (std::vector<std::string>{"/x=a", "b", installerLogOption()}));
}

TEST_F(CommandLineProcessTest, ExtractOptionWithoutSilentOpensTheDialog)
{
    const fs::path folder = temp_ / "out";
    ProcessResult result = run({"/e=" + folder.string()});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("no display"), std::string::npos) << result.err;
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_FALSE(installer().ran);
}

}  // namespace
}  // namespace pakbin
