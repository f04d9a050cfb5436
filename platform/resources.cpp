#include "platform/resources.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace platform {

namespace {

constexpr std::string_view kTableMagic = "PAKRSRC1";
constexpr uint8_t kNumberId = 0;
constexpr uint8_t kTextId = 1;
constexpr uint16_t kUnitedStatesEnglish = 1033;
constexpr size_t kLongestTextId = 0xffff;

void putNumber(std::string& out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) {
        out += static_cast<char>((value >> (8 * i)) & 0xff);
    }
}

void putId(std::string& out, const ResourceId& id)
{
    if (const auto* number = std::get_if<uint32_t>(&id)) {
        out += static_cast<char>(kNumberId);
        putNumber(out, *number, 4);
        return;
    }
    const std::string& text = std::get<std::string>(id);
    const size_t length = std::min(text.size(), kLongestTextId);
    out += static_cast<char>(kTextId);
    putNumber(out, length, 2);
    out.append(text, 0, length);
}

// Reads the serialized table front to back; every read checks what is left.
class Reader {
public:
    explicit Reader(const std::string& bytes) : bytes_(bytes) {}

    bool number(uint64_t& value, int size)
    {
        if (!has(static_cast<uint64_t>(size))) {
            return false;
        }
        value = 0;
        for (int i = size - 1; i >= 0; --i) {
            value = (value << 8) | static_cast<unsigned char>(bytes_[at_ + static_cast<size_t>(i)]);
        }
        at_ += static_cast<size_t>(size);
        return true;
    }
    bool text(std::string& out, uint64_t length)
    {
        if (!has(length)) {
            return false;
        }
        out.assign(bytes_, at_, static_cast<size_t>(length));
        at_ += static_cast<size_t>(length);
        return true;
    }
    bool id(ResourceId& out)
    {
        uint64_t kind = 0;
        uint64_t value = 0;
        if (!number(kind, 1)) {
            return false;
        }
        if (kind == kNumberId) {
            if (!number(value, 4)) {
                return false;
            }
            out = static_cast<uint32_t>(value);
            return true;
        }
        if (kind != kTextId || !number(value, 2)) {
            return false;
        }
        std::string name;
        if (!text(name, value)) {
            return false;
        }
        out = std::move(name);
        return true;
    }
    size_t position() const { return at_; }
    bool atEnd() const { return at_ == bytes_.size(); }

private:
    bool has(uint64_t count) const { return count <= bytes_.size() - at_; }

    const std::string& bytes_;
    size_t at_ = 0;
};

// The entries in stored order. A table holding the same resource twice is
// not rejected; look-ups find the first.
std::optional<std::vector<ResourceEntry>> parseEntries(const std::string& bytes,
                                                       std::vector<uint64_t>* offsets)
{
    if (bytes.compare(0, kTableMagic.size(), kTableMagic) != 0) {
        return std::nullopt;
    }
    Reader reader(bytes);
    std::string magic;
    uint64_t count = 0;
    if (!reader.text(magic, kTableMagic.size()) || !reader.number(count, 4)) {
        return std::nullopt;
    }
    std::vector<ResourceEntry> entries;
    for (uint64_t i = 0; i < count; ++i) {
        ResourceEntry entry;
        uint64_t language = 0;
        uint64_t size = 0;
        if (!reader.id(entry.type) || !reader.id(entry.name) || !reader.number(language, 2) ||
            !reader.number(size, 8)) {
            return std::nullopt;
        }
        entry.language = static_cast<uint16_t>(language);
        const uint64_t dataOffset = reader.position();
        if (!reader.text(entry.data, size)) {
            return std::nullopt;
        }
        if (offsets != nullptr) {
            offsets->push_back(dataOffset);
        }
        entries.push_back(std::move(entry));
    }
    if (!reader.atEnd()) {
        return std::nullopt;
    }
    return entries;
}

}  // namespace

const ResourceEntry* ResourceTable::find(const ResourceId& type, const ResourceId& name,
                                         uint16_t language) const
{
    for (const ResourceEntry& entry : entries_) {
        if (entry.type == type && entry.name == name && entry.language == language) {
            return &entry;
        }
    }
    return nullptr;
}

const ResourceEntry* ResourceTable::find(const ResourceId& type, const ResourceId& name) const
{
    if (const ResourceEntry* neutral = find(type, name, kNeutralLanguage)) {
        return neutral;
    }
    if (const ResourceEntry* english = find(type, name, kUnitedStatesEnglish)) {
        return english;
    }
    for (const ResourceEntry& entry : entries_) {
        if (entry.type == type && entry.name == name) {
            return &entry;
        }
    }
    return nullptr;
}

void ResourceTable::set(ResourceEntry entry)
{
    for (ResourceEntry& existing : entries_) {
        if (existing.type == entry.type && existing.name == entry.name &&
            existing.language == entry.language) {
            existing.data = std::move(entry.data);
            return;
        }
    }
    entries_.push_back(std::move(entry));
}

void ResourceTable::remove(const ResourceId& type, const ResourceId& name)
{
    std::erase_if(entries_, [&](const ResourceEntry& entry) {
        return entry.type == type && entry.name == name;
    });
}

std::string ResourceTable::serialize() const
{
    std::string out(kTableMagic);
    putNumber(out, entries_.size(), 4);
    for (const ResourceEntry& entry : entries_) {
        putId(out, entry.type);
        putId(out, entry.name);
        putNumber(out, entry.language, 2);
        putNumber(out, entry.data.size(), 8);
        out += entry.data;
    }
    return out;
}

std::optional<ResourceTable> ResourceTable::parse(const std::string& bytes)
{
    std::optional<std::vector<ResourceEntry>> entries = parseEntries(bytes, nullptr);
    if (!entries) {
        return std::nullopt;
    }
    ResourceTable table;
    table.entries_ = std::move(*entries);
    return table;
}

std::optional<std::vector<uint64_t>> ResourceTable::dataOffsets(const std::string& bytes)
{
    std::vector<uint64_t> offsets;
    if (!parseEntries(bytes, &offsets)) {
        return std::nullopt;
    }
    return offsets;
}

}  // namespace platform
