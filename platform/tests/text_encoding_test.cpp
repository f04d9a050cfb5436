/*
 * Checks the conversions between wide strings and UTF-8 or UTF-16LE bytes against tables of cases.
 * Well-formed text must convert exactly both ways and pass the validity check. Each malformed case
 * fixes how many U+FFFD the lenient decoder emits, and requires the strict decoder to refuse it
 * and leave its output alone. Wide values that are not Unicode scalars must encode as U+FFFD, and
 * UTF-16 decoding is checked in both byte orders, with surrogates and an odd trailing byte.
 */
#include "platform/text_encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

// One exact pair, the wide text and the only bytes it encodes to, so a single row checks both
// directions.
struct Utf8Case {
    const char* name;
    std::wstring wide;
    std::string bytes;
};

// The rows sit at the sequence-length limits: U+07FF is the largest two-byte value, U+FFFF the
// largest three-byte one and U+10FFFF the largest scalar. For é, U+00E9 splits into 00011 and
// 101001, giving C3 and A9. The NUL row is built with explicit lengths so the zero is kept rather
// than ending the literal.
const Utf8Case kWellFormed[] = {
    {"empty", L"", ""},
    {"ascii", L"zop.xml", "zop.xml"},
    {"eAcute", L"caf\u00E9", "caf\xC3\xA9"},
    {"lastTwoByte", L"\u07FF", "\xDF\xBF"},
    {"euroSign", L"\u20AC", "\xE2\x82\xAC"},
    {"lastBasicPlane", L"\uFFFF", "\xEF\xBF\xBF"},
    {"grinningFace", L"\U0001F600", "\xF0\x9F\x98\x80"},
    {"lastScalar", L"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
    {"embeddedNul", std::wstring(L"a\0b", 3), std::string("a\0b", 3)},
};

TEST(TextEncodingTest, WellFormedTextsConvertBothWays)
{
    for (const Utf8Case& c : kWellFormed) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(toUtf8(c.wide), c.bytes);
        EXPECT_EQ(fromUtf8(c.bytes), c.wide);
        // The validity check must accept every row that the decoders take without replacement.
        EXPECT_TRUE(isUtf8Text(c.bytes));
    }
}

struct MalformedCase {
    const char* name;
    std::string bytes;
    std::wstring wide;
};

// In every row here, each byte of an invalid or cut-off sequence becomes its own U+FFFD rather
// than one per sequence. In the last row the first C3 is replaced because the next byte does not
// continue it, and that next C3 then leads a valid é.
const MalformedCase kMalformed[] = {
    {"loneContinuation", "a\x80z", L"a\uFFFDz"},
    {"invalidLead", "\xFF", L"\uFFFD"},
    {"overlongSlash", "\xC0\xAF", L"\uFFFD\uFFFD"},
    {"overlongThreeByte", "\xE0\x80\xAF", L"\uFFFD\uFFFD\uFFFD"},
    {"truncatedAtEnd", "ab\xE2\x82", L"ab\uFFFD\uFFFD"},
    {"truncatedBeforeAscii", "\xE2\x82z", L"\uFFFD\uFFFDz"},
    {"encodedSurrogate", "\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},
    {"aboveLastScalar", "\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"fiveByteLead", "\xF8\x88\x80\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"goodAfterBad", "\xC3\xC3\xA9", L"\uFFFD\u00E9"},
};

TEST(TextEncodingTest, MalformedBytesBecomeOneReplacementEach)
{
    for (const MalformedCase& c : kMalformed) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fromUtf8(c.bytes), c.wide);
        EXPECT_FALSE(isUtf8Text(c.bytes));
    }
}

