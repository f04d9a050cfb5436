// printf-style formatting of wide texts with the meanings the database's
// message formats were written for: %s takes a wide text (as in Windows's
// wide printf, unlike the C library's), %d, %u, %x and %X a 32-bit number,
// with an optional "0" flag and width ("[0x%02X] %s"), and %% a percent
// sign. Numbers are 32-bit as in the original: %X of -1 is FFFFFFFF and %d
// of 4294967295 is -1. A conversion without an argument left prints nothing.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace core {

class FormatArgument {
public:
    FormatArgument(std::wstring_view text) : text_(text), isText_(true) {}
    FormatArgument(const std::wstring& text) : text_(text), isText_(true) {}
    FormatArgument(const wchar_t* text) : text_(text), isText_(true) {}
    FormatArgument(int32_t number) : bits_(static_cast<uint32_t>(number)) {}
    FormatArgument(uint32_t number) : bits_(number) {}

    bool isText() const { return isText_; }
    std::wstring_view text() const { return text_; }
    uint32_t bits() const { return bits_; }

private:
    std::wstring_view text_;
    uint32_t bits_ = 0;
    bool isText_ = false;
};

std::wstring FormatText(std::wstring_view format, std::initializer_list<FormatArgument> arguments);

}  // namespace core
