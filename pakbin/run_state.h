// The launcher's run-wide state: one per process, used on its one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/window.h"

namespace pakbin {

class ManifestMapper;

// Capacities of the run's texts, terminator included: a text may hold one
// character less.
inline constexpr std::size_t kOptionTextCapacity = 1024;
inline constexpr std::size_t kConvertedTextCapacity = 1024;
inline constexpr std::size_t kInstallerExeCapacity = 260;
inline constexpr std::size_t kExtractFolderCapacity = 1024;

struct RunState {
    RunState();
    ~RunState();
    RunState(RunState&&) noexcept;
    RunState& operator=(RunState&&) noexcept;

    // The command-line tail; after parsing, the options the launcher does
    // not consume; the update run appends the installer log option and
    // finally replaces it by the converted options.
    std::wstring optionText;
    std::wstring convertedText;
    std::wstring installerExe;
    std::wstring extractFolder;
    int32_t exitCode = 0;

    bool usageRequested = false;
    bool silentMode = false;
    bool extractMode = false;
    bool noCheck = false;
    bool noConvert = false;
    bool mappingMode = true;
    bool ansiLogRequested = false;
    bool unicodeLogRequested = false;
    bool installDone = false;
    // Set only when the exit-code translation itself produced the restart
    // code: an installer that ends with that code for its own reasons
    // passes it on, but never restarts the machine.
    bool restartRequested = false;

    // Owner of every message box while the main dialog exists.
    platform::WindowHandle mainDialogWindow = nullptr;
    // Made by the update run, kept for the exit-code translation.
    std::unique_ptr<ManifestMapper> theMapper;
};

RunState& runState();

}  // namespace pakbin
