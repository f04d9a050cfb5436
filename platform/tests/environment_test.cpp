/*
 * Checks that the wide-character environment calls exchange values with the process environment as
 * UTF-8 in both directions, and that currentDirectory reports the folder that chdir moved to. Each
 * test sets or unsets only the one variable it uses, through a test_support::ScopedEnvironment,
 * and the directory test changes back before it asserts anything.
 */
#include "platform/environment.h"

#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/last_error.h"
#include "platform/text_encoding.h"
#include "testing/scoped_environment.h"
#include "testing/temp_folder.h"

namespace platform {
namespace {

const char kVariable[] = "PLATFORM_ENVIRONMENT_TEST";

TEST(EnvironmentTest, UnsetVariableGivesNothing)
{
    test_support::ScopedEnvironment environment;
    environment.set(kVariable, std::nullopt);
    // An unset variable gives an empty optional, not an empty string; the empty-value case below
    // shows the difference.
    EXPECT_FALSE(getEnvironmentVariable(L"PLATFORM_ENVIRONMENT_TEST").has_value());
}

TEST(EnvironmentTest, ValuesAreReadAsUtf8)
{
    // Raw UTF-8 bytes go into the environment and the wide value that comes back must match, from
    // an empty value up to a four-byte sequence outside the basic plane.
    const struct {
        const char* name;
        std::string bytes;
        std::wstring value;
    } cases[] = {
        {"empty", "", L""},
        {"ascii", "/tmp/x", L"/tmp/x"},
        {"eAcute", "caf\xC3\xA9", L"caf\u00E9"},
        {"grinningFace", "\xF0\x9F\x98\x80", L"\U0001F600"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::ScopedEnvironment environment;
        environment.set(kVariable, c.bytes);
        EXPECT_EQ(getEnvironmentVariable(L"PLATFORM_ENVIRONMENT_TEST"), c.value);
    }
}

TEST(EnvironmentTest, SetVariableIsSeenByTheSystemAsUtf8)
{
    test_support::ScopedEnvironment environment;
    environment.set(kVariable, std::nullopt);
    // The raw value read back with getenv must be the UTF-8 bytes of the wide text, so é becomes
    // two bytes.
    ASSERT_TRUE(setEnvironmentVariable(L"PLATFORM_ENVIRONMENT_TEST", L"caf\u00E9 1"));
    const char* raw = getenv(kVariable);
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(std::string(raw), "caf\xC3\xA9 1");
    // Setting the same name a second time replaces the value.
    ASSERT_TRUE(setEnvironmentVariable(L"PLATFORM_ENVIRONMENT_TEST", L"second"));
    EXPECT_EQ(getEnvironmentVariable(L"PLATFORM_ENVIRONMENT_TEST"), L"second");
}

TEST(EnvironmentTest, SetVariableRejectsABadName)
{
    setLastError(0);
    // A name that contains '=' is refused and reported as EINVAL through lastError; an empty name
    // is refused too.
    EXPECT_FALSE(setEnvironmentVariable(L"A=B", L"x"));
    EXPECT_EQ(lastError(), static_cast<uint32_t>(EINVAL));
    EXPECT_FALSE(setEnvironmentVariable(L"", L"x"));
}

TEST(EnvironmentTest, CurrentDirectoryFollowsChdir)
{
    test_support::TempFolder folder;
    ASSERT_TRUE(folder.ok());
    const auto before = currentDirectory();
    ASSERT_TRUE(before.has_value());
    ASSERT_EQ(chdir(folder.path().c_str()), 0);
    const auto inside = currentDirectory();
    // The old directory is restored before the result is asserted, so a failing assertion cannot
    // leave the process inside the temporary folder.
    ASSERT_EQ(chdir(toUtf8(*before).c_str()), 0);
    ASSERT_TRUE(inside.has_value());
    // The temporary folder may itself lie behind a link.
    char* real = realpath(folder.path().c_str(), nullptr);
    ASSERT_NE(real, nullptr);
    EXPECT_EQ(*inside, fromUtf8(real));
    free(real);
}

}  // namespace
}  // namespace platform
