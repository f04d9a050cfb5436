// The version block's bytes, written out here as a Windows image holds
// them, and the version numbers it is made from.
#include "tools/version_block.h"

#include <gtest/gtest.h>

#include <string>

namespace pakimage {
namespace {

using namespace std::string_literals;

std::string u16(uint16_t value)
{
    return {static_cast<char>(value & 0xff), static_cast<char>(value >> 8)};
}

std::string u32(uint32_t value)
{
    return u16(static_cast<uint16_t>(value & 0xffff)) + u16(static_cast<uint16_t>(value >> 16));
}

// ASCII as UTF-16LE with its terminator.
std::string wide(const std::string& ascii)
{
    std::string out;
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out + "\0\0"s;
}

TEST(VersionBlockTest, LaidOutAsAWindowsVersionResource)
{
    VersionInfo info;
    info.fileVersion = {1, 2, 3, 4};
    info.productVersion = {5, 6, 7, 8};
    info.strings = {{L"A", L"b"}};
    const std::string expected =
        // VS_VERSIONINFO: length 236, 52 bytes of fixed part, binary
        u16(236) + u16(52) + u16(0) + wide("VS_VERSION_INFO") + "\0\0"s +
        // VS_FIXEDFILEINFO
        u32(0xFEEF04BD) + u32(0x00010000) + u32(0x00010002) + u32(0x00030004) + u32(0x00050006) +
        u32(0x00070008) + u32(0x3F) + u32(0) + u32(0x00040004) + u32(1) + u32(0) + u32(0) + u32(0) +
        // StringFileInfo, then one table for US English in Unicode
        u16(76) + u16(0) + u16(1) + wide("StringFileInfo") + u16(40) + u16(0) + u16(1) +
        wide("040904B0") +
        // One string: key "A", two characters of value with the terminator
        u16(16) + u16(2) + u16(1) + wide("A") + "\0\0"s + wide("b") +
        // VarFileInfo with the translation 1033, code page 1200
        u16(68) + u16(0) + u16(1) + wide("VarFileInfo") + "\0\0"s + u16(36) + u16(4) + u16(0) +
        wide("Translation") + "\0\0"s + u16(1033) + u16(1200);
    ASSERT_EQ(expected.size(), 236u);
    EXPECT_EQ(encodeVersionBlock(info), expected);
    EXPECT_EQ(fileVersionOf(expected), (VersionNumbers{1, 2, 3, 4}));
}

TEST(VersionBlockTest, TextsTooLongForSixteenBitLengthsGiveNoBlock)
{
    VersionInfo info;
    info.strings = {{L"ProductName", std::wstring(40000, L'x')}};
    EXPECT_FALSE(encodeVersionBlock(info));
    EXPECT_FALSE(fileVersionOf("not a version block"));
}

TEST(VersionBlockTest, VersionNumbersAreOneToFourDottedNumbers)
{
    const std::vector<std::pair<std::string, std::optional<VersionNumbers>>> cases = {
        {"3.1.2", VersionNumbers{3, 1, 2, 0}},
        {"1.0.0.0", VersionNumbers{1, 0, 0, 0}},
        {"7", VersionNumbers{7, 0, 0, 0}},
        {"65535.0.0.65535", VersionNumbers{65535, 0, 0, 65535}},
        {"", std::nullopt},
        {"65536", std::nullopt},
        {"1.2.3.4.5", std::nullopt},
        {"1..2", std::nullopt},
        {"1.2.", std::nullopt},
        {"A05", std::nullopt},
        {"3.1.2 beta", std::nullopt},
        {"0000001", std::nullopt},
    };
    for (const auto& [text, numbers] : cases) {
        EXPECT_EQ(parseVersionNumbers(text), numbers) << text;
    }
    EXPECT_EQ(versionText({3, 1, 2, 0}), L"3.1.2.0");
}

}  // namespace
}  // namespace pakimage
