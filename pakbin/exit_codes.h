// The launcher's exit codes, the exit step and the system restart.
#pragma once

#include <cstdint>
#include <string>

namespace pakbin {

inline constexpr int32_t kRestartCode = 6;
inline constexpr unsigned kRestartTimeoutSeconds = 30;

// The message that names an exit code in the logs.
uint32_t exitCodeMessage(int32_t code);

bool isRestartCode(int32_t code);

// Writes the exit-code message to the logs, restarts the system for code 6
// when the exit-code translation asked for it (RunState::restartRequested)
// and ends the process with the code. An untranslated 6 is logged as an
// unknown code and restarts nothing.
[[noreturn]] void finishAndExit(int32_t code);

int restartSystem(bool force, bool reboot, const std::wstring& message, unsigned timeoutSeconds);

}  // namespace pakbin
