/*
 * Checks programFilesFolder against the ProgramFiles variable. Unset gives "/opt", and a set value
 * comes back wide with each backslash turned into a slash, so "C:\\Program Files" becomes
 * "C:/Program Files". An empty value stays empty rather than falling back.
 */
#include "platform/program_files.h"

#include <gtest/gtest.h>

#include "testing/scoped_environment.h"

namespace platform {
namespace {

TEST(ProgramFilesTest, FolderComesFromTheVariableWithSlashes)
{
    const struct {
        const char* name;
        std::optional<std::string> value;
        std::wstring folder;
    } cases[] = {
        {"unset", std::nullopt, L"/opt"},
        {"linuxPath", "/srv/programs", L"/srv/programs"},
        {"windowsPath", "C:\\Program Files", L"C:/Program Files"},
        {"empty", "", L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::ScopedEnvironment environment;
        environment.set("ProgramFiles", c.value);
        EXPECT_EQ(programFilesFolder(), c.folder);
    }
}

}  // namespace
}  // namespace platform
