/*
 * Decodes image bytes with gdk-pixbuf and wraps the decoded buffer in a heap PictureObject that
 * serves as the picture handle. releasePicture drops the buffer reference and frees the wrapper,
 * so each handle from loadPicture is released exactly once. Size is reported in himetric units by
 * scaling pixels at 96 per inch through mulDiv. Rendering is forwarded to the paint context, and
 * null handles give empty results.
 */
#include "platform/pictures.h"

#include <cstdint>
#include <limits>

#include "platform/posix/pixbuf_objects.h"

namespace platform {

namespace {

// Screen images carry no resolution of their own; OLE measures them at the
// resolution of the screen it was set up for, which is this one.
constexpr int32_t kPictureLoadPixelsPerInch = 96;

}  // namespace

GdkPixbuf* decodeImage(const std::string& bytes)
{
    if (bytes.empty()) {
        return nullptr;
    }
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    bool complete = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()),
                                            bytes.size(), nullptr);
    // Closing is needed even after a failed write, and may itself report
    // a truncated image.
    complete = gdk_pixbuf_loader_close(loader, nullptr) && complete;
    GdkPixbuf* pixbuf = complete ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    if (pixbuf != nullptr) {
        // The loader owns the pixbuf it built; this reference keeps it alive after the loader is
        // released below and belongs to the caller.
        g_object_ref(pixbuf);
    }
    g_object_unref(loader);
    return pixbuf;
}

PictureHandle loadPicture(const std::string& bytes)
{
    GdkPixbuf* pixbuf = decodeImage(bytes);
    if (pixbuf == nullptr) {
        return nullptr;
    }
    return new PictureObject{pixbuf};
}

// Null is ignored; afterwards the handle is freed and must not be used.
void releasePicture(PictureHandle picture)
{
    if (picture == nullptr) {
        return;
    }
    g_object_unref(picture->pixbuf);
    delete picture;
}

// A null handle gives a default size; a dimension that overflows comes back as -1 from mulDiv.
HimetricSize pictureHimetricSize(PictureHandle picture)
{
    if (picture == nullptr) {
        return {};
    }
    return {
        mulDiv(gdk_pixbuf_get_width(picture->pixbuf), kHimetricPerInch, kPictureLoadPixelsPerInch),
        mulDiv(gdk_pixbuf_get_height(picture->pixbuf), kHimetricPerInch,
               kPictureLoadPixelsPerInch)};
}

void renderPicture(PaintContext* context, PictureHandle picture, int x, int y, int width,
                   int height, int32_t sourceX, int32_t sourceY, int32_t sourceWidth,
                   int32_t sourceHeight)
{
    if (context == nullptr || picture == nullptr) {
        return;
    }
    context->renderPicture(picture, x, y, width, height, sourceX, sourceY, sourceWidth,
                           sourceHeight);
}

// Scales in 64 bits and rounds to nearest, so mulDiv(7, 1, 2) is (7 + 1) / 2 = 4 and mulDiv(-7, 1,
// 2) is -4. It returns -1 for a zero denominator or a result outside int32, which callers cannot
// tell from a true -1.
int32_t mulDiv(int32_t value, int32_t numerator, int32_t denominator)
{
    if (denominator == 0) {
        return -1;
    }
    int64_t product = int64_t{value} * numerator;
    int64_t divisor = denominator;
    // With the sign moved onto the product, only the product's sign matters for rounding;
    // mulDiv(7, 1, -2) becomes -7 over 2, giving -4.
    if (divisor < 0) {
        product = -product;
        divisor = -divisor;
    }
    // Halves round away from zero.
    int64_t rounded =
        product >= 0 ? (product + divisor / 2) / divisor : -((-product + divisor / 2) / divisor);
    if (rounded > std::numeric_limits<int32_t>::max() ||
        rounded < std::numeric_limits<int32_t>::min()) {
        return -1;
    }
    return static_cast<int32_t>(rounded);
}

}  // namespace platform
