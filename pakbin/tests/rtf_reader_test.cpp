// The release description's RTF read into formatted text.
#include "pakbin/rtf_reader.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace pakbin {
namespace {

using platform::FormattedText;
using platform::TextAttributes;
using platform::TextColor;
using platform::TextRun;

// The attributes every run without formatting is expected to carry, and what a reset restores.
TextAttributes plain()
{
    return {};
}

TextAttributes bold()
{
    TextAttributes a;
    a.bold = true;
    return a;
}

TextAttributes italic()
{
    TextAttributes a;
    a.italic = true;
    return a;
}

TextAttributes underline()
{
    TextAttributes a;
    a.underline = true;
    return a;
}

// halfPoints holds the \fs parameter as written, so \fs18 is expected as 18.
TextAttributes font(const wchar_t* name, int halfPoints)
{
    TextAttributes a;
    a.fontName = name;
    a.halfPoints = halfPoints;
    return a;
}

TextAttributes colored(uint8_t red, uint8_t green, uint8_t blue)
{
    TextAttributes a;
    a.color = TextColor{red, green, blue};
    return a;
}

// name is streamed on a mismatch. Adjacent text with equal attributes is expected as one run.
struct Case {
    const char* name;
    std::string rtf;
    std::vector<TextRun> runs;
};

// A function-local static, so the table is built on first use and shared by every pass.
const std::vector<Case>& cases()
{
    static const std::vector<Case> table = {
        {"not RTF is plain text", "Hello\r\nWorld\rx", {{L"Hello\nWorld\nx", plain()}}},
        {"paragraphs and line breaks",
         "{\\rtf1 Hello\\par World\\line again}",
         {{L"Hello\nWorld\nagain", plain()}}},
        {"raw line ends are not text", "{\\rtf1 a\r\nb\nc}", {{L"abc", plain()}}},
        {"tabs", "{\\rtf1 a\\tab b}", {{L"a\tb", plain()}}},
        {"character formatting on and off",
         "{\\rtf1 a\\b b\\b0 c\\i d\\i0\\ul e\\ulnone f\\ul g\\ul0 h}",
         {{L"a", plain()},
          {L"b", bold()},
          {L"c", plain()},
          {L"d", italic()},
          {L"e", underline()},
          {L"f", plain()},
          {L"g", underline()},
          {L"h", plain()}}},
        {"a group keeps its formatting to itself",
         "{\\rtf1 a{\\b b}c}",
         {{L"a", plain()}, {L"b", bold()}, {L"c", plain()}}},
        {"plain resets character formatting",
         "{\\rtf1\\b\\i a\\plain b}",
         {{L"a",
           [] {
               // Bold and italic set together by \b\i, both ended by \plain.
               TextAttributes t = bold();
               t.italic = true;
               return t;
           }()},
          {L"b", plain()}}},
        {"font table, default font and sizes",
         "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}{\\f1\\fmodern Courier "
         "New;}}"
         "\\fs18 a\\f1 b\\f0\\fs24 c}",
         {{L"a", font(L"Arial", 18)},
          {L"b", font(L"Courier New", 18)},
          {L"c", font(L"Arial", 24)}}},
        {"font table without inner groups",
         "{\\rtf1{\\fonttbl\\f0 Times;\\f1 Symbol;}\\f1 x}",
         {{L"x", font(L"Symbol", 0)}}},
        {"colour table",
         "{\\rtf1{\\colortbl ;\\red0\\green0\\blue0;\\red31\\green95\\blue168;}\\cf2 x\\cf1 y\\cf0 "
         "z}",
         {{L"x", colored(31, 95, 168)}, {L"y", colored(0, 0, 0)}, {L"z", plain()}}},
        {"colour beyond the table is the control's own",
         "{\\rtf1{\\colortbl ;}\\cf9 x}",
         {{L"x", plain()}}},
        {"code page 1252 escapes",
         "{\\rtf1 \\'80\\'e9\\'93q\\'94\\'9f\\'a0}",
         {{L"\u20AC\u00E9\u201Cq\u201D\u0178\u00A0", plain()}}},
        {"unicode with its stand-in skipped", "{\\rtf1 \\u8364?x}", {{L"\u20ACx", plain()}}},
        {"unicode with two stand-ins", "{\\rtf1\\uc2 \\u8364ab c}", {{L"\u20AC c", plain()}}},
        {"unicode stand-in as an escape", "{\\rtf1 \\u233\\'e9x}", {{L"\u00E9x", plain()}}},
        {"unicode without stand-ins", "{\\rtf1\\uc0 \\u233 x}", {{L"\u00E9x", plain()}}},
        {"negative unicode values and surrogate pairs",
         "{\\rtf1 \\u-4064?\\u-10179?\\u-8704?}",
         {{std::wstring{wchar_t(0xF020), wchar_t(0x1F600)}, plain()}}},
        {"special characters",
         "{\\rtf1 \\emdash\\endash\\bullet\\lquote\\rquote\\ldblquote\\rdblquote\\~}",
         {{L"\u2014\u2013\u2022\u2018\u2019\u201C\u201D\u00A0", plain()}}},
        {"escaped braces and backslash", "{\\rtf1 \\\\\\{\\}}", {{L"\\{}", plain()}}},
        {"optional destinations are skipped",
         "{\\rtf1 a{\\*\\generator Riched20 10.0;}b{\\*\\unknown x{y}}c}",
         {{L"abc", plain()}}},
        {"known destinations are skipped",
         "{\\rtf1{\\stylesheet{\\s0 Normal;}}{\\info{\\title T}}a{\\pict\\pngblip 89504e47}b"
         "{\\field{\\*\\fldinst HYPERLINK x}{\\fldrslt link}}}",
         {{L"ablink", plain()}}},
        {"binary data is not text", "{\\rtf1 a\\bin3 {}\\b}", {{L"ab", plain()}}},
        {"one blank ends a control word", "{\\rtf1\\b  two}", {{L" two", bold()}}},
        {"an empty document", "{\\rtf1}", {}},
        // Malformed documents.
        {"a closing brace too many", "{\\rtf1 a}}b}", {{L"ab", plain()}}},
        {"groups never closed", "{\\rtf1 {\\b a", {{L"a", bold()}}},
        {"escape cut after the quote", "{\\rtf1 a\\'", {{L"a", plain()}}},
        {"escape cut after one digit", "{\\rtf1 a\\'4", {{L"a", plain()}}},
        {"escape with a bad digit", "{\\rtf1 a\\'4zb}", {{L"azb", plain()}}},
        {"backslash at the very end", "{\\rtf1 a\\", {{L"a", plain()}}},
        {"unicode without a number", "{\\rtf1 a\\u}", {{L"a", plain()}}},
        {"binary count past the end", "{\\rtf1 a\\bin999999 xyz", {{L"a", plain()}}},
        {"huge parameter", "{\\rtf1\\fs99999999999999999999 a}", {{L"a", plain()}}},
    };
    return table;
}

// EXPECT keeps a failing document from stopping the rest, and the case name marks which one
// failed.
TEST(RtfReaderTest, ReadsEachDocumentOfTheTable)
{
    for (const Case& c : cases()) {
        FormattedText text = readRtf(c.rtf);
        EXPECT_EQ(text.runs, c.runs) << c.name;
    }
}

// Every opened group is closed. The bold set innermost must therefore end with its groups, so y
// reads plain again as a.
TEST(RtfReaderTest, DeepNestingNeitherRecursesNorLosesTheOuterState)
{
    const std::size_t depth = 200000;
    std::string rtf =
        "{\\rtf1 a" + std::string(depth, '{') + "\\b x" + std::string(depth, '}') + "y}";
    FormattedText text = readRtf(rtf);
    const std::vector<TextRun> expected = {{L"a", plain()}, {L"x", bold()}, {L"y", plain()}};
    EXPECT_EQ(text.runs, expected);
}

TEST(RtfReaderTest, FormattingBeyondTheDepthLimitEndsWithItsGroups)
{
    // Ten levels past kMaxRtfGroupDepth. One brace closes the bold group, \i y sits one level out,
    // and depth − 1 braces return to the outer group. So z must be plain whatever the depth limit
    // did to the groups beyond it.
    const std::size_t depth = kMaxRtfGroupDepth + 10;
    std::string rtf =
        "{\\rtf1 " + std::string(depth, '{') + "\\b x}\\i y" + std::string(depth - 1, '}') + "z}";
    FormattedText text = readRtf(rtf);
    ASSERT_FALSE(text.runs.empty());
    EXPECT_EQ(text.runs.back().text, L"z");
    EXPECT_EQ(text.runs.back().attributes, plain());
}

TEST(RtfReaderTest, EveryTruncationOfARealDescriptionReadsWithoutHarm)
{
    const std::string rtf =
        "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}}\r\n"
        "{\\colortbl ;\\red0\\green0\\blue0;\\red31\\green95\\blue168;}\r\n"
        "\\viewkind4\\uc1\\pard\\cf1\\f0\\fs18\\cf2\\b Release Title:\\cf1\\b0\\par\r\n"
        "\\tab Vantor \\'93Mini-Card\\'94 \\u8364?3\\par{\\*\\x y}}";
    // Every prefix, from empty to whole, is read. A cut may land inside a control word, an escape
    // or a table, and no run it yields may be empty.
    for (std::size_t length = 0; length <= rtf.size(); ++length) {
        FormattedText text = readRtf(rtf.substr(0, length));
        for (const TextRun& run : text.runs) {
            EXPECT_FALSE(run.text.empty()) << length;
        }
    }
    // Joined across runs, the whole document gives only its visible text. The tables, formatting
    // and the optional destination leave nothing behind.
    FormattedText whole = readRtf(rtf);
    std::wstring all;
    for (const TextRun& run : whole.runs) {
        all += run.text;
    }
    EXPECT_EQ(all, L"Release Title:\n\tVantor \u201CMini-Card\u201D \u20AC3\n");
}

TEST(RtfReaderTest, CodePage1252MapsItsOwnCharacters)
{
    // Samples ASCII, the 0x80 to 0x9F range where this code page differs from Latin-1, including
    // 0x81 and 0x8D which map to themselves, and the top of the range, which follows Latin-1.
    const std::vector<std::pair<unsigned char, wchar_t>> table = {
        {0x41, L'A'},   {0x80, 0x20AC}, {0x81, 0x0081}, {0x8A, 0x0160}, {0x8D, 0x008D},
        {0x99, 0x2122}, {0x9F, 0x0178}, {0xA0, 0x00A0}, {0xE9, 0x00E9}, {0xFF, 0x00FF},
    };
    for (const auto& [byte, character] : table) {
        EXPECT_EQ(cp1252ToUnicode(byte), character) << int(byte);
    }
}

}  // namespace
}  // namespace pakbin
