#include "pakbin/update_run.h"

#include <optional>
#include <string>

#include "pakbin/error_box.h"
#include "pakbin/event_report.h"
#include "pakbin/exit_codes.h"
#include "pakbin/folder_utilities.h"
#include "pakbin/installer_launch.h"
#include "pakbin/log_files.h"
#include "pakbin/manifest_mapper.h"
#include "pakbin/message_text.h"
#include "pakbin/package_check.h"
#include "pakbin/password_masking.h"
#include "pakbin/payload_extraction.h"
#include "pakbin/run_state.h"
#include "pakbin/string_utilities.h"
#include "pakbin/surrogate_converter.h"
#include "pakbin/temp_ext_folder.h"
#include "pakbin/unzip_library.h"
#include "platform/dialogs.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/last_error.h"
#include "platform/module.h"
#include "platform/text_encoding.h"
#include "platform/window_state.h"

namespace pakbin {

namespace {

constexpr int32_t kRunFailed = 1;
constexpr std::size_t kHeaderPathCapacity = 1024;
constexpr std::size_t kRunHeaderCapacity = 1024;
constexpr std::size_t kExecutablePathCapacity = 1024;
constexpr std::size_t kNarrowFolderCapacity = 260;
constexpr std::size_t kExecutableTextCapacity = 1024;
constexpr std::size_t kPathValueCapacity = 1024;

constexpr const wchar_t* kPathVariable = L"PATH";
constexpr wchar_t kPathListSeparator = L':';
constexpr const wchar_t* kInstallerLogOption = L" /l=";
// The Windows Installer is started by its name, found where the system
// keeps it, not from the payload.
constexpr const wchar_t* kWindowsInstallerName = L"msiexec";

bool writeRunHeader()
{
    std::optional<std::wstring> time = timestamp();
    if (!time) {
        return false;
    }
    std::optional<std::wstring> modulePath = platform::ownModulePath();
    if (!modulePath || modulePath->size() >= kHeaderPathCapacity) {
        return false;
    }
    const std::wstring command = *modulePath + L' ' + runState().optionText;
    // A header that does not fit is left out; the run goes on.
    if (command.size() < kRunHeaderCapacity) {
        logMessage(msg::kRunHeader, {maskPasswords(command), *time});
    }
    return true;
}

// False when the payload did not unpack: the installer never runs from a
// damaged or half-written folder, which goes again at once (a full disk
// stays full otherwise). A warning (members refused as unsafe, skipped
// encrypted ones) lets the run go on, as the installer may not need them.
bool unpackPayload(const std::wstring& folder, platform::WindowHandle window, bool interactive)
{
    int code = unzip_code::kOk;
    if (extractPackage(window, folder, runState().silentMode, &code) == 1) {
        return true;
    }
    showErrorBox(interactive, platform::lastError());
    logMessage(msg::kPackageExtractError);
    if (code == unzip_code::kWarning) {
        return true;
    }
    removeTempExtFolder(folder);
    logMessage(msg::kDeletingTempFolder);
    return false;
}

bool checkPackageFile(const std::wstring& modulePath, platform::WindowHandle window,
                      bool interactive)
{
    if (!platform::canOpenForReading(modulePath)) {
        showErrorBox(interactive, platform::lastError());
        return false;
    }
    const RunState& state = runState();
    if (state.noCheck) {
        logMessage(msg::kBypassingAuthentication);
        return true;
    }
    return checkPackage(window, state.silentMode) != 0;
}

// The installer log option goes last, after the user's own options: the
// conversion turns it into the installer's own log option.
bool addInstallerLogOption(const std::wstring& folder, std::wstring& logPath)
{
    std::wstring& optionText = runState().optionText;
    std::optional<std::wstring> path = platform::createUniqueTempFile(folder, kTempNamePrefix);
    if (!path) {
        return false;
    }
    const std::wstring withOption = optionText + kInstallerLogOption + *path;
    if (withOption.size() >= kOptionTextCapacity) {
        return false;
    }
    optionText = withOption;
    logPath = *path;
    return true;
}

bool makeMapper(const std::wstring& folder)
{
    const std::string narrowFolder = platform::toUtf8(folder);
    if (narrowFolder.size() >= kNarrowFolderCapacity) {
        return false;
    }
    runState().theMapper =
        std::make_unique<ManifestMapper>(narrowFolder + "/ZOP.xml", narrowFolder + "/KIV.xml");
    return true;
}

bool readInstallerExecutable()
{
    std::string executable;
    if (runState().theMapper->readExecutable(executable, kExecutableTextCapacity) == 0) {
        return false;
    }
    std::wstring wide = platform::fromUtf8(executable);
    if (wide.size() >= kInstallerExeCapacity) {
        return false;
    }
    runState().installerExe = wide;
    return true;
}

[[noreturn]] void failConversion(bool alsoToLogs)
{
    const std::wstring text =
        messageText(msg::kConversionError, {maskPasswords(runState().optionText)});
    reportEvent(text, kEventError);
    if (alsoToLogs) {
        writeToLogs(text);
    }
    finishAndExit(1);
}

// False when the run ends with 1; a conversion that fails ends the whole
// process from here, leaving the temporary folder in place.
bool convertOptions(const std::wstring& folder)
{
    RunState& state = runState();
    if (state.noConvert) {
        state.convertedText = state.optionText;
        if (state.mappingMode) {
            return makeMapper(folder) && readInstallerExecutable();
        }
        return true;
    }
    if (state.mappingMode) {
        if (!makeMapper(folder)) {
            return false;
        }
        std::wstring converted;
        if (state.theMapper->convertThroughManifests(state.optionText, converted) == 0) {
            failConversion(true);
        }
        state.convertedText = converted;
        return true;
    }
    std::wstring converted;
    if (convertFixed(state.optionText, converted, kConvertedTextCapacity) == 0) {
        failConversion(false);
    }
    state.convertedText = converted;
    return true;
}

bool buildExecutablePath(const std::wstring& folder, std::wstring& executablePath)
{
    const std::wstring command = skipLeadingBlanks(runState().installerExe);
    std::wstring path = command.find(kWindowsInstallerName) != std::wstring::npos
                            ? command
                            : folder + kPathSeparator + command;
    if (path.size() >= kExecutablePathCapacity) {
        return false;
    }
    executablePath = path;
    return true;
}

// The installer finds the payload's own programs first on PATH.
bool putFolderOnPath(const std::wstring& folder, std::wstring& savedPath, bool interactive)
{
    std::optional<std::wstring> path = platform::getEnvironmentVariable(kPathVariable);
    if (!path || path->empty() || path->size() >= kPathValueCapacity) {
        return false;
    }
    const std::wstring newPath = folder + kPathListSeparator + *path;
    if (newPath.size() >= kPathValueCapacity) {
        return false;
    }
    if (!platform::setEnvironmentVariable(kPathVariable, newPath)) {
        showErrorBox(interactive, platform::lastError());
        logMessage(msg::kSetPathFailed);
        return false;
    }
    savedPath = *path;
    return true;
}

int32_t launch(const std::wstring& executablePath, const std::wstring& folder,
               const std::wstring& logPath, platform::WindowHandle window, bool interactive)
{
    const std::wstring& arguments = runState().optionText;
    int32_t exitCode = 1;
    if (interactive) {
        platform::hideWindow(window);
        // The display went with whoever pressed Install: the installer is
        // not started for nobody, and the run ends as after a failure.
        if (platform::displayLost()) {
            return kRunFailed;
        }
        launchInstaller(&executablePath, true, &arguments, &folder, &logPath, &exitCode,
                        std::nullopt);
        platform::restoreWindow(window);
    } else {
        launchInstaller(&executablePath, false, &arguments, &folder, &logPath, &exitCode,
                        std::nullopt);
    }
    return exitCode;
}

}  // namespace

int32_t runUpdate(platform::WindowHandle window, bool interactive)
{
    RunState& state = runState();
    // Whatever form a password takes later (an installer property, a
    // mapped option), the logs show it masked.
    rememberPasswords(state.optionText);

    if (interactive && !writeRunHeader()) {
        return kRunFailed;
    }
    std::optional<std::wstring> modulePath = platform::ownModulePath();
    if (!modulePath || modulePath->size() >= kModulePathCapacity) {
        return kRunFailed;
    }
    if (!checkPackageFile(*modulePath, window, interactive)) {
        return kRunFailed;
    }

    std::wstring folder;
    if (createTempExtFolder(tempBaseFolder(), folder, interactive) == 0) {
        return kRunFailed;
    }
    if (!unpackPayload(folder, window, interactive)) {
        return kRunFailed;
    }

    std::wstring installerLogPath;
    if (!addInstallerLogOption(folder, installerLogPath)) {
        return kRunFailed;
    }
    if (!convertOptions(folder)) {
        return kRunFailed;
    }
    std::wstring executablePath;
    if (!buildExecutablePath(folder, executablePath)) {
        return kRunFailed;
    }
    std::wstring savedPath;
    if (!putFolderOnPath(folder, savedPath, interactive)) {
        return kRunFailed;
    }
    state.optionText = state.convertedText;

    const int32_t exitCode = launch(executablePath, folder, installerLogPath, window, interactive);

    if (!platform::setEnvironmentVariable(kPathVariable, savedPath)) {
        showErrorBox(interactive, platform::lastError());
        logMessage(msg::kRestorePathFailed);
        return kRunFailed;
    }
    removeTempExtFolder(folder);
    logMessage(msg::kDeletingTempFolder);
    return exitCode;
}

}  // namespace pakbin
