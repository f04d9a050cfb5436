#include "pakbin/launcher_main.h"

#include <cstdio>

#include "pakbin/command_line.h"
#include "pakbin/exit_codes.h"
#include "pakbin/folder_utilities.h"
#include "pakbin/launcher_resources.h"
#include "pakbin/log_files.h"
#include "pakbin/main_dialog.h"
#include "pakbin/manifest_mapper.h"
#include "pakbin/message_text.h"
#include "pakbin/payload_extraction.h"
#include "pakbin/run_state.h"
#include "pakbin/string_utilities.h"
#include "pakbin/update_run.h"
#include "platform/message_box.h"
#include "platform/stop_request.h"

namespace pakbin {

namespace {

// The extraction folder is handed on in a path-sized text.
constexpr std::size_t kExtractPathCapacity = kMaxPath;

void readSurrogate(RunState& state)
{
    std::optional<std::string> surrogate = readRcdataText(rcdata::kSurrogate);
    if (!surrogate || surrogate->empty()) {
        state.mappingMode = true;
        return;
    }
    state.mappingMode = false;
    // A command that does not fit is not cut short into another command:
    // the installer text stays empty and the launch fails.
    std::wstring command;
    if (narrowToWide(*surrogate, command, kInstallerExeCapacity) >= 0) {
        state.installerExe = command;
    }
}

[[noreturn]] void runSilentExtraction(const RunState& state)
{
    const std::wstring& folder = state.extractFolder;
    if (folder.size() >= kExtractPathCapacity || extractToFolder(nullptr, folder) != 0) {
        logMessage(msg::kUnableToExtract, {folder});
        finishAndExit(1);
    }
    finishAndExit(0);
}

void runSteps(const std::wstring& commandLineTail)
{
    RunState& state = runState();
    if (parseCommandLine() != ParseResult::Ok) {
        finishAndExit(1);
    }
    if (state.usageRequested) {
        showHelp(state.silentMode);
        finishAndExit(0);
    }
    // Nobody watches a silent run: asked to end, it finishes or undoes what
    // it began and then ends through the exit step (the dialog watches
    // only while its actions run).
    if (state.silentMode) {
        platform::watchStopRequests();
    }
    setupLog();
    logHeader(commandLineTail);
    readSurrogate(state);

    if (state.silentMode && state.extractMode) {
        runSilentExtraction(state);
    } else if (state.silentMode) {
        state.exitCode = runUpdate(nullptr, false);
    } else {
        runMainDialog();
    }
    state.theMapper.reset();
}

}  // namespace

int _tWinMain(const std::wstring& commandLineTail)
{
    std::fputs("(pakbin>> _tWinMain):  Entered.\n", stdout);
    RunState& state = runState();
    if (commandLineTail.size() >= kOptionTextCapacity) {
        return 1;
    }
    state.optionText = commandLineTail;
    try {
        runSteps(commandLineTail);
    } catch (...) {
        if (!state.silentMode) {
            platform::MessageBoxRequest box;
            box.owner = state.mainDialogWindow;
            box.text = L"Unhandled exception caught.";
            box.icon = platform::BoxIcon::Error;
            platform::showMessageBox(box);
        }
    }
    std::fputs("(pakbin>> _tWinMain):  Exiting.\n", stdout);
    std::fflush(stdout);
    finishAndExit(state.exitCode);
}

}  // namespace pakbin
