// Pictures (GIF, PNG, JPEG, BMP) loaded from bytes in memory.
#pragma once

#include <cstdint>
#include <string>

#include "platform/painting.h"

namespace platform {

inline constexpr int32_t kHimetricPerInch = 2540;

// Nothing when the bytes are not a picture the platform can read.
PictureHandle loadPicture(const std::string& bytes);
void releasePicture(PictureHandle picture);

// The picture's size in hundredths of a millimetre. A picture without a
// resolution of its own counts 96 pixels per inch, as OLE does for screen
// images.
struct HimetricSize {
    int32_t width = 0;
    int32_t height = 0;
};
HimetricSize pictureHimetricSize(PictureHandle picture);

// Draws through a paint context; nothing without one.
void renderPicture(PaintContext* context, PictureHandle picture, int x, int y, int width,
                   int height, int32_t sourceX, int32_t sourceY, int32_t sourceWidth,
                   int32_t sourceHeight);

// Rounds value * numerator / denominator to the nearest integer, as
// Win32's MulDiv; -1 for a zero denominator or a result out of range.
int32_t mulDiv(int32_t value, int32_t numerator, int32_t denominator);

}  // namespace platform
