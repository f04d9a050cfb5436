// Starting the vendor installer, waiting for it, and turning its exit code
// into the package's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace pakbin {

// The command line given to the installer, terminator included.
inline constexpr std::size_t kInstallerCommandLineCapacity = 516;
// Room for the installer's exit code as signed decimal text.
inline constexpr std::size_t kExitCodeTextLimit = 9;

// 1 when the installer ran and its exit code was translated, else 0. A
// missing (null) text stands for an argument the caller did not give. The
// exit code receives 1 on every failure, the translated code on success,
// and the installer's own code when its decimal text is too long to be
// announced. No time limit: wait until the installer ends.
int launchInstaller(const std::wstring* executablePath, bool show, const std::wstring* arguments,
                    const std::wstring* currentFolder, const std::wstring* installerLogPath,
                    int32_t* exitCode, std::optional<uint32_t> timeLimitMs);

}  // namespace pakbin
