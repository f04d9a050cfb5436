// Painting into a control: a paint context exists only while the control is
// being drawn, which the host announces to the dialog procedure with
// kWmPaint.
#pragma once

#include <cstdint>

#include "platform/window.h"

namespace platform {

struct PictureObject;
using PictureHandle = PictureObject*;

class PaintContext {
public:
    virtual ~PaintContext() = default;
    // Draws the source rectangle of the picture (HIMETRIC units) into the
    // destination rectangle (pixels), as IPicture::Render does: the
    // HIMETRIC axis points up, so a picture comes out upright when exactly
    // one of the two heights is negative. Nothing outside the control is
    // drawn.
    virtual void renderPicture(PictureHandle picture, int x, int y, int width, int height,
                               int32_t sourceX, int32_t sourceY, int32_t sourceWidth,
                               int32_t sourceHeight) = 0;
};

// The context of the control being drawn now; nothing when the control is
// not being drawn.
PaintContext* beginPaint(WindowHandle control);
void endPaint(WindowHandle control, PaintContext* context);

// Asks for the window to be drawn again soon.
void invalidateWindow(WindowHandle window);

struct PixelsPerInch {
    int x = 96;
    int y = 96;
};
// The resolution of the screen the window is on.
PixelsPerInch pixelsPerInch(WindowHandle window);

}  // namespace platform
