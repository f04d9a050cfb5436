/*
 * Converts wide text, one code point per wchar_t, to and from UTF-8 and little- or big-endian
 * UTF-16 bytes. Encoding replaces any wchar_t that is not a scalar value with U+FFFD. UTF-8 is
 * read through decodeOne, which accepts only well-formed sequences. fromUtf8 replaces each byte
 * that starts no such sequence, while isUtf8Text rejects the input outright. fromUtf8Strictly runs
 * that check before decoding. UTF-16 decoding joins surrogate pairs and keeps lone surrogates
 * unchanged.
 */
#include "platform/text_encoding.h"

#include <cstdint>
#include <utility>

namespace platform {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool isScalarValue(uint32_t c)
{
    // Surrogates 0xD800 to 0xDFFF are excluded, since they are valid only as UTF-16 pairs.
    return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

// wchar_t is 32 bits here, but it is signed: go through uint32_t so that a
// negative value counts as out of range instead of wrapping into a surrogate.
uint32_t scalarOrReplacement(wchar_t ch)
{
    const uint32_t c = static_cast<uint32_t>(ch);
    return isScalarValue(c) ? c : kReplacement;
}

// Expects a scalar value; the byte count follows from its size. For example, U+00E9 is below
// 0x800, so it becomes 0xC3 0xA9.
void appendUtf8(std::string& out, uint32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Low byte first, so the output is little-endian: 0xD83D is written as 0x3D, then 0xD8.
void appendUtf16Unit(std::string& out, uint32_t unit)
{
    out += static_cast<char>(unit & 0xFF);
    out += static_cast<char>(unit >> 8);
}

// Length of the well-formed sequence at the start of bytes and its value,
// or 0 when the first byte does not begin one. The ranges of the second
// byte rule out overlong forms, surrogates and values above U+10FFFF.
size_t decodeOne(std::string_view bytes, uint32_t& value)
{
    // Read as unsigned char so that comparisons with 0x80 and up hold even where char is signed;
    // callers must pass non-empty bytes.
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) {
        value = lead;
        return 1;
    }
    size_t length = 0;
    // Bounds for each continuation byte; only the second byte's bounds are narrowed below.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // 0xC0 and 0xC1 are excluded because they can only begin overlong forms of values below 0x80.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        // After E0, a second byte below A0 would give a value under 0x800; after ED, one above 9F
        // would give a surrogate.
        if (lead == 0xE0) {
            low = 0xA0;
        }
        if (lead == 0xED) {
            high = 0x9F;
        }
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        // F0 needs a second byte of 90 or more to reach 0x10000; F4 stops at 8F to stay at or
        // below 0x10FFFF.
        if (lead == 0xF0) {
            low = 0x90;
        }
        if (lead == 0xF4) {
            high = 0x8F;
        }
    } else {
        return 0;
    }
    // A sequence cut off by the end of the input counts as ill-formed.
    if (bytes.size() < length) {
        return 0;
    }
    for (size_t i = 1; i < length; ++i) {
        const unsigned char next = byte(i);
        const unsigned char lo = i == 1 ? low : 0x80;
        const unsigned char hi = i == 1 ? high : 0xBF;
        if (next < lo || next > hi) {
            return 0;
        }
        // For E2 82 AC the value goes 0x2, then 0x82, then 0x20AC.
        value = (value << 6) | (next & 0x3F);
    }
    return length;
}

}  // namespace

std::string toUtf8(std::wstring_view text)
{
    std::string out;
    // Every wchar_t yields at least one byte.
    out.reserve(text.size());
    for (wchar_t ch : text) {
        appendUtf8(out, scalarOrReplacement(ch));
    }
    return out;
}

std::wstring fromUtf8(std::string_view bytes)
{
    std::wstring out;
    // Every wchar_t consumes at least one byte, so this is an upper bound.
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        uint32_t value = 0;
        size_t length = decodeOne(bytes, value);
        if (length == 0) {
            // Only the lead byte is given up; whatever follows is read
            // afresh, so every bad byte yields exactly one replacement.
            value = kReplacement;
            length = 1;
        }
        out += static_cast<wchar_t>(value);
        bytes.remove_prefix(length);
    }
    return out;
}

bool isUtf8Text(std::string_view bytes)
{
    while (!bytes.empty()) {
        uint32_t value = 0;
        const size_t length = decodeOne(bytes, value);
        if (length == 0) {
            return false;
        }
        bytes.remove_prefix(length);
    }
    return true;
}

// On failure, text is left as it was.
bool fromUtf8Strictly(std::string_view bytes, std::wstring& text)
{
    if (!isUtf8Text(bytes)) {
        return false;
    }
    text = fromUtf8(bytes);
    return true;
}

std::wstring fromUtf16(std::string_view bytes, bool bigEndian)
{
    std::wstring text;
    // An odd trailing byte is ignored.
    const size_t units = bytes.size() / 2;
    text.reserve(units);
    auto unitAt = [&](size_t i) -> uint32_t {
        const auto first = static_cast<unsigned char>(bytes[2 * i]);
        const auto second = static_cast<unsigned char>(bytes[2 * i + 1]);
        return bigEndian ? (first << 8 | second) : (second << 8 | first);
    };
    for (size_t i = 0; i < units; ++i) {
        const uint32_t unit = unitAt(i);
        // A high surrogate followed by a low one becomes one code point; any other surrogate is
        // kept as a unit of its own.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units) {
            const uint32_t next = unitAt(i + 1);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                // For example, D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
                text += static_cast<wchar_t>(0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
                ++i;
                continue;
            }
        }
        text += static_cast<wchar_t>(unit);
    }
    return text;
}

std::string toUtf16Le(std::wstring_view text)
{
    std::string out;
    out.reserve(text.size() * 2);
    for (wchar_t ch : text) {
        const uint32_t c = scalarOrReplacement(ch);
        if (c < 0x10000) {
            appendUtf16Unit(out, c);
        } else {
            // For example, 0x1F600 gives offset 0xF600, which splits into D83D and DE00.
            const uint32_t offset = c - 0x10000;
            appendUtf16Unit(out, 0xD800 | (offset >> 10));
            appendUtf16Unit(out, 0xDC00 | (offset & 0x3FF));
        }
    }
    return out;
}

}  // namespace platform
