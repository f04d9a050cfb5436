// Window icons read from .ico files.
#pragma once

#include <string>

#include "platform/window.h"

namespace platform {

struct IconObject;
using IconHandle = IconObject*;

// The image of the .ico bytes closest to size by size pixels, scaled to it;
// nothing when the bytes are not an icon.
IconHandle loadIconImage(const std::string& icoBytes, int size);
void destroyIcon(IconHandle icon);
// The icon's edge in pixels; 0 for no icon.
int iconPixelSize(IconHandle icon);

enum class IconKind { Small, Large };
// Gives the window its icon of that kind (nothing removes it) and returns
// the icon it had; the caller keeps owning both.
IconHandle setWindowIcon(WindowHandle window, IconKind kind, IconHandle icon);

}  // namespace platform
