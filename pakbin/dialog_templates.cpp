/*
 * Builds the launcher's two dialog templates, each a function-local static made on the first call
 * and returned by reference. Every control entry gives an id from main_dialog or folder_dialog, a
 * control class, its text, its style flags and four layout numbers; an entry with empty text
 * starts blank.
 */
#include "pakbin/dialog_templates.h"

namespace pakbin {

namespace {

using platform::ControlClass;
namespace style = platform::control_style;

// The only text the template itself sets for the notice controls; kMakerNotice starts empty.
constexpr const wchar_t* kRightsNoticeYears = L"\u00A9 2009";

}  // namespace

const platform::DialogTemplate& mainDialogTemplate()
{
    // The main template has an empty caption. Its description is a read-only, scrolling rich-text
    // control that starts empty, and Install is the default push button.
    static const platform::DialogTemplate dialog = {
        kMainDialogResource,
        L"",
        L"MS Sans Serif",
        8,
        351,
        174,
        true,
        {
            {main_dialog::kDescription, ControlClass::RichText, L"",
             style::kMultiLine | style::kReadOnly | style::kWantReturn | style::kVerticalScroll |
                 style::kBorder | style::kGroup | style::kTabStop,
             7, 7, 276, 133},
            {main_dialog::kInstallButton, ControlClass::DefaultPushButton, L"Install",
             style::kGroup | style::kTabStop, 291, 154, 56, 14},
            {main_dialog::kExtractButton, ControlClass::PushButton, L"Extract Only",
             style::kTabStop, 212, 154, 56, 14},
            {main_dialog::kStatusLine, ControlClass::StaticText, L"",
             style::kLeftAligned | style::kGroup, 7, 144, 283, 8},
            // The template's bitmap names no resource: the area stays
            // empty until the picture view paints into it.
            {main_dialog::kPictureArea, ControlClass::StaticPicture, L"", 0, 288, 7, 51, 48},
            {main_dialog::kMakerNotice, ControlClass::StaticText, L"",
             style::kLeftAligned | style::kGroup, 287, 114, 64, 23},
            // The years stand above the maker's name and rights line of
            // the control below.
            {main_dialog::kNoticeYears, ControlClass::StaticText, kRightsNoticeYears,
             style::kLeftAligned | style::kGroup, 287, 104, 60, 8},
        },
    };
    return dialog;
}

const platform::DialogTemplate& folderDialogTemplate()
{
    // The folder template's label carries kNoControlId, so no folder_dialog id reaches it. OK is
    // the default push button, and the folder edit box has the auto horizontal scroll style.
    static const platform::DialogTemplate dialog = {
        kFolderDialogResource,
        L"Dialog",
        L"MS Shell Dlg",
        8,
        276,
        70,
        false,
        {
            {folder_dialog::kOk, ControlClass::DefaultPushButton, L"OK", style::kTabStop, 158, 49,
             50, 14},
            {folder_dialog::kCancel, ControlClass::PushButton, L"Cancel", style::kTabStop, 219, 49,
             50, 14},
            {folder_dialog::kFolder, ControlClass::Edit, L"",
             style::kBorder | style::kTabStop | style::kAutoHorizontalScroll, 15, 28, 229, 14},
            {platform::kNoControlId, ControlClass::StaticText,
             L"Select the folder where you want to unzip the files to",
             style::kLeftAligned | style::kGroup, 17, 14, 239, 8},
            {folder_dialog::kBrowse, ControlClass::PushButton, L"...", style::kTabStop, 249, 28, 16,
             14},
        },
    };
    return dialog;
}

}  // namespace pakbin
