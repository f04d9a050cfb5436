// Builds module files for the resource tests from the test program itself:
// it links the platform layer, so it carries an image directory record.
#pragma once

#include <optional>
#include <string>

#include "platform/image_file.h"
#include "platform/module.h"
#include "platform/resources.h"
#include "platform/text_encoding.h"
#include "testing/file_bytes.h"

namespace test_support {

inline std::string ownExecutableBytes()
{
    return readBytes(platform::toUtf8(platform::ownModulePath().value_or(L"")));
}

// The test program with `table` appended and its record pointing at it,
// written by hand the way the tools write it.
inline std::string imageWithTable(const platform::ResourceTable& table)
{
    std::string bytes = ownExecutableBytes();
    std::optional<platform::ImageLayout> layout = platform::readImageLayout(bytes);
    if (!layout)
        return {};
    bytes.resize(layout->executableSize);
    const std::string serialized = table.serialize();
    platform::ImageDirectory directory;
    directory.resourceOffset = bytes.size();
    directory.resourceSize = serialized.size();
    bytes.replace(layout->directoryOffset, platform::kImageDirectorySize,
                  platform::encodeImageDirectory(directory));
    return bytes + serialized;
}

}  // namespace test_support
