/*
 * Checks that systemErrorText turns an error number into the C library's message as wide text,
 * gives nothing for numbers it has no text for, and leaves lastError as it found it.
 */
#include "platform/error_text.h"

#include <gtest/gtest.h>

#include "platform/last_error.h"

namespace platform {
namespace {

TEST(ErrorTextTest, KnownNumbersGiveTheCLibraryText)
{
    const struct {
        uint32_t code;
        const wchar_t* text;
    } cases[] = {
        {kErrorFileNotFound, L"No such file or directory"},
        {13, L"Permission denied"},
        {17, L"File exists"},
        {39, L"Directory not empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(systemErrorText(c.code), c.text);
    }
}

TEST(ErrorTextTest, UnknownNumbersGiveNothing)
{
    for (uint32_t code : {99999u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(code);
        EXPECT_FALSE(systemErrorText(code).has_value());
    }
}

TEST(ErrorTextTest, LeavesTheLastErrorAsItIs)
{
    setLastError(kErrorFileNotFound);
    // A failed lookup and a successful one both run before the check, so neither may change the
    // last error.
    systemErrorText(99999);
    systemErrorText(kErrorFileNotFound);
    EXPECT_EQ(lastError(), kErrorFileNotFound);
}

}  // namespace
}  // namespace platform
