#include "pakbin/password_masking.h"

#include <gtest/gtest.h>

namespace pakbin {
namespace {

class PasswordMaskingTest : public ::testing::Test {
protected:
    void SetUp() override { forgetPasswords(); }
    void TearDown() override { forgetPasswords(); }
};

struct MaskCase {
    std::wstring text;
    std::wstring masked;
};

TEST_F(PasswordMaskingTest, MasksTheValueOfEveryPasswordOption)
{
    const std::vector<MaskCase> cases = {
        {L"/s /p=secret /l=/t/a.tmp", L"/s /p=******** /l=/t/a.tmp"},
        {L"/p=secret", L"/p=********"},
        {L"-p=secret -s", L"-p=******** -s"},
        {L"/password=  two words /s", L"/password=  ******** /s"},
        {L"/s \"/p=a b\" /l=x", L"/s \"/p=********\" /l=x"},
        {L"/p=/opt/x-y /s", L"/p=******** /s"},
        {L"/p=", L"/p=********"},
        // Not password options: no "=", another letter, "/p" inside a word.
        {L"/p /s", L"/p /s"},
        {L"/P=upper", L"/P=upper"},
        {L"/s /drivers=/opt/p=x", L"/s /drivers=/opt/p=x"},
        {L"/s", L"/s"},
    };
    for (const MaskCase& c : cases) {
        forgetPasswords();
        EXPECT_EQ(maskPasswords(c.text), c.masked);
    }
}

TEST_F(PasswordMaskingTest, RememberedPasswordIsMaskedInItsConvertedForms)
{
    rememberPasswords(L"/s /p=secret /l=/t/a.tmp");
    const std::vector<MaskCase> cases = {
        {L"/s  /v\"LOGFILE=/t/a.tmp PASSWORD=secret \"",
         L"/s  /v\"LOGFILE=/t/a.tmp PASSWORD=******** \""},
        {L"/pwd:secret", L"/pwd:********"},
        {L"secret", L"********"},
        // Only where it stands alone: a longer word that holds it stays.
        {L"/secretary notsecret", L"/secretary notsecret"},
    };
    for (const MaskCase& c : cases) {
        EXPECT_EQ(maskPasswords(c.text), c.masked);
    }
}

TEST_F(PasswordMaskingTest, FindsPasswordsAsTheFixedConversionReadsTheirValues)
{
    EXPECT_EQ(findPasswords(L"/s /p=  a b /p=c"), (std::vector<std::wstring>{L"a b", L"c"}));
    EXPECT_TRUE(findPasswords(L"/s /e=x").empty());
}

}  // namespace
}  // namespace pakbin
