// A package started without administrator rights, through the real
// launcher run as an unprivileged user: as a refused elevation would, the
// start ends with 1 before anything of the program runs.
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "support/silent_update_fixture.h"

namespace fs = std::filesystem;

namespace pakbin {
namespace {

using test_support::ProcessResult;

constexpr const char* kSetpriv = "/usr/bin/setpriv";

class AdministratorRightsProcessTest : public testing::SilentUpdateFixture {
protected:
    void SetUp() override
    {
        if (geteuid() != 0) {
            GTEST_SKIP() << "only root can run the launcher as another user";
        }
        if (access(kSetpriv, X_OK) != 0) {
            GTEST_SKIP() << kSetpriv << " is missing";
        }
        buildMappingPackage();
        // Everything a run could touch is open to the unprivileged user, so
        // that only the missing rights keep the launcher from it.
        for (const fs::path& path : {temp_.path(), temp_ / "tmp"}) {
            fs::permissions(path, fs::perms::all);
        }
    }

    ProcessResult runAsNobody(const std::vector<std::string>& args)
    {
        std::vector<std::string> setprivArgs{"--reuid=65534", "--regid=65534", "--clear-groups",
                                             package_.string()};
        setprivArgs.insert(setprivArgs.end(), args.begin(), args.end());
        return runProgram(kSetpriv, setprivArgs);
    }
};

TEST_F(AdministratorRightsProcessTest, EveryRunModeEndsWithOneTouchingNothing)
{
    for (const std::vector<std::string>& args : {std::vector<std::string>{"/s"},
                                                 {"/?"},
                                                 {"/?", "/s"},
                                                 {"/s", "/e=" + (temp_ / "out").string()},
                                                 {}}) {
        const std::string mode = args.empty() ? "dialog" : args.front();
        ProcessResult result = runAsNobody(args);
        EXPECT_EQ(result.exitCode, 1) << mode;
        EXPECT_EQ(result.out, "") << mode;
        EXPECT_EQ(result.err, "Vantor Driver Package: This package needs administrator rights. "
                              "Run it as root, for example with sudo.\n")
            << mode;
        EXPECT_FALSE(fs::exists(temp_ / "sys")) << mode;
        EXPECT_FALSE(fs::exists(temp_ / "out")) << mode;
        EXPECT_TRUE(fs::is_empty(temp_ / "tmp")) << mode;
        EXPECT_FALSE(installer().ran) << mode;
    }
}

// The same package runs for root.
TEST_F(AdministratorRightsProcessTest, RootRunsThePackage)
{
    ProcessResult result = run({"/s"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(installer().ran);
}

}  // namespace
}  // namespace pakbin
