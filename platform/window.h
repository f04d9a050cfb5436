// An opaque window: the owner of message boxes, a dialog, or one of its
// controls. Empty means "no window".
#pragma once

namespace platform {

struct WindowObject;
using WindowHandle = WindowObject*;

}  // namespace platform
