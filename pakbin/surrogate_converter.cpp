#include "pakbin/surrogate_converter.h"

namespace pakbin {

int convertFixed(const std::wstring&, std::wstring&, std::size_t) { return 0; }
int convertOption(const std::wstring&, std::wstring&, std::size_t) { return 0; }
int optionValue(const std::wstring&, std::wstring&) { return 0; }
int mergePropertyGroups(const std::wstring& text, std::wstring& output, std::size_t)
{
    output = text;
    return 1;
}
int32_t mapFixedReturnCode(int32_t installerCode) { return installerCode; }

}  // namespace pakbin
