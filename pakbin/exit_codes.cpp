#include "pakbin/exit_codes.h"

#include <cstdlib>
#include <string>

#include "pakbin/log_files.h"
#include "pakbin/message_text.h"
#include "pakbin/run_state.h"
#include "platform/restart.h"

namespace pakbin {

uint32_t exitCodeMessage(int32_t code)
{
    // Compared as unsigned, so every negative code takes the last row.
    switch (static_cast<uint32_t>(code)) {
    case 0:
        return msg::kExitSuccess;
    case 1:
        return msg::kExitFailure;
    case 2:
        return msg::kExitRebootRequired;
    case 3:
        return msg::kExitOptionalPrerequisite;
    case 4:
        return msg::kExitRequiredPrerequisite;
    case 5:
        return msg::kExitNotApplicable;
    case 6:
        return msg::kExitRestarting;
    default:
        return msg::kExitUnknown;
    }
}

bool isRestartCode(int32_t code)
{
    return code == kRestartCode;
}

void finishAndExit(int32_t code)
{
    // A restart code that nobody asked for is an installer's own code: it
    // is told as such, and the machine keeps running.
    const bool restart = isRestartCode(code) && runState().restartRequested;
    uint32_t id = isRestartCode(code) && !restart ? msg::kExitUnknown : exitCodeMessage(code);
    std::wstring text =
        id == msg::kExitUnknown ? messageText(id, {std::to_wstring(code)}) : messageText(id);
    writeToLogs(text);
    if (restart) {
        restartSystem(true, true, L"", kRestartTimeoutSeconds);
    }
    std::exit(code);
}

int restartSystem(bool force, bool reboot, const std::wstring& message, unsigned timeoutSeconds)
{
    platform::RestartRequest request;
    request.force = force;
    request.reboot = reboot;
    request.message = message;
    request.timeoutSeconds = timeoutSeconds;
    return platform::systemRestarter().requestRestart(request) ? 1 : 0;
}

}  // namespace pakbin
