// The update run's own temporary folder: made unique and private before
// the payload goes into it, removed when the installer has ended.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace pakbin {

inline constexpr const wchar_t* kTempNamePrefix = L"zopext";
inline constexpr int kFolderRemovalAttempts = 3;
inline constexpr std::chrono::milliseconds kFolderRemovalPause{500};

// The folder below which the run makes its own: TEMP (or TMPDIR) when it
// is usable (see getTempVariable), else "/tmp/" below the system drive.
std::wstring tempBaseFolder();

// Logs `base`, then makes the run's folder below it, named after a unique
// temporary file name with its "." turned into "_" (zop1A2B_tmp), and logs
// its name. The base must exist and hold no blank, tab or double quote.
// The folder is made for its owner alone and must not exist yet. 1 with
// the folder's path, else 0 (an error box in an interactive run when the
// folder itself cannot be made).
int createTempExtFolder(const std::wstring& base, std::wstring& folder, bool interactive);

struct FolderRemoval {
    std::function<int(const std::wstring&)> deleteTree;
    std::function<void(std::chrono::milliseconds)> pause;
};
// The real deletion and a real pause.
FolderRemoval systemFolderRemoval();

// Up to kFolderRemovalAttempts deletions, each failed one followed by a
// pause: a folder an installer's leftover process still holds may come
// free. 1 when the folder went.
int removeTempExtFolder(const std::wstring& folder,
                        const FolderRemoval& removal = systemFolderRemoval());

}  // namespace pakbin
