/*
 * Loads resources from the launcher's own module: RCDATA settings come back as narrow text cut at
 * the first NUL byte, or widened from that text, while the picture and group-icon resources come
 * back as raw bytes; every reader gives nothing when the resource is missing.
 */
#include "pakbin/launcher_resources.h"

#include <cstring>

#include "pakbin/string_utilities.h"
#include "platform/resources.h"

namespace pakbin {

std::optional<std::string> readRcdataText(const char* name)
{
    std::optional<std::string> bytes = platform::loadResource(
        platform::currentModule(), platform::resource_type::kRcdata, std::string(name));
    if (!bytes) {
        return std::nullopt;
    }
    // Bytes behind the terminator are not part of the text.
    std::size_t end = bytes->find('\0');
    // A resource with no NUL byte is kept whole.
    if (end != std::string::npos) {
        bytes->resize(end);
    }
    return bytes;
}

std::optional<std::wstring> readRcdataWideText(const char* name)
{
    std::optional<std::string> text = readRcdataText(name);
    if (!text) {
        return std::nullopt;
    }
    std::wstring wide;
    // The capacity is the text's length plus one, matching the terminated length of the narrowed
    // text.
    narrowToWide(*text, wide, text->size() + 1);
    return wide;
}

std::optional<std::string> readPictureResource()
{
    return platform::loadResource(platform::currentModule(), platform::resource_type::kBinary,
                                  platform::ResourceId(uint32_t{kPictureResource}), 1033);
}

std::optional<std::string> readIconResource(unsigned id)
{
    return platform::loadResource(platform::currentModule(), platform::resource_type::kGroupIcon,
                                  platform::ResourceId(uint32_t{id}));
}

}  // namespace pakbin
