/*
 * Keeps a doubly linked list of pictures decoded from bytes, each tied to a window and a position,
 * and draws or frees them one window at a time. addPicture loads bytes from the program's BINARY
 * resource and passes them to addPictureFromBytes. That function decodes them, works out the size
 * in pixels and puts the entry at the head of the list. paintPictures draws a given window's
 * entries into its paint context, and freePictures unlinks and releases them. The list and its
 * count are process-wide.
 */
#include "pakbin/picture_view.h"

#include <optional>

#include "platform/dialogs.h"
#include "platform/module.h"
#include "platform/pictures.h"
#include "platform/resources.h"

namespace pakbin {

namespace {

// One thread: the list needs no lock.
PictureEntry* gHead = nullptr;
// The number of entries in the list, kept in step by addPictureFromBytes and freePictures.
std::size_t gCount = 0;

}  // namespace

PictureEntry* pictureListHead()
{
    return gHead;
}

std::size_t pictureCount()
{
    return gCount;
}

platform::PictureHandle loadPictureFromMemory(platform::WindowHandle window,
                                              const std::string& bytes, int32_t& width,
                                              int32_t& height, int32_t& himetricWidth,
                                              int32_t& himetricHeight)
{
    platform::PictureHandle picture = platform::loadPicture(bytes);
    if (picture == nullptr) {
        return nullptr;
    }
    const platform::HimetricSize size = platform::pictureHimetricSize(picture);
    himetricWidth = size.width;
    himetricHeight = size.height;
    const platform::PixelsPerInch resolution = platform::pixelsPerInch(window);
    // HIMETRIC units are hundredths of a millimetre. At 96 pixels per inch, a width of one inch
    // (2540 units) gives 96 pixels.
    width = platform::mulDiv(resolution.x, himetricWidth, platform::kHimetricPerInch);
    height = platform::mulDiv(resolution.y, himetricHeight, platform::kHimetricPerInch);
    return picture;
}

void addPicture(platform::WindowHandle window, unsigned id, int x, int y)
{
    std::optional<std::string> bytes =
        platform::loadResource(platform::currentModule(), platform::resource_type::kBinary,
                               platform::ResourceId(uint32_t{id}));
    if (!bytes) {
        return;
    }
    addPictureFromBytes(window, *bytes, x, y);
}

void addPictureFromBytes(platform::WindowHandle window, const std::string& bytes, int x, int y)
{
    // The entry is allocated before decoding because the decoder fills its size fields. It is
    // deleted when decoding fails, so only loaded pictures enter the list.
    auto* entry = new PictureEntry;
    entry->picture = loadPictureFromMemory(window, bytes, entry->width, entry->height,
                                           entry->himetricWidth, entry->himetricHeight);
    if (entry->picture == nullptr) {
        delete entry;
        return;
    }
    entry->x = x;
    entry->y = y;
    entry->window = window;
    // New entries go at the head, so the list runs newest first and paintPictures walks it in that
    // order.
    entry->next = gHead;
    if (gHead != nullptr) {
        gHead->previous = entry;
    }
    gHead = entry;
    ++gCount;
    // Painting happens only when the window system draws the control: ask
    // for that at once.
    platform::invalidateWindow(window);
}

void paintPictures(platform::WindowHandle window, platform::PaintContext* context)
{
    for (PictureEntry* entry = gHead; entry != nullptr; entry = entry->next) {
        if (entry->window != window) {
            continue;
        }
        // The destination starts at the bottom edge, y + height, with a negative height; the
        // source is the whole picture in HIMETRIC, from 0, 0 to its full size.
        platform::renderPicture(context, entry->picture, entry->x, entry->y + entry->height,
                                entry->width, -entry->height, 0, 0, entry->himetricWidth,
                                entry->himetricHeight);
    }
}

void freePictures(platform::WindowHandle window)
{
    PictureEntry* entry = gHead;
    while (entry != nullptr) {
        // The next pointer is saved first because this entry may be deleted in this step.
        PictureEntry* next = entry->next;
        if (entry->window == window) {
            // The entry is unlinked from both neighbours. An entry with no previous one is the
            // head, so the head moves on to its successor.
            if (entry->previous != nullptr) {
                entry->previous->next = entry->next;
            } else {
                gHead = entry->next;
            }
            if (entry->next != nullptr) {
                entry->next->previous = entry->previous;
            }
            platform::releasePicture(entry->picture);
            delete entry;
            --gCount;
        }
        entry = next;
    }
}

}  // namespace pakbin
