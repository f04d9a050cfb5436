// The picture of the main dialog: loaded from the program's BINARY
// resource and painted at its natural size into its control.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/painting.h"
#include "platform/window.h"

namespace pakbin {

struct PictureEntry {
    platform::PictureHandle picture = nullptr;
    int32_t width = 0;   // pixels
    int32_t height = 0;  // pixels
    int x = 0;
    int y = 0;
    platform::WindowHandle window = nullptr;
    int32_t himetricWidth = 0;
    int32_t himetricHeight = 0;
    PictureEntry* next = nullptr;
    PictureEntry* previous = nullptr;
};

// Loads the BINARY resource `id` and keeps it for `window` at x, y;
// nothing happens when the resource is missing or no picture.
void addPicture(platform::WindowHandle window, unsigned id, int x, int y);
// The same for picture bytes already at hand.
void addPictureFromBytes(platform::WindowHandle window, const std::string& bytes, int x, int y);
void paintPictures(platform::WindowHandle window, platform::PaintContext* context);
void freePictures(platform::WindowHandle window);

// The picture the bytes hold with its sizes in pixels (at the resolution of
// the window's screen) and in HIMETRIC units; nothing when it cannot be
// loaded.
platform::PictureHandle loadPictureFromMemory(platform::WindowHandle window,
                                              const std::string& bytes, int32_t& width,
                                              int32_t& height, int32_t& himetricWidth,
                                              int32_t& himetricHeight);

// The list, for those who need to look at it.
PictureEntry* pictureListHead();
std::size_t pictureCount();

}  // namespace pakbin
