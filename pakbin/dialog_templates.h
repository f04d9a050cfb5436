// The launcher's two dialog templates: the main dialog and the folder
// dialog of Extract Only.
#pragma once

#include "platform/dialogs.h"

namespace pakbin {

inline constexpr int kMainDialogResource = 1011;
inline constexpr int kFolderDialogResource = 103;

// Controls of the main dialog.
namespace main_dialog {
inline constexpr int kDescription = 1000;
inline constexpr int kExtractButton = 1002;
inline constexpr int kInstallButton = 1003;
inline constexpr int kStatusLine = 1010;
inline constexpr int kMakerNotice = 1021;
inline constexpr int kPictureArea = 1022;
inline constexpr int kNoticeYears = 1023;
}  // namespace main_dialog

// Controls of the folder dialog.
namespace folder_dialog {
inline constexpr int kOk = 1;
inline constexpr int kCancel = 2;
inline constexpr int kFolder = 1003;
inline constexpr int kBrowse = 1004;
}  // namespace folder_dialog

const platform::DialogTemplate& mainDialogTemplate();
const platform::DialogTemplate& folderDialogTemplate();

}  // namespace pakbin
