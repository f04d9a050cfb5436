// Pictures and icons are pixel buffers of gdk-pixbuf, which reads them
// without a display.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <string>

namespace platform {

struct PictureObject {
    GdkPixbuf* pixbuf = nullptr;
};

struct IconObject {
    GdkPixbuf* pixbuf = nullptr;
};

// A new reference to the image the bytes hold, or null.
GdkPixbuf* decodeImage(const std::string& bytes);

}  // namespace platform
