// Putting resources into a program file. The executable part stays as the
// linker wrote it except for the image directory record, which is patched
// to point at the resource table appended behind it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/resources.h"

namespace pakimage {

struct Image {
    std::string executable;  // the file as linked, record included
    uint64_t directoryOffset = 0;
    platform::ResourceTable resources;  // empty when the file has none yet
};

// Splits a program file, or a package built from one, into its executable
// part and its resources; anything behind them (payload, signature) is
// dropped. Nothing, with the reason, when the file is not one of ours or
// its table is damaged.
std::optional<Image> readImage(const std::string& fileBytes, std::string& error);

// The bytes of the image: the executable with its record pointing at the
// table, then the table. The certificate fields are cleared: whatever
// signature the executable came from does not cover the new file.
std::string writeImage(const Image& image);

// File offset, inside bytes made by writeImage, of the data of one
// resource; nothing when the image does not hold it.
std::optional<uint64_t> resourceDataOffset(const std::string& imageBytes,
                                           const platform::ResourceId& type,
                                           const platform::ResourceId& name, uint16_t language);

}  // namespace pakimage
