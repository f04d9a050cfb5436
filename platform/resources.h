// Resources carried inside a module's own file, the way a Windows image
// carries them: typed, named, per language. A module file is laid out as
//
//   executable | resource table | (package payload, signature: not ours)
//
// and an image directory record inside the executable says where the
// resource table lies (see image_file.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/module.h"

namespace platform {

// A resource type or name: a number or a text, as in a Windows image.
using ResourceId = std::variant<uint32_t, std::string>;

namespace resource_type {
inline constexpr uint32_t kIcon = 3;
inline constexpr uint32_t kRcdata = 10;
inline constexpr uint32_t kMessageTable = 11;
inline constexpr uint32_t kGroupIcon = 14;
inline constexpr uint32_t kVersion = 16;
inline constexpr uint32_t kManifest = 24;
inline const ResourceId kBinary = std::string("BINARY");
}  // namespace resource_type

// Language of resources that have none of their own.
inline constexpr uint16_t kNeutralLanguage = 0;

struct ResourceEntry {
    ResourceId type;
    ResourceId name;
    uint16_t language = kNeutralLanguage;
    std::string data;
};

class ResourceTable {
public:
    // Exact look-up.
    const ResourceEntry* find(const ResourceId& type, const ResourceId& name,
                              uint16_t language) const;
    // Look-up without a language: the neutral entry, else US English, else
    // the first one stored, as a Windows image answers FindResource.
    const ResourceEntry* find(const ResourceId& type, const ResourceId& name) const;

    // Adds the entry or replaces the one with the same type, name and language.
    void set(ResourceEntry entry);
    // Removes every language of a resource.
    void remove(const ResourceId& type, const ResourceId& name);

    const std::vector<ResourceEntry>& entries() const { return entries_; }

    // The table's bytes: "PAKRSRC1", a 32-bit entry count, then per entry
    // its type, its name, a 16-bit language, a 64-bit data size and the
    // data. A type or name is a kind byte, then for 0 a 32-bit number, for
    // 1 a 16-bit length and that many bytes of text. Numbers are
    // little-endian. Texts longer than 65535 bytes cannot be stored and
    // are cut there.
    std::string serialize() const;
    // Nothing when the bytes are not a well-formed table.
    static std::optional<ResourceTable> parse(std::string_view bytes);
    // Where each entry's data starts within serialized bytes, in the order
    // of entries() of the parsed table: lets a packager fill in a value
    // after the file around it is written. Nothing when parse() would fail.
    static std::optional<std::vector<uint64_t>> dataOffsets(std::string_view bytes);
    // One resource's data inside serialized bytes, found as find() without
    // a language finds it, without copying anything: for tables that lie
    // in memory already. Nothing when the bytes are not a well-formed table
    // or hold no such resource.
    static std::optional<std::string_view> findData(std::string_view bytes, const ResourceId& type,
                                                    const ResourceId& name);

private:
    std::vector<ResourceEntry> entries_;
};

// The resource table of a module's file, read once per path and kept for
// the life of the process; null when the file has none or is not one of
// ours (which is kept too).
const ResourceTable* moduleResources(const Module& module);

// One resource's bytes from a module; nothing when it is absent. Without a
// language the look-up falls back as ResourceTable::find does.
std::optional<std::string> loadResource(const Module& module, const ResourceId& type,
                                        const ResourceId& name);
std::optional<std::string> loadResource(const Module& module, const ResourceId& type,
                                        const ResourceId& name, uint16_t language);

}  // namespace platform
