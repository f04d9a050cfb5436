#include "platform/code_page_437.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace platform {
namespace {

TEST(CodePage437Test, NamesAsWindowsToolsWriteThem)
{
    EXPECT_EQ(fromCodePage437("Setup.exe"), L"Setup.exe");
    EXPECT_EQ(fromCodePage437("caf\x82 \x81\x84\x94\xE1"), L"caf\u00E9 \u00FC\u00E4\u00F6\u00DF");
    EXPECT_EQ(fromCodePage437("\x80\x9E\x9F\xB0\xE0\xFB\xFF"),
              L"\u00C7\u20A7\u0192\u2591\u03B1\u221A\u00A0");
}

// Decoding can never merge two names: every byte has a character of its
// own, and the upper half never falls on ASCII.
TEST(CodePage437Test, EveryByteHasItsOwnCharacter)
{
    std::set<wchar_t> seen;
    for (int byte = 0; byte < 256; ++byte) {
        const std::wstring text = fromCodePage437(std::string(1, static_cast<char>(byte)));
        ASSERT_EQ(text.size(), 1u);
        EXPECT_TRUE(seen.insert(text[0]).second) << byte;
        EXPECT_EQ(text[0] < 0x80, byte < 0x80) << byte;
    }
}

}  // namespace
}  // namespace platform
