/*
 * Finds the values of password options in command lines, keeps every distinct one it has seen in a
 * process-wide list sorted longest first, and replaces them with kPasswordMask in texts about to
 * be logged. maskPasswords first adds the text's own passwords to that list. It then masks option
 * values by their positions, working from the back, and finally masks each remembered password
 * where it stands alone. maskPasswordsAnywhere adds one more pass that masks remembered passwords
 * wherever they appear. cutOutsidePasswords uses the same list to choose split points, so it only
 * knows passwords remembered before it is called.
 */
#include "pakbin/password_masking.h"

#include <algorithm>

namespace pakbin {

namespace {

// A half-open range [begin, end) of one password value inside the scanned text.
struct PasswordSpan {
    std::size_t begin = 0;  // the first character after "="
    std::size_t end = 0;    // one past the value
};

bool isBlank(wchar_t c)
{
    return c == L' ' || c == L'\t';
}

bool isSwitch(wchar_t c)
{
    return c == L'/' || c == L'-';
}

// A switch counts only at the start or right after a blank or a double quote, so the "-" inside a
// value such as "a-b" never starts an option.
bool startsOption(const std::wstring& text, std::size_t i)
{
    return isSwitch(text[i]) && (i == 0 || isBlank(text[i - 1]) || text[i - 1] == L'"');
}

// Where the option that starts at `start` ends: before the blank that is
// followed by the next option's switch, or at the end of the text.
std::size_t optionEnd(const std::wstring& text, std::size_t start)
{
    // The scan starts one past the switch so the switch itself is not seen, and stops at size - 1
    // so that text[i + 1] stays in range. For example, in "/p=x /q" a start of 0 gives an end of
    // 4, the blank before "/q".
    for (std::size_t i = start + 1; i + 1 < text.size(); ++i) {
        if (isBlank(text[i]) && isSwitch(text[i + 1])) {
            return i;
        }
    }
    return text.size();
}

std::vector<PasswordSpan> passwordSpans(const std::wstring& text)
{
    std::vector<PasswordSpan> spans;
    // Because of i + 1 < size, text[i + 1] is always valid, and a lone switch as the very last
    // character is never examined.
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (!startsOption(text, i) || text[i + 1] != L'p') {
            continue;
        }
        const std::size_t end = optionEnd(text, i);
        // The "=" must lie inside this option. In "/p /x=1" the "=" at index 5 is past the end at
        // 2, so no span results.
        const std::size_t equals = text.find(L'=', i);
        if (equals == std::wstring::npos || equals >= end) {
            continue;
        }
        PasswordSpan span{equals + 1, end};
        // A value made only of blanks, or "/p=" at the end of the text, leaves an empty span; the
        // span is still kept, and rememberPasswords drops empty values.
        while (span.begin < span.end && isBlank(text[span.begin])) {
            ++span.begin;
        }
        // An option written in quotes as a whole ends with its closing quote.
        if (i > 0 && text[i - 1] == L'"' && span.end > span.begin && text[span.end - 1] == L'"') {
            // For "\"/p=abc\"" the span is first 4 to 8 and shrinks to 4 to 7, so the value is
            // abc.
            --span.end;
        }
        spans.push_back(span);
        // Scanning resumes at the option's end once the loop's increment runs. Since end is at
        // least i + 1, the scan always moves forward, and nothing inside this value is read as
        // another option.
        i = end - 1;
    }
    return spans;
}

// A function-local static, built on first use and shared by every function here.
std::vector<std::wstring>& remembered()
{
    static std::vector<std::wstring> passwords;
    return passwords;
}

bool boundedOnLeft(const std::wstring& text, std::size_t at)
{
    if (at == 0) {
        return true;
    }
    const wchar_t c = text[at - 1];
    return isBlank(c) || c == L'=' || c == L':' || c == L'"';
}

bool boundedOnRight(const std::wstring& text, std::size_t end)
{
    return end == text.size() || isBlank(text[end]) || text[end] == L'"';
}

// After a masked match, the search resumes past the inserted mask, so the mask's own characters
// are never searched. A match that is not bounded moves on by one character only, so overlapping
// candidates are still tried.
void maskRemembered(std::wstring& text, const std::wstring& password)
{
    std::size_t at = 0;
    while ((at = text.find(password, at)) != std::wstring::npos) {
        if (boundedOnLeft(text, at) && boundedOnRight(text, at + password.size())) {
            text.replace(at, password.size(), kPasswordMask);
            at += std::char_traits<wchar_t>::length(kPasswordMask);
        } else {
            at += 1;
        }
    }
}

}  // namespace

