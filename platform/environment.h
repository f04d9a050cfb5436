// Process environment and current folder.
#pragma once

#include <optional>
#include <string>

namespace platform {

// The value of a variable; nothing when it is unset.
std::optional<std::wstring> getEnvironmentVariable(const std::wstring& name);

// Sets a variable for this process and the processes it starts.
bool setEnvironmentVariable(const std::wstring& name, const std::wstring& value);

// The process's current folder; nothing when it cannot be read.
std::optional<std::wstring> currentDirectory();

}  // namespace platform
