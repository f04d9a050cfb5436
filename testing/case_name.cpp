/*
 * Turns descriptions, numbers and input texts into gtest case names. caseName joins the
 * alphanumeric runs of a description and raises each run's first letter; its numbered form appends
 * the digits, with a leading minus spelled out. textName sends narrow and wide text through one
 * template, which keeps ASCII letters and digits and spells every other character from a table or
 * by its code.
 */
#include "testing/case_name.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <type_traits>

namespace test_support {

std::string caseName(std::string_view description)
{
    std::string name;
    bool wordStarts = true;
    for (const char ch : description) {
        const auto byte = static_cast<unsigned char>(ch);
        if (!std::isalnum(byte)) {
            wordStarts = true;
            continue;
        }
        // Only a word's first character is raised and the rest keep their case, so "HTTP server"
        // gives "HTTPServer", and a name that is already a case name passes through unchanged.
        name += wordStarts ? static_cast<char>(std::toupper(byte)) : ch;
        wordStarts = false;
    }
    return name;
}

std::string caseName(std::string_view what, long long number)
{
    std::string digits = std::to_string(number);
    // to_string gives "-1" for -1, so replacing its first character, the sign, yields "Minus1";
    // after caseName("code") that is "CodeMinus1".
    if (number < 0) {
        digits.replace(0, 1, "Minus");
    }
    return caseName(what) + digits;
}

namespace {

struct Spelling {
    char ch;
    const char* word;
};

constexpr Spelling kSpellings[] = {{' ', "_"},  {'\t', "Tab"}, {'/', "Slash"}, {'-', "Dash"},
                                   {'=', "Eq"}, {'.', "Dot"},  {'"', "Quote"}, {'_', "Underscore"}};

template <typename Char>
std::string spelled(std::basic_string_view<Char> text)
{
    if (text.empty()) {
        return "Empty";
    }
    std::string name;
    for (const Char ch : text) {
        // Widening through the unsigned form of Char keeps a char above 127 from turning negative:
        // the byte 0xE9 gives code 233, spelled "Char233".
        const unsigned long code = static_cast<std::make_unsigned_t<Char>>(ch);
        if ((code >= '0' && code <= '9') || (code >= 'A' && code <= 'Z') ||
            (code >= 'a' && code <= 'z')) {
            name += static_cast<char>(code);
            continue;
        }
        const auto spelling =
            std::find_if(std::begin(kSpellings), std::end(kSpellings), [&](const Spelling& s) {
                // The table's char is compared as unsigned too; a wchar_t above 255 matches no
                // entry and falls to "Char" and its code.
                return static_cast<unsigned char>(s.ch) == code;
            });
        name += spelling != std::end(kSpellings) ? std::string(spelling->word)
                                                 : "Char" + std::to_string(code);
    }
    return name;
}

}  // namespace

std::string textName(std::string_view text)
{
    return spelled(text);
}

std::string textName(std::wstring_view text)
{
    return spelled(text);
}

}  // namespace test_support
