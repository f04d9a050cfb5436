/*
 * Splits a Windows-style command line into the program name and its arguments by the C run-time's
 * quoting rules. splitCommandLine reads the program name by the simpler name rule, then hands the
 * rest to splitArguments, which skips spaces and tabs and lets readArgument collect each argument
 * up to an unquoted separator.
 */
#include "platform/process.h"

namespace platform {

namespace {

bool isSeparator(wchar_t c)
{
    return c == L' ' || c == L'\t';
}

// The program name follows simpler rules than the arguments: it must be a
// valid file name, which holds no quote, so the run-time takes a quote only
// as grouping and never looks at backslashes.
std::size_t readProgramName(std::wstring_view line, std::wstring& name)
{
    std::size_t i = 0;
    bool inQuotes = false;
    while (i < line.size() && (inQuotes || !isSeparator(line[i]))) {
        if (line[i] == L'"') {
            inQuotes = !inQuotes;
        } else {
            name.push_back(line[i]);
        }
        ++i;
    }
    return i;
}

// Backslashes are literal unless a quote follows them; `"` alone toggles quoting without being
// copied, and `a" "b` gives the single argument "a b".
std::size_t readArgument(std::wstring_view line, std::size_t i, std::wstring& argument)
{
    bool inQuotes = false;
    while (i < line.size()) {
        std::size_t backslashes = 0;
        while (i < line.size() && line[i] == L'\\') {
            ++backslashes;
            ++i;
        }
        bool copy = true;
        if (i < line.size() && line[i] == L'"') {
            // An even run keeps half its backslashes and the quote toggles quoting; an odd run
            // keeps half rounded down and the quote is copied, so three backslashes then a quote
            // give one backslash and a literal quote.
            if (backslashes % 2 == 0) {
                if (inQuotes && i + 1 < line.size() && line[i + 1] == L'"') {
                    ++i;  // "" inside quotes: one literal quote, still quoted
                } else {
                    copy = false;
                    inQuotes = !inQuotes;
                }
            }
            backslashes /= 2;
        }
        argument.append(backslashes, L'\\');
        // Also ends at the line's end, even inside an unclosed quote, which then simply runs to
        // the end.
        if (i >= line.size() || (!inQuotes && isSeparator(line[i]))) {
            break;
        }
        if (copy) {
            argument.push_back(line[i]);
        }
        ++i;
    }
    return i;
}

}  // namespace

std::vector<std::wstring> splitArguments(std::wstring_view arguments)
{
    std::vector<std::wstring> parts;
    std::size_t i = 0;
    for (;;) {
        while (i < arguments.size() && isSeparator(arguments[i])) {
            ++i;
        }
        if (i >= arguments.size()) {
            break;
        }
        std::wstring argument;
        i = readArgument(arguments, i, argument);
        // A bare pair of quotes leaves the argument empty, and that empty argument is still kept.
        parts.push_back(argument);
    }
    return parts;
}

std::vector<std::wstring> splitCommandLine(std::wstring_view commandLine)
{
    std::vector<std::wstring> parts;
    std::size_t i = 0;
    while (i < commandLine.size() && isSeparator(commandLine[i])) {
        ++i;
    }
    // An empty or all-blank line gives no parts at all, not even an empty program name.
    if (i == commandLine.size()) {
        return parts;
    }
    std::wstring program;
    // The count is relative to the substring, so it is added to i; `"C:\a b\x.exe" -v` gives the
    // name C:\a b\x.exe with its quotes dropped.
    i += readProgramName(commandLine.substr(i), program);
    parts.push_back(program);
    for (std::wstring& argument : splitArguments(commandLine.substr(i))) {
        parts.push_back(std::move(argument));
    }
    return parts;
}

}  // namespace platform
