// Builds module files for the resource tests from the test program itself:
// it links the platform layer, so it carries an image directory record.
#pragma once

#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "platform/image_file.h"
#include "platform/module.h"
#include "platform/resources.h"
#include "platform/text_encoding.h"

namespace platform::test_support {

inline std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

inline void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ownExecutableBytes() {
    return readBytes(toUtf8(ownModulePath().value_or(L"")));
}

// The test program with `table` appended and its record pointing at it,
// written by hand the way the tools write it.
inline std::string imageWithTable(const ResourceTable& table) {
    std::string bytes = ownExecutableBytes();
    std::optional<ImageLayout> layout = readImageLayout(bytes);
    if (!layout) return {};
    bytes.resize(layout->executableSize);
    const std::string serialized = table.serialize();
    ImageDirectory directory;
    directory.resourceOffset = bytes.size();
    directory.resourceSize = serialized.size();
    bytes.replace(layout->directoryOffset, kImageDirectorySize, encodeImageDirectory(directory));
    return bytes + serialized;
}

}  // namespace platform::test_support
