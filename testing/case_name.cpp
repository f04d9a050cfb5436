#include "testing/case_name.h"

#include <cctype>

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
        name += wordStarts ? static_cast<char>(std::toupper(byte)) : ch;
        wordStarts = false;
    }
    return name;
}

std::string caseName(std::string_view what, long long number)
{
    std::string digits = std::to_string(number);
    if (number < 0) {
        digits.replace(0, 1, "Minus");
    }
    return caseName(what) + digits;
}

}  // namespace test_support
