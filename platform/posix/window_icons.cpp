/*
 * Decodes icon bytes into square icons of a requested size, scaling bilinearly when the decoded
 * image has other dimensions, and frees them again. Each IconObject holds one pixbuf reference,
 * which destroyIcon drops before deleting the object.
 */
#include "platform/window_icons.h"

#include "platform/dialog_host.h"
#include "platform/posix/pixbuf_objects.h"

namespace platform {

IconHandle loadIconImage(const std::string& icoBytes, int size)
{
    if (size <= 0) {
        return nullptr;
    }
    GdkPixbuf* pixbuf = decodeImage(icoBytes);
    if (pixbuf == nullptr) {
        return nullptr;
    }
    if (gdk_pixbuf_get_width(pixbuf) != size || gdk_pixbuf_get_height(pixbuf) != size) {
        GdkPixbuf* scaled = gdk_pixbuf_scale_simple(pixbuf, size, size, GDK_INTERP_BILINEAR);
        // The decoded image is released before the check, so a failed scaling leaks nothing.
        g_object_unref(pixbuf);
        if (scaled == nullptr) {
            return nullptr;
        }
        pixbuf = scaled;
    }
    return new IconObject{pixbuf};
}

void destroyIcon(IconHandle icon)
{
    if (icon == nullptr) {
        return;
    }
    g_object_unref(icon->pixbuf);
    delete icon;
}

int iconPixelSize(IconHandle icon)
{
    // The width alone is the size, since loaded icons are square.
    return icon != nullptr ? gdk_pixbuf_get_width(icon->pixbuf) : 0;
}

}  // namespace platform
