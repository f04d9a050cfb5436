/*
 * Formats wide texts printf-style as core/text_format.h describes. FormatText scans the format
 * once, copying plain characters and taking the next argument for each conversion. Each field is
 * produced by numberText or, for %s, from the argument's text, and is then padded out to its
 * width.
 */
#include "core/text_format.h"

namespace core {

namespace {

// A text argument is printed as its text under any conversion. Any letter other than d or u prints
// lowercase hex; X prints uppercase.
std::wstring numberText(const FormatArgument& argument, wchar_t conversion)
{
    if (argument.isText()) {
        return std::wstring(argument.text());
    }
    const uint32_t bits = argument.bits();
    if (conversion == L'd') {
        const auto value = static_cast<int32_t>(bits);
        // The magnitude is taken in unsigned long long, so -2147483648 becomes 2147483648 with no
        // signed overflow.
        const std::wstring digits = std::to_wstring(value < 0 ? 0ull - value : 0ull + value);
        return value < 0 ? L"-" + digits : digits;
    }
    if (conversion == L'u') {
        return std::to_wstring(bits);
    }
    const wchar_t* digits = conversion == L'X' ? L"0123456789ABCDEF" : L"0123456789abcdef";
    std::wstring text;
    uint32_t rest = bits;
    // The do-while makes 0 print as "0". For example, 255 under %X builds "F" and then "FF".
    do {
        text.insert(text.begin(), digits[rest % 16]);
        rest /= 16;
    } while (rest != 0);
    return text;
}

}  // namespace

std::wstring FormatText(std::wstring_view format, std::initializer_list<FormatArgument> arguments)
{
    std::wstring out;
    const FormatArgument* next = arguments.begin();
    size_t at = 0;
    while (at < format.size()) {
        const wchar_t ch = format[at++];
        // A '%' as the last character is copied as it is.
        if (ch != L'%' || at == format.size()) {
            out += ch;
            continue;
        }
        if (format[at] == L'%') {
            out += L'%';
            ++at;
            continue;
        }
        // The '0' flag is read again as the first width digit, where it adds nothing.
        const bool zeroPad = format[at] == L'0';
        size_t width = 0;
        while (at < format.size() && format[at] >= L'0' && format[at] <= L'9') {
            width = width * 10 + static_cast<size_t>(format[at] - L'0');
            ++at;
        }
        // A format that ends inside a conversion drops that conversion.
        if (at == format.size()) {
            break;
        }
        const wchar_t conversion = format[at++];
        if (next == arguments.end()) {
            continue;
        }
        // %s of a number prints empty text.
        std::wstring field = conversion == L's' ? std::wstring(next->isText() ? next->text() : L"")
                                                : numberText(*next, conversion);
        ++next;
        if (field.size() < width) {
            const bool negative = !field.empty() && field.front() == L'-';
            const size_t fill = width - field.size();
            if (zeroPad && conversion != L's') {
                // Zero padding goes after a minus sign, so %05d of -42 gives "-0042". A field
                // longer than its width is never cut.
                field.insert(negative ? 1 : 0, fill, L'0');
            } else {
                field.insert(0, fill, L' ');
            }
        }
        out += field;
    }
    return out;
}

}  // namespace core
