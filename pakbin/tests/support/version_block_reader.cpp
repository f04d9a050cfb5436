/*
 * Parses a version block as a tree of nodes and picks out the values tests compare. readNode
 * checks each length against its parent's end and recurses into the children. readVersionBlock
 * then requires the fixed-info root and collects the version numbers, the string tables and the
 * translation, narrowing UTF-16 with narrowText.
 */
#include "version_block_reader.h"

#include <vector>

namespace pakbin::testing {

namespace {

constexpr uint32_t kFixedSignature = 0xFEEF04BD;

uint32_t get16(const std::string& bytes, size_t at)
{
    return static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8;
}

uint32_t get32(const std::string& bytes, size_t at)
{
    return get16(bytes, at) | get16(bytes, at + 2) << 16;
}

size_t aligned(size_t at)
{
    // Rounds up to a multiple of 4: 13 gives 16, and 16 stays 16.
    return (at + 3) & ~size_t{3};
}

struct Node {
    std::string key;
    uint16_t type = 0;
    std::string value;  // raw bytes
    std::vector<Node> children;
};

// A node at `at` that ends by `limit`; its children fill the rest of its
// length, each aligned to 32 bits.
std::optional<Node> readNode(const std::string& bytes, size_t at, size_t limit)
{
    // Needs room for the 6-byte header: total length, value length and type.
    if (limit > bytes.size() || limit - at < 6) {
        return std::nullopt;
    }
    const size_t length = get16(bytes, at);
    const size_t valueLength = get16(bytes, at + 2);
    Node node;
    node.type = static_cast<uint16_t>(get16(bytes, at + 4));
    const size_t end = at + length;
    if (length < 6 || end > limit) {
        return std::nullopt;
    }
    size_t position = at + 6;
    for (;;) {
        // The key must end with a null character before the node's end.
        if (end - position < 2) {
            return std::nullopt;
        }
        const uint32_t character = get16(bytes, position);
        position += 2;
        if (character == 0) {
            break;
        }
        node.key += character < 0x100 ? static_cast<char>(character) : '?';
    }
    position = aligned(position);
    // A text's value length counts characters, a binary value's bytes.
    const size_t valueBytes = node.type == 1 ? valueLength * 2 : valueLength;
    // A value that runs past the node's end fails the whole block; for example, the text "1.0"
    // with its null is 4 characters, so 8 bytes.
    if (position > end || end - position < valueBytes) {
        return std::nullopt;
    }
    node.value = bytes.substr(position, valueBytes);
    position = aligned(position + valueBytes);
    while (position < end) {
        std::optional<Node> child = readNode(bytes, position, end);
        if (!child) {
            return std::nullopt;
        }
        node.children.push_back(*child);
        // Steps by the child's own length, padded, to reach the next sibling.
        position = aligned(position + get16(bytes, position));
    }
    return node;
}

std::string narrowText(const std::string& utf16)
{
    std::string text;
    for (size_t i = 0; i + 1 < utf16.size(); i += 2) {
        const uint32_t character = get16(utf16, i);
        if (character == 0) {
            break;
        }
        text += character < 0x100 ? static_cast<char>(character) : '?';
    }
    return text;
}

}  // namespace

std::optional<VersionBlock> readVersionBlock(const std::string& bytes)
{
    std::optional<Node> root = readNode(bytes, 0, bytes.size());
    // The root's value must be the 52-byte fixed information that starts with its signature.
    if (!root || root->key != "VS_VERSION_INFO" || root->value.size() != 52 ||
        get32(root->value, 0) != kFixedSignature) {
        return std::nullopt;
    }
    VersionBlock block;
    // The version words sit at offsets 8 to 20, high before low, file version first and then
    // product version.
    block.fileVersionHigh = get32(root->value, 8);
    block.fileVersionLow = get32(root->value, 12);
    block.productVersionHigh = get32(root->value, 16);
    block.productVersionLow = get32(root->value, 20);
    for (const Node& info : root->children) {
        for (const Node& entry : info.children) {
            // Each StringFileInfo entry is a table keyed like "040904B0" whose children are
            // key/value strings; a repeated key keeps its last value.
            if (info.key == "StringFileInfo") {
                for (const Node& string : entry.children) {
                    block.stringTables[entry.key][string.key] = narrowText(string.value);
                }
            } else if (info.key == "VarFileInfo" && entry.key == "Translation" &&
                       entry.value.size() >= 4) {
                // Read little-endian, so the first pair's language lands in the low 16 bits and
                // its code page in the high 16.
                block.translation = get32(entry.value, 0);
            }
        }
    }
    return block;
}

}  // namespace pakbin::testing
