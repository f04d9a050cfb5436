/*
 * Rewrites a pass-through command line into installer options by a fixed table: convertFixed
 * splits it with splitFixedOptions, converts each option through convertOption and optionValue,
 * and joins them with blanks. mergePropertyGroups then gathers every /v"..." group into one group
 * at the end. mapFixedReturnCode maps the installer's exit code back through its own table.
 * Nothing is kept between calls beyond the constant group markers.
 */
#include "pakbin/surrogate_converter.h"

#include <vector>

#include "pakbin/string_utilities.h"

namespace pakbin {

namespace {

// nextGroupStart takes this marker only where it begins an option.
constexpr std::wstring_view kGroupStart = L"/v\"";
// The blank before a group's closing quote and the blank that follows
// every converted option.
constexpr std::wstring_view kGroupEnd = L" \" ";

bool isSwitch(wchar_t c)
{
    return c == L'/' || c == L'-';
}

// A "/" or "-" inside a word belongs to a path or value.
bool startsOption(std::wstring_view text, std::size_t position)
{
    return isSwitch(text[position]) && (position == 0 || text[position - 1] == kBlank);
}

std::size_t nextOptionStart(std::wstring_view text, std::size_t from)
{
    for (std::size_t i = from; i < text.size(); ++i) {
        if (startsOption(text, i)) {
            return i;
        }
    }
    return std::wstring_view::npos;
}

std::size_t nextGroupStart(std::wstring_view text, std::size_t from)
{
    std::size_t position = text.find(kGroupStart, from);
    while (position != std::wstring_view::npos && !startsOption(text, position)) {
        position = text.find(kGroupStart, position + 1);
    }
    return position;
}

bool isPropertyGroup(std::wstring_view text, std::size_t start)
{
    // Only the letter after the switch is checked, so any option whose letter is v is split as a
    // group, running to its second double quote.
    return start + 1 < text.size() && isSwitch(text[start]) && text[start + 1] == L'v';
}

}  // namespace

// A group the user wrote (/v"...") holds blanks of its own, so it runs to
// its closing quote rather than to the next option; what follows the one
// character after it is the next option, switch or not.
std::vector<std::wstring> splitFixedOptions(std::wstring_view text)
{
    std::vector<std::wstring> options;
    // Text before the first option is dropped.
    std::size_t start = nextOptionStart(text, 0);
    while (start < text.size()) {
        std::size_t end;
        std::size_t next;
        if (isPropertyGroup(text, start)) {
            // The first quote opens the group and the next one closes it; without a second quote
            // the group runs to the end of the text.
            std::size_t quote = text.find(kDoubleQuote, start);
            if (quote != std::wstring_view::npos) {
                quote = text.find(kDoubleQuote, quote + 1);
            }
            end = quote == std::wstring_view::npos ? text.size() : quote + 1;
            // One character past the closing quote is skipped; a start at or past the end stops
            // the loop. For /v"A=1" /q the group ends at 7 and "/q" starts at 8.
            next = end + 1;
        } else {
            const std::size_t following = nextOptionStart(text, start + 1);
            // startsOption needs a blank before the next option, so following - 1 is that blank
            // and is left out: "/f /q" splits into "/f" and "/q".
            end = following == std::wstring_view::npos ? text.size() : following - 1;
            next = following;
        }
        options.emplace_back(text.substr(start, end - start));
        start = next;
    }
    return options;
}

namespace {

std::wstring property(std::wstring_view assignment)
{
    return std::wstring(L"/v\"") + std::wstring(assignment) + L" \"";
}

}  // namespace

int convertFixed(const std::wstring& commandLine, std::wstring& output, std::size_t size)
{
    if (commandLine.empty()) {
        return 0;
    }
    // Too long a command line also gives 0, the same as an empty one.
    if (commandLine.size() >= kFixedCommandLineCapacity) {
        return 0;
    }
    std::wstring converted;
    for (const std::wstring& option : splitFixedOptions(commandLine)) {
        std::wstring installerOption;
        // Every piece, converted or not, is followed by a blank. property() ends its group with a
        // blank and a quote, so a converted group reads /v"FORCE=true " and matches kGroupEnd,
        // which mergePropertyGroups searches for.
        if (convertOption(option, installerOption, size) != 0) {
            converted += installerOption;
        } else {
            converted += option;
        }
        converted += kBlank;
    }
    if (converted.size() >= size) {
        return 0;
    }
    std::wstring merged;
    if (mergePropertyGroups(converted, merged, size) == 0) {
        return 0;
    }
    output = merged;
    return 1;
}

int convertOption(const std::wstring& option, std::wstring& output, std::size_t size)
{
    // The letter sits at 1 after a switch, else at 0; an empty option or a bare switch gives 0.
    std::size_t letter = !option.empty() && isSwitch(option[0]) ? 1 : 0;
    if (letter >= option.size()) {
        return 0;
    }
    std::wstring value;
    bool hasValue = optionValue(option, value) != 0;
    std::wstring converted;
    // Only the first letter is matched, so "/f" and "/force" convert alike; "/l=C:\x.log" becomes
    // /v"LOGFILE=C:\x.log ".
    switch (option[letter]) {
    case L'e':
        if (hasValue) {
            converted = L"/extract_all:" + value;
        }
        break;
    case L'f':
        converted = property(L"FORCE=true");
        break;
    case L'i':
        converted = property(L"FRESHINSTALL=true");
        break;
    case L'r':
        converted = property(L"FORCERESTART=true");
        break;
    case L'l':
        if (hasValue) {
            converted = property(L"LOGFILE=" + value);
        }
        break;
    case L'p':
        if (hasValue) {
            converted = property(L"PASSWORD=" + value);
        }
        break;
    default:
        // "drivers=" may appear anywhere from the letter on.
        if (option.find(L"drivers=", letter) != std::wstring::npos && hasValue) {
            converted = property(L"EXTRACTDRIVERS=" + value);
        }
        break;
    }
    // An unknown option, one missing its value, or one too long for `size` goes on as written.
    if (converted.empty() || converted.size() >= size) {
        return 0;
    }
    output = converted;
    return 1;
}

int optionValue(const std::wstring& option, std::wstring& value)
{
    std::size_t equals = option.find(L'=');
    if (equals == std::wstring::npos) {
        return 0;
    }
    // Only blanks after "=" still give 1 with an empty value, so "/l=" yields /v"LOGFILE= ".
    std::size_t start = option.find_first_not_of(L" \t", equals + 1);
    value = start == std::wstring::npos ? std::wstring() : option.substr(start);
    return 1;
}

int mergePropertyGroups(const std::wstring& text, std::wstring& output, std::size_t size)
{
    std::size_t group = nextGroupStart(text, 0);
    if (group == std::wstring::npos) {
        output = text;
        return 1;
    }
    std::wstring merged;
    std::wstring collected;
    std::size_t position = 0;
    while (group != std::wstring::npos) {
        std::size_t propertiesStart = group + kGroupStart.size();
        std::size_t groupEnd = text.find(kGroupEnd, propertiesStart);
        // A group without the blank before its closing quote has no end
        // that can be told from its content: it stays where it is, as
        // written, with everything after it.
        if (groupEnd == std::wstring::npos) {
            break;
        }
        // Each group's properties are collected without its last blank, and one blank separates
        // them.
        collected.append(text, propertiesStart, groupEnd - propertiesStart);
        collected += kBlank;
        if (collected.size() >= kCollectedPropertiesCapacity) {
            return 0;
        }
        // The text between the last stop and this group is kept in place, followed by a blank.
        if (group > position) {
            merged.append(text, position, group - position);
            merged += kBlank;
        }
        std::size_t closingQuote = groupEnd + 1;
        // Scanning resumes at the next option after the closing quote.
        std::size_t next = nextOptionStart(text, closingQuote + 1);
        position = next == std::wstring::npos ? text.size() : next;
        group = nextGroupStart(text, position);
    }
    // A tail of only one character, such as the final blank, is dropped.
    if (text.size() - position > 1) {
        merged.append(text, position, std::wstring::npos);
    }
    // Because collected ends in a blank, the merged group ends with blank and quote. Trace "/f
    // /q": converted is /v"FORCE=true " /q , the group ends at 13, the tail "/q " is kept, and the
    // result is "/q /v"FORCE=true "".
    if (collected.size() > 1) {
        merged += kGroupStart;
        merged += collected;
        merged += kDoubleQuote;
    }
    if (merged.size() >= size) {
        return 0;
    }
    output = merged;
    return 1;
}

int32_t mapFixedReturnCode(int32_t installerCode, bool* translated)
{
    int32_t code = installerCode;
    // Only 1603, 3010, 1633 and 1641 are remapped; any other code passes through unchanged and is
    // reported as not translated.
    switch (installerCode) {
    case 1603:
        code = 1;
        break;
    case 3010:
        code = 2;
        break;
    case 1633:
        code = 5;
        break;
    case 1641:
        code = 6;
        break;
    default:
        break;
    }
    if (translated != nullptr) {
        *translated = code != installerCode;
    }
    return code;
}

}  // namespace pakbin
