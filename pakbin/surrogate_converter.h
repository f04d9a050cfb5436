// The fixed conversion of options and exit codes, used by a package that
// names its own installer command.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pakbin {

// Limits of the conversion's texts, terminator included.
inline constexpr std::size_t kFixedCommandLineCapacity = 1024;
inline constexpr std::size_t kCollectedPropertiesCapacity = 1024;

// The pass-through options as installer options, every installer property
// gathered into one /v"..." group at the end. 0 without a command line.
int convertFixed(const std::wstring& commandLine, std::wstring& output, std::size_t size);
// The options of a pass-through command line, as the conversion takes them
// one by one: from a "/" or "-" that begins the line or follows a blank up
// to the character before the next one, which is dropped; a /v"..." group
// through its second double quote, the one character after it dropped.
std::vector<std::wstring> splitFixedOptions(std::wstring_view text);
// 1 with the installer's form of one option; 0 when it goes on as written.
int convertOption(const std::wstring& option, std::wstring& output, std::size_t size);
// The text after the option's first "=", leading blanks and tabs skipped;
// 0 when there is no "=".
int optionValue(const std::wstring& option, std::wstring& value);
int mergePropertyGroups(const std::wstring& text, std::wstring& output, std::size_t size);
// The package's exit code for the installer's by the fixed table;
// `translated`, when given, tells whether the table names the code.
int32_t mapFixedReturnCode(int32_t installerCode, bool* translated = nullptr);

}  // namespace pakbin
