/*
 * Splits a program file into its executable part and its resource table and joins them back again.
 * The table is found through the image directory record that platform::readImageLayout locates.
 * readImage and resourceDataOffset both check the record's range against the file with tableBytes
 * before they parse anything. writeImage puts the table right after the executable and rewrites
 * the record in place to point at it.
 */
#include "tools/image_writer.h"

#include "platform/image_file.h"

namespace pakimage {

namespace {

// The table's bytes inside the file, when the record points at bytes that
// exist.
std::optional<std::string> tableBytes(const std::string& fileBytes,
                                      const platform::ImageLayout& layout)
{
    const platform::ImageDirectory& directory = layout.directory;
    // The check is written as a subtraction so that offset plus size cannot overflow: offset 100
    // with size 50 passes in a 150-byte file, while size 51 fails.
    if (directory.resourceOffset > fileBytes.size() ||
        directory.resourceSize > fileBytes.size() - directory.resourceOffset) {
        return std::nullopt;
    }
    return fileBytes.substr(static_cast<size_t>(directory.resourceOffset),
                            static_cast<size_t>(directory.resourceSize));
}

}  // namespace

std::optional<Image> readImage(const std::string& fileBytes, std::string& error)
{
    std::optional<platform::ImageLayout> layout = platform::readImageLayout(fileBytes);
    if (!layout) {
        error = "not a program file with an image directory";
        return std::nullopt;
    }
    Image image;
    image.executable = fileBytes.substr(0, static_cast<size_t>(layout->executableSize));
    image.directoryOffset = layout->directoryOffset;
    // An offset of zero means the file carries no table, so image.resources keeps its default
    // instead of the read failing.
    if (layout->directory.resourceOffset != 0) {
        std::optional<std::string> bytes = tableBytes(fileBytes, *layout);
        std::optional<platform::ResourceTable> table;
        if (bytes) {
            table = platform::ResourceTable::parse(*bytes);
        }
        if (!table) {
            error = "its resource table is damaged";
            return std::nullopt;
        }
        image.resources = std::move(*table);
    }
    return image;
}

std::string writeImage(const Image& image)
{
    const std::string table = image.resources.serialize();
    platform::ImageDirectory directory;
    directory.resourceOffset = image.executable.size();
    directory.resourceSize = table.size();
    const std::string record = platform::encodeImageDirectory(directory);

    std::string bytes = image.executable;
    // The record overwrites exactly its own length at directoryOffset inside the executable's
    // copy, so that part keeps its size before the table is appended.
    bytes.replace(static_cast<size_t>(image.directoryOffset), record.size(), record);
    bytes += table;
    return bytes;
}

std::optional<uint64_t> resourceDataOffset(const std::string& imageBytes,
                                           const platform::ResourceId& type,
                                           const platform::ResourceId& name, uint16_t language)
{
    std::optional<platform::ImageLayout> layout = platform::readImageLayout(imageBytes);
    if (!layout || layout->directory.resourceOffset == 0) {
        return std::nullopt;
    }
    std::optional<std::string> bytes = tableBytes(imageBytes, *layout);
    if (!bytes) {
        return std::nullopt;
    }
    std::optional<platform::ResourceTable> table = platform::ResourceTable::parse(*bytes);
    // dataOffsets is read from the same bytes, and its i-th offset belongs to the i-th parsed
    // entry, counted from the start of the table; adding resourceOffset turns it into a position
    // in the file.
    std::optional<std::vector<uint64_t>> offsets = platform::ResourceTable::dataOffsets(*bytes);
    if (!table || !offsets) {
        return std::nullopt;
    }
    const std::vector<platform::ResourceEntry>& entries = table->entries();
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].type == type && entries[i].name == name && entries[i].language == language) {
            return layout->directory.resourceOffset + (*offsets)[i];
        }
    }
    return std::nullopt;
}

}  // namespace pakimage
