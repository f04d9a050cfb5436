#include "pakbin/installer_launch.h"

#include "pakbin/error_box.h"
#include "pakbin/event_report.h"
#include "pakbin/exit_codes.h"
#include "pakbin/log_files.h"
#include "pakbin/manifest_mapper.h"
#include "pakbin/message_text.h"
#include "pakbin/password_masking.h"
#include "pakbin/run_state.h"
#include "pakbin/surrogate_converter.h"
#include "platform/last_error.h"
#include "platform/process.h"

namespace pakbin {

namespace {

// The installer's start and end are recorded as information in the event
// log as well as in the logs.
void announce(uint32_t id, std::initializer_list<std::wstring> inserts)
{
    std::wstring text = messageText(id, inserts);
    reportEvent(text, kEventInformation);
    writeToLogs(text);
}

int32_t translateExitCode(int32_t installerCode)
{
    RunState& state = runState();
    bool translated = false;
    const int32_t code = state.mappingMode && state.theMapper
                             ? state.theMapper->mapReturnCode(installerCode, &translated)
                             : mapFixedReturnCode(installerCode, &translated);
    state.restartRequested = translated && isRestartCode(code);
    if (isRestartCode(code) && !translated) {
        logMessage(msg::kUntranslatedRestartCode, {std::to_wstring(code)});
    }
    return code;
}

}  // namespace

int launchInstaller(const std::wstring* executablePath, bool show, const std::wstring* arguments,
                    const std::wstring* currentFolder, const std::wstring* installerLogPath,
                    int32_t* exitCode, std::optional<uint32_t> timeLimitMs)
{
    if (exitCode == nullptr) {
        return 0;
    }
    *exitCode = 1;
    if (executablePath == nullptr || arguments == nullptr || currentFolder == nullptr ||
        installerLogPath == nullptr) {
        return 0;
    }

    platform::ProcessRequest request;
    request.commandLine = *executablePath + L' ' + *arguments;
    if (request.commandLine.size() >= kInstallerCommandLineCapacity) {
        return 0;
    }
    request.currentFolder = *currentFolder;
    request.show = show;
    request.timeLimitMs = timeLimitMs;
    // The installer runs as root on the launcher's behalf: when the
    // launcher is asked to end, so is the installer, and the launcher
    // waits for its end and reports it as any other.
    request.passStopRequests = true;

    announce(msg::kLaunching, {maskPasswords(*executablePath), maskPasswords(*arguments)});
    std::optional<std::wstring> time = timestamp();
    if (!time) {
        return 0;
    }
    announce(msg::kLoggingStarted, {*time});

    std::optional<platform::ProcessEnd> end = platform::processRunner().run(request);
    if (!end) {
        showErrorBox(show, platform::lastError());
        return 0;
    }
    // Windows hands exit codes out as 32-bit unsigned numbers; the package
    // reads them as signed.
    *exitCode = end->exitCode ? static_cast<int32_t>(*end->exitCode) : 1;

    copyInstallerLog(*installerLogPath);

    const std::wstring codeText = std::to_wstring(*exitCode);
    if (codeText.size() > kExitCodeTextLimit) {
        return 0;
    }
    announce(msg::kUpdateComplete, {codeText});
    *exitCode = translateExitCode(*exitCode);
    return 1;
}

}  // namespace pakbin
