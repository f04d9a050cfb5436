/*
 * Checks userName against the password entry of the effective user id, and userDomain against
 * USERDOMAIN when set and against the host name when it is unset or empty.
 */
#include "platform/user.h"

#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/text_encoding.h"
#include "testing/scoped_environment.h"

namespace platform {
namespace {

using test_support::ScopedEnvironment;

TEST(UserTest, UserNameIsTheEffectiveUsersLoginName)
{
    const passwd* entry = getpwuid(geteuid());
    if (entry == nullptr) {
        GTEST_SKIP() << "this user id has no password entry";
    }
    EXPECT_EQ(userName(), fromUtf8(entry->pw_name));
}

TEST(UserTest, UserDomainIsUserdomainWhenSet)
{
    ScopedEnvironment environment;
    environment.set("USERDOMAIN", "MODEMLAB");
    EXPECT_EQ(userDomain(), L"MODEMLAB");
}

TEST(UserTest, UserDomainIsTheHostNameOtherwise)
{
    char host[256] = {};
    // One byte short of the buffer, so the zeroed last byte ends the name even if it is truncated.
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    // An unset and an empty USERDOMAIN both fall back to the host name.
    for (const auto& value : {std::optional<std::string>(), std::optional<std::string>("")}) {
        SCOPED_TRACE(value ? "empty" : "unset");
        ScopedEnvironment environment;
        environment.set("USERDOMAIN", value);
        EXPECT_EQ(userDomain(), fromUtf8(host));
    }
}

}  // namespace
}  // namespace platform