std::vector<std::wstring> findPasswords(const std::wstring& commandLine)
{
    std::vector<std::wstring> passwords;
    for (const PasswordSpan& span : passwordSpans(commandLine)) {
        passwords.push_back(commandLine.substr(span.begin, span.end - span.begin));
    }
    return passwords;
}

void rememberPasswords(const std::wstring& commandLine)
{
    std::vector<std::wstring>& known = remembered();
    for (std::wstring& password : findPasswords(commandLine)) {
        // Empty values and values already known are skipped, so the list holds no duplicates.
        if (!password.empty() && std::find(known.begin(), known.end(), password) == known.end()) {
            known.push_back(std::move(password));
        }
    }
    // Longer ones first, so that a password that holds a shorter one is
    // masked whole.
    std::sort(known.begin(), known.end(),
              [](const std::wstring& a, const std::wstring& b) { return a.size() > b.size(); });
}

std::wstring maskPasswords(const std::wstring& text)
{
    // Remembering comes first, so the remembered pass below also catches this text's own passwords
    // wherever else they appear in it.
    rememberPasswords(text);
    std::wstring masked = text;
    // Spans are found again on the copy; since it equals the text, the positions match.
    std::vector<PasswordSpan> spans = passwordSpans(masked);
    // From the back, so that the earlier spans keep their places.
    for (auto span = spans.rbegin(); span != spans.rend(); ++span) {
        masked.replace(span->begin, span->end - span->begin, kPasswordMask);
    }
    for (const std::wstring& password : remembered()) {
        maskRemembered(masked, password);
    }
    return masked;
}

// This pass has no boundary tests, so a remembered "abc" turns "xabcy" into "x********y".
std::wstring maskPasswordsAnywhere(const std::wstring& text)
{
    std::wstring masked = maskPasswords(text);
    const std::size_t maskLength = std::char_traits<wchar_t>::length(kPasswordMask);
    for (const std::wstring& password : remembered()) {
        std::size_t at = 0;
        while ((at = masked.find(password, at)) != std::wstring::npos) {
            masked.replace(at, password.size(), kPasswordMask);
            at += maskLength;
        }
    }
    return masked;
}

std::size_t longestRememberedPassword()
{
    // Kept longest first.
    return remembered().empty() ? 0 : remembered().front().size();
}

// The search starts at cut - size + 1, so any match it finds before cut ends at or after cut and
// therefore crosses it. Example: text "ab secret cd", password "secret", limit 5. The search from
// 0 finds it at 3, so the cut moves to 3; the next pass finds nothing before 3, and 3 is returned.
// A match at position 0 never moves the cut.
std::size_t cutOutsidePasswords(const std::wstring& text, std::size_t limit)
{
    std::size_t cut = std::min(limit, text.size());
    // Moving the cut back may make it split another password: look again
    // until it splits none.
    for (bool moved = true; moved;) {
        moved = false;
        for (const std::wstring& password : remembered()) {
            const std::size_t from = cut >= password.size() ? cut - password.size() + 1 : 0;
            const std::size_t at = text.find(password, from);
            if (at != std::wstring::npos && at > 0 && at < cut) {
                cut = at;
                moved = true;
            }
        }
    }
    return cut;
}

// Later masking then knows only passwords seen after this call.
void forgetPasswords()
{
    remembered().clear();
}

}  // namespace pakbin
