// The system's text for an error number.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// The C library's text for the error number; nothing when the system has
// no text for the number. Leaves lastError() as it is, so that a caller
// may still report the number after fetching its text.
std::optional<std::wstring> systemErrorText(uint32_t code);

}  // namespace platform
