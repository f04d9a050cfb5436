// The fixed conversion of options and exit codes, used by a package that
// names its own installer command.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pakbin {

int convertFixed(const std::wstring& commandLine, std::wstring& output, std::size_t size);
int convertOption(const std::wstring& option, std::wstring& output, std::size_t size);
int optionValue(const std::wstring& option, std::wstring& value);
int mergePropertyGroups(const std::wstring& text, std::wstring& output, std::size_t size);
int32_t mapFixedReturnCode(int32_t installerCode);

}  // namespace pakbin
