/*
 * Turns the message table's source text into one message table per language. parseMessageSource
 * reads the text line by line and keeps the most recent language list as state. Each entry after
 * that list is parsed with parseNumber and unescape. It is then added, under the same identifier,
 * to the table of every language in the list. The first bad line stops the parse, and the error
 * holds the reason with its line number.
 */
#include "tools/message_source.h"

#include <charconv>
#include <sstream>
#include <vector>

#include "platform/text_encoding.h"

namespace pakimage {

namespace {

// Accepts decimal, or hexadecimal after 0x or 0X, only when the digits fill the whole text and the
// value is at most limit. For example, "0x3" gives 3 and "12ab" is refused. A lone "0x" is too
// short for the prefix test, so it is read as decimal, stops after the 0 and fails the end check.
bool parseNumber(const std::string& text, uint64_t limit, uint64_t& value)
{
    std::string_view digits = text;
    int base = 10;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        digits.remove_prefix(2);
        base = 16;
    }
    if (digits.empty()) {
        return false;
    }
    const auto [end, problem] =
        std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    return problem == std::errc() && end == digits.data() + digits.size() && value <= limit;
}

// A backslash followed by t becomes a TAB and a doubled backslash becomes one backslash. Any other
// character after a backslash fails, and so does a backslash that ends the text.
bool unescape(const std::string& text, std::string& out)
{
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (i + 1 == text.size()) {
            return false;
        }
        const char next = text[++i];
        if (next == 't') {
            out += '\t';
        } else if (next == '\\') {
            out += '\\';
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

std::optional<std::map<uint16_t, platform::MessageTable>>
parseMessageSource(const std::string& source, std::string& error)
{
    std::map<uint16_t, platform::MessageTable> tables;
    std::vector<uint16_t> languages;
    std::istringstream lines(source);
    std::string line;
    int lineNumber = 0;
    auto fail = [&](const std::string& reason) {
        error = "line " + std::to_string(lineNumber) + ": " + reason;
        return std::nullopt;
    };
    while (std::getline(lines, line)) {
        ++lineNumber;
        // Strips the CR of a CRLF line end, so files saved with either line end parse alike.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty() || line[0] == '#') {
            continue;
        }
        if (line[0] == '[') {
            if (line.back() != ']') {
                return fail("a language list ends with ]");
            }
            // The text between the brackets is split on whitespace. A new list replaces the
            // previous one rather than adding to it.
            std::istringstream words(line.substr(1, line.size() - 2));
            std::string word;
            languages.clear();
            while (words >> word) {
                uint64_t language = 0;
                if (!parseNumber(word, 0xffff, language)) {
                    return fail("bad language '" + word + "'");
                }
                languages.push_back(static_cast<uint16_t>(language));
            }
            // Both "[]" and "[ ]" end here.
            if (languages.empty()) {
                return fail("a language list names at least one language");
            }
            continue;
        }
        // Only the first TAB separates the identifier from the text; later TABs belong to the
        // text.
        const size_t tab = line.find('\t');
        if (tab == std::string::npos) {
            return fail("an entry is an identifier, a TAB and its text");
        }
        uint64_t id = 0;
        if (!parseNumber(line.substr(0, tab), 0xffffffff, id)) {
            return fail("bad identifier '" + line.substr(0, tab) + "'");
        }
        if (languages.empty()) {
            return fail("an entry before the first language list");
        }
        std::string text;
        if (!unescape(line.substr(tab + 1), text)) {
            return fail("only \\t and \\\\ are escapes");
        }
        // Each entry goes into every language of the current list. An identifier already present
        // in one of those tables fails. For example, 0x3 under [1033] and again under [1033 1031]
        // fails on the second line.
        for (uint16_t language : languages) {
            auto [where, added] =
                tables[language].emplace(static_cast<uint32_t>(id), platform::fromUtf8(text));
            if (!added) {
                return fail("message " + line.substr(0, tab) + " is given twice");
            }
        }
    }
    return tables;
}

}  // namespace pakimage
