/*
 * Finds the built programs and builds packages for tests: each path comes from a macro fixed when
 * the tests are compiled, and buildPackage runs pakbuild with a payload, an optional resources
 * folder and a launcher image, and returns where the package should be.
 */
#include "test_programs.h"

#include <unistd.h>

#include <vector>

#include <gtest/gtest.h>

#include "testing/file_bytes.h"
#include "testing/process_runner.h"

namespace pakbin::testing {

std::filesystem::path buildPackage(const test_support::TempFolder& folder,
                                   const std::filesystem::path& payload,
                                   const std::map<std::string, std::string>& resources,
                                   const std::string& packageName,
                                   const std::filesystem::path& launcher)
{
    // The package is named by packageName in the test's folder, next to its resources folder, so
    // two packages in one folder need different names.
    std::filesystem::path out = folder / packageName;
    std::vector<std::string> args{"--payload",  payload.string(), "--out",
                                  out.string(), "--launcher",     launcher.string()};
    if (!resources.empty()) {
        std::filesystem::path resourceFolder = folder / ("resources-" + packageName);
        std::filesystem::create_directories(resourceFolder);
        for (const auto& [name, bytes] : resources) {
            test_support::writeBytes(resourceFolder / name, bytes);
        }
        args.push_back("--resources");
        args.push_back(resourceFolder.string());
    }
    test_support::ProcessResult result = test_support::runProcess(pakbuildPath(), args);
    // A failing pakbuild marks the test failed, but the path is still returned.
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return out;
}

std::filesystem::path pakrunPath()
{
    return PAKRUN_PATH;
}

bool launcherRunsForThisUser()
{
    // Only an effective user id of 0, root, counts.
    return geteuid() == 0;
}

std::filesystem::path testLauncherPath()
{
    return TEST_LAUNCHER_PATH;
}

std::filesystem::path pakbuildPath()
{
    return PAKBUILD_PATH;
}

std::filesystem::path sourceDir()
{
    return PAK_SOURCE_DIR;
}

}  // namespace pakbin::testing
