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

// What the installer writes may hold a password anywhere: before its own
// line end, a full stop, inside a longer word of its making.
TEST_F(PasswordMaskingTest, InInstallerTextEveryRememberedPasswordIsMaskedWhereverItStands)
{
    rememberPasswords(L"/s /p=secret");
    const std::vector<MaskCase> cases = {
        {L"password secret\r\n", L"password ********\r\n"},
        {L"PASSWORD=secret.", L"PASSWORD=********."},
        {L"key[secret]notsecret", L"key[********]not********"},
        {L"/p=other given", L"/p=********"},
        {L"nothing here", L"nothing here"},
    };
    for (const MaskCase& c : cases) {
        EXPECT_EQ(maskPasswordsAnywhere(c.text), c.masked);
    }
}

// A text cut in two pieces is cut before a password, not through it, so
// that each piece still shows it masked.
TEST_F(PasswordMaskingTest, CutsFallOutsidePasswords)
{
    EXPECT_EQ(longestRememberedPassword(), 0u);
    EXPECT_EQ(cutOutsidePasswords(L"abcdefgh", 4), 4u);
    rememberPasswords(L"/p=secret /p=cde");
    EXPECT_EQ(longestRememberedPassword(), 6u);
    struct CutCase {
        std::wstring text;
        std::size_t limit;
        std::size_t cut;
    };
    const std::vector<CutCase> cases = {
        {L"xx secret yy", 5, 3}, {L"xx secret yy", 3, 3},    {L"xx secret yy", 9, 9},
        {L"abcdefgh", 4, 2},     {L"secret and more", 3, 3}, {L"ab secretcde", 10, 9},
        {L"short", 1024, 5},
    };
    for (const CutCase& c : cases) {
        EXPECT_EQ(cutOutsidePasswords(c.text, c.limit), c.cut)
            << std::string(c.text.begin(), c.text.end()) << " at " << c.limit;
    }
    // Moved back before one password, the cut may split another.
    forgetPasswords();
    rememberPasswords(L"/p=wxyz /p=yz12");
    EXPECT_EQ(cutOutsidePasswords(L"-wxyz12-", 6), 1u);
}

TEST_F(PasswordMaskingTest, FindsPasswordsAsTheFixedConversionReadsTheirValues)
{
    EXPECT_EQ(findPasswords(L"/s /p=  a b /p=c"), (std::vector<std::wstring>{L"a b", L"c"}));
    EXPECT_TRUE(findPasswords(L"/s /e=x").empty());
}

}  // namespace
}  // namespace pakbin