TEST(TextEncodingTest, StrictDecodingTakesWellFormedTextAndRefusesTheRest)
{
    for (const Utf8Case& c : kWellFormed) {
        SCOPED_TRACE(c.name);
        // Seeded with text so that a success is seen to replace the output rather than append to
        // it.
        std::wstring wide = L"before";
        EXPECT_TRUE(fromUtf8Strictly(c.bytes, wide));
        EXPECT_EQ(wide, c.wide);
    }
    for (const MalformedCase& c : kMalformed) {
        SCOPED_TRACE(c.name);
        // A refusal must leave the output exactly as it was, not partly decoded.
        std::wstring wide = L"before";
        EXPECT_FALSE(fromUtf8Strictly(c.bytes, wide));
        EXPECT_EQ(wide, L"before");
    }
}

TEST(TextEncodingTest, NonScalarWideValuesBecomeReplacementInUtf8)
{
    // 0xD800 is a surrogate, 0x110000 is one past the last scalar, and -1 is out of range whether
    // wchar_t is signed or not; each becomes EF BF BD, the UTF-8 of U+FFFD, while the letters
    // around them pass through.
    const std::wstring wide{L'a', static_cast<wchar_t>(0xD800), static_cast<wchar_t>(0x110000),
                            static_cast<wchar_t>(-1), L'b'};
    EXPECT_EQ(toUtf8(wide), "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
                            "b");
}

struct Utf16Case {
    const char* name;
    std::wstring wide;
    std::string bytes;
};

// Bytes are little-endian code units: U+20AC is stored AC 20. U+1F600 minus 0x10000 is 0xF600,
// whose high ten bits 0x3D go onto D800 and low ten bits 0x200 onto DC00, giving 3D D8 00 DE. A
// lone DC00 is encoded as FFFD.
const Utf16Case kUtf16[] = {
    {"empty", L"", ""},
    {"ascii", L"Az", std::string("A\0z\0", 4)},
    {"eAcute", L"\u00E9", std::string("\xE9\0", 2)},
    {"crLf", L"\r\n", std::string("\r\0\n\0", 4)},
    {"byteOrderMark", L"\uFEFF", "\xFF\xFE"},
    {"euroSign", L"\u20AC", "\xAC\x20"},
    {"grinningFaceAsPair", L"\U0001F600", std::string("\x3D\xD8\x00\xDE", 4)},
    {"lastScalarAsPair", L"\U0010FFFF", "\xFF\xDB\xFF\xDF"},
    {"loneSurrogate", std::wstring(1, static_cast<wchar_t>(0xDC00)), "\xFD\xFF"},
};

TEST(TextEncodingTest, Utf16LeBytes)
{
    for (const Utf16Case& c : kUtf16) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(toUtf16Le(c.wide), c.bytes);
    }
}

TEST(TextEncodingTest, Utf16BytesInEitherOrderGiveWholeCharacters)
{
    for (const Utf16Case& c : kUtf16) {
        SCOPED_TRACE(c.name);
        // Swapping each byte pair turns the little-endian bytes into big-endian ones, so decoding
        // with the flag set must give the same text.
        std::string swapped = c.bytes;
        for (size_t i = 0; i + 1 < swapped.size(); i += 2) {
            std::swap(swapped[i], swapped[i + 1]);
        }
        // The lone-surrogate row's bytes already hold U+FFFD, since the encoder replaced the
        // surrogate, so decoding gives U+FFFD rather than the row's wide text.
        const std::wstring expected =
            c.wide.size() == 1 && c.wide[0] == 0xDC00 ? std::wstring(1, wchar_t{0xFFFD}) : c.wide;
        EXPECT_EQ(fromUtf16(c.bytes, false), expected);
        EXPECT_EQ(fromUtf16(swapped, true), expected);
    }
    // A high surrogate followed by a plain unit is passed through unpaired, and the 'A' after it
    // is still decoded.
    const std::wstring lone{static_cast<wchar_t>(0xD83D), L'A'};
    EXPECT_EQ(fromUtf16(std::string("\x3D\xD8"
                                    "A\0",
                                    4),
                        false),
              lone);
    // Three bytes hold one whole unit and a stray byte, and the stray byte is dropped, leaving
    // only 'A'.
    EXPECT_EQ(fromUtf16(std::string("A\0z", 3), false), L"A");
}

}  // namespace
}  // namespace platform
