// Folders, the system drive and the temporary-folder variable.
#pragma once

#include <cstddef>
#include <string>

namespace pakbin {

inline constexpr std::size_t kMaxPath = 260;
inline constexpr std::size_t kSystemDriveCapacity = 1024;
inline constexpr std::size_t kTempVariableCapacity = 259;
inline constexpr wchar_t kPathSeparator = L'/';

// Makes every folder of the path that is missing; folders that exist keep
// their modes. 1 when the path names a folder at the end.
int makeDirectories(const std::wstring& path);
// Deletes a folder with everything in it, removing links as links; 1 when
// the folder itself went.
int deleteFolderTree(const std::wstring& folder);

// SYSTEMDRIVE into `value`; its length, 0 when unset or too long.
std::size_t getSystemDrive(std::wstring& value);
// TEMP (TMPDIR when TEMP is unset) into `value`; its length, or 0 when unset,
// too long, or holding a full stop, a blank, a tab or a double quote.
std::size_t getTempVariable(std::wstring& value);

}  // namespace pakbin
