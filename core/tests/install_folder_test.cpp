/*
 * Checks that GetInstallFolder turns the ProgramFiles variable into a forward-slash folder ending
 * in Zentrel/, with blanks trimmed, no doubled separator and fallbacks when the variable is unset
 * or blank.
 */
#include "core/install_folder.h"

#include <gtest/gtest.h>

#include "testing/scoped_environment.h"

namespace core {
namespace {

TEST(GetInstallFolder, MakersFolderUnderProgramFiles)
{
    const struct {
        const char* name;
        std::optional<std::string> programFiles;
        std::wstring folder;
    } cases[] = {
        {"default", std::nullopt, L"/opt/Zentrel/"},
        {"windowsStyle", "C:\\Program Files", L"C:/Program Files/Zentrel/"},
        {"trailingSeparator", "/srv/programs/", L"/srv/programs/Zentrel/"},
        {"blanksAround", " \t/srv \n", L"/srv/Zentrel/"},
        {"unknown", "", L"./"},
        {"blank", "   ", L"./"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::ScopedEnvironment environment;
        // The nullopt case expects /opt/Zentrel/, while empty or blank text expects ./ instead.
        environment.set("ProgramFiles", c.programFiles);
        EXPECT_EQ(GetInstallFolder(), c.folder);
    }
}

}  // namespace
}  // namespace core
