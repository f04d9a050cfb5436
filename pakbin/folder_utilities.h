// Folders, the system drive and the temporary-folder variable.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace pakbin {

inline constexpr std::size_t kMaxPath = 260;
inline constexpr std::size_t kSystemDriveCapacity = 1024;
inline constexpr std::size_t kTempVariableCapacity = 259;
inline constexpr wchar_t kPathSeparator = L'/';

// The folder makeDirectories makes for `path`: the path without the double
// quotes around it.
std::wstring folderMadeFor(const std::wstring& path);
// Makes every folder of the path that is missing; folders that exist keep
// their modes. 1 when the path names a folder at the end. `made`, when
// given, receives the folders made here, outermost first.
int makeDirectories(const std::wstring& path, std::vector<std::wstring>* made = nullptr);
// Takes away, innermost first, the folders that makeDirectories made for a
// use that then failed, as long as they are empty.
void removeMadeFolders(const std::vector<std::wstring>& made);
// Deletes a folder with everything in it, removing links as links; 1 when
// the folder itself went.
int deleteFolderTree(const std::wstring& folder);

// SYSTEMDRIVE into `value`; its length, 0 when unset or too long.
std::size_t getSystemDrive(std::wstring& value);
// TEMP (TMPDIR when TEMP is unset) into `value`; its length, or 0 when unset,
// too long, or holding a full stop, a blank, a tab or a double quote.
std::size_t getTempVariable(std::wstring& value);

}  // namespace pakbin
