/*
 * Converts texts between narrow and wide form byte for byte within a capacity, and edits blanks,
 * quotes and single characters in place; each function works alone, sharing only the blank and
 * quote constants.
 */
#include "pakbin/string_utilities.h"

#include <algorithm>

namespace pakbin {

int narrowToWide(std::string_view narrow, std::wstring& wide, std::size_t capacity)
{
    // The length check comes before clearing, so on -1 `wide` keeps its old contents; with
    // capacity 4, "abc" fits and "abcd" gives -1.
    if (narrow.size() >= capacity) {
        return -1;
    }
    wide.clear();
    for (char byte : narrow) {
        wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(byte)));
    }
    return static_cast<int>(wide.size());
}

int wideToNarrow(std::wstring_view wide, std::string& narrow, std::size_t capacity)
{
    // Built in a local so `narrow` stays unchanged on -1; the cut at the first character above
    // U+00FF happens before the capacity check, so a long text cut early can still fit.
    std::string result;
    for (wchar_t character : wide) {
        if (static_cast<unsigned long>(character) > 0xFF) {
            break;
        }
        result.push_back(static_cast<char>(character));
    }
    if (result.size() >= capacity) {
        return -1;
    }
    narrow = std::move(result);
    return static_cast<int>(narrow.size());
}

void removeCharacter(std::wstring& text, wchar_t character)
{
    text.erase(std::remove(text.begin(), text.end(), character), text.end());
}

void replaceCharacter(std::wstring& text, wchar_t character, wchar_t replacement)
{
    std::replace(text.begin(), text.end(), character, replacement);
}

std::optional<std::wstring> stripQuotes(std::wstring_view text, std::size_t bound)
{
    // A bound of 0 rejects even an empty text.
    if (bound == 0 || text.size() > bound) {
        return std::nullopt;
    }
    // The closing quote goes first, so a lone quote ends empty and the opening check then sees
    // nothing; "\"a b\"" gives "a b".
    if (!text.empty() && text.back() == kDoubleQuote) {
        text.remove_suffix(1);
    }
    if (!text.empty() && text.front() == kDoubleQuote) {
        text.remove_prefix(1);
    }
    return std::wstring(text);
}

std::wstring skipLeadingBlanks(std::wstring_view text)
{
    while (text.size() > 1 && text.front() == kBlank) {
        text.remove_prefix(1);
    }
    return std::wstring(text);
}

void trimTrailingBlanks(std::wstring& text, std::size_t length)
{
    // The scan starts at `length`, clamped to the text. resize then drops everything after the
    // first trailing blank, including characters past `length`: "ab  cd" with length 4 becomes
    // "ab".
    std::size_t end = std::min(length, text.size());
    while (end > 0 && text[end - 1] == kBlank) {
        --end;
    }
    // Only a text that had trailing blanks before `length` is shortened.
    if (end < std::min(length, text.size())) {
        text.resize(end);
    }
}

int isAsciiPath(std::wstring_view text, std::size_t size)
{
    // One place is kept for the terminator, so size 260 accepts at most 259 characters.
    if (text.size() + 1 > size) {
        return 0;
    }
    return std::all_of(text.begin(), text.end(),
                       [](wchar_t c) { return static_cast<unsigned long>(c) < 128; })
               ? 1
               : 0;
}

bool breaksUnquotedArgument(std::wstring_view text)
{
    return text.find_first_of(L" \t\"") != std::wstring_view::npos;
}

}  // namespace pakbin
