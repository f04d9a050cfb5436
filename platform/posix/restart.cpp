#include "platform/restart.h"

#include <cerrno>
#include <string>
#include <vector>

#include "platform/last_error.h"
#include "platform/process.h"

namespace platform {

namespace {

constexpr const wchar_t* kShutdownProgram = L"shutdown";
constexpr unsigned kSecondsPerMinute = 60;

bool fail(int reason)
{
    setLastError(static_cast<uint32_t>(reason));
    return false;
}

std::vector<std::wstring> shutdownArguments(const RestartRequest& request)
{
    std::vector<std::wstring> arguments{kShutdownProgram, request.reboot ? L"-r" : L"-h"};
    if (request.timeoutSeconds == 0) {
        arguments.push_back(L"now");
    } else {
        const unsigned minutes = request.timeoutSeconds / kSecondsPerMinute +
                                 (request.timeoutSeconds % kSecondsPerMinute != 0 ? 1 : 0);
        arguments.push_back(L"+" + std::to_wstring(minutes));
    }
    if (!request.message.empty()) {
        arguments.push_back(request.message);
    }
    return arguments;
}

// There is nothing to ask of programs before the shutdown: the system's
// shutdown ends every process the same way, so "force" changes nothing.
class ShutdownCommandRestarter final : public SystemRestarter {
public:
    bool requestRestart(const RestartRequest& request) override
    {
        // shutdown only schedules the restart and returns at once.
        const std::optional<ProcessEnd> end =
            startAndWait(shutdownArguments(request), L"", std::nullopt);
        if (!end) {
            return false;
        }
        // shutdown says why only on its standard error; refusing is what it
        // does to a user without the right, so that is the reason we give.
        if (!end->exitCode || *end->exitCode != 0) {
            return fail(EPERM);
        }
        return true;
    }
};

SystemRestarter* gInstalledRestarter = nullptr;

}  // namespace

SystemRestarter& systemRestarter()
{
    static ShutdownCommandRestarter shutdownCommand;
    return gInstalledRestarter != nullptr ? *gInstalledRestarter : shutdownCommand;
}

SystemRestarter* setSystemRestarter(SystemRestarter* restarter)
{
    SystemRestarter* previous = gInstalledRestarter;
    gInstalledRestarter = restarter;
    return previous;
}

}  // namespace platform
