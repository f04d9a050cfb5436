/*
 * Keeps a module's resources as a list of typed, named, per-language entries and turns it into a
 * flat byte table and back. serialize writes the entries in stored order through putId and
 * putNumber. parseEntries walks the bytes with a bounds-checked Reader and yields views into them;
 * parse copies those views into a table, while dataOffsets and findData use them directly.
 * Look-ups without a language all go through pickLanguage, so a table in memory and its serialized
 * bytes answer alike.
 */
#include "platform/resources.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace platform {

namespace {

constexpr std::string_view kTableMagic = "PAKRSRC1";
// Kind byte in front of each type and name: 0 is followed by a 4-byte number, 1 by a 2-byte length
// and that many bytes of text.
constexpr uint8_t kNumberId = 0;
constexpr uint8_t kTextId = 1;
constexpr uint16_t kUnitedStatesEnglish = 1033;
// The largest length a 2-byte length field can hold.
constexpr size_t kLongestTextId = 0xffff;

// Writes the lowest `bytes` bytes of value, least significant first, and drops the higher ones:
// value 0x1234 with bytes 2 appends 0x34 then 0x12.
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
    // The length and the text are cut together, so the stored length always matches the bytes that
    // follow it.
    const size_t length = std::min(text.size(), kLongestTextId);
    out += static_cast<char>(kTextId);
    putNumber(out, length, 2);
    out.append(text, 0, length);
}

// Reads the serialized table front to back; every read checks what is left.
class Reader {
public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}

    // Reads little-endian, starting from the last byte: bytes 0x34 0x12 give 0x1234. The position
    // moves only on success.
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
    bool text(std::string_view& out, uint64_t length)
    {
        if (!has(length)) {
            return false;
        }
        // out views bytes_ itself, so it stays valid only as long as the parsed bytes do.
        out = bytes_.substr(at_, static_cast<size_t>(length));
        at_ += static_cast<size_t>(length);
        return true;
    }
    // Any kind byte other than 0 or 1 fails, as does a text id whose length runs past the end.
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
        std::string_view name;
        if (!text(name, value)) {
            return false;
        }
        out = std::string(name);
        return true;
    }
    size_t position() const { return at_; }
    bool atEnd() const { return at_ == bytes_.size(); }

private:
    // Compared with what is left rather than with at_ + count, so a huge 64-bit size read from the
    // file cannot wrap around and pass.
    bool has(uint64_t count) const { return count <= bytes_.size() - at_; }

    std::string_view bytes_;
    size_t at_ = 0;
};

// One entry as it lies in serialized bytes.
struct EntryView {
    ResourceId type;
    ResourceId name;
    uint16_t language = kNeutralLanguage;
    std::string_view data;
    uint64_t dataOffset = 0;
};

// The entries in stored order. A table holding the same resource twice is
// not rejected; look-ups find the first.
std::optional<std::vector<EntryView>> parseEntries(std::string_view bytes)
{
    // Bytes that are too short or start otherwise fail before any reading; the Reader then steps
    // over the magic.
    if (bytes.substr(0, kTableMagic.size()) != kTableMagic) {
        return std::nullopt;
    }
    Reader reader(bytes);
    std::string_view magic;
    uint64_t count = 0;
    if (!reader.text(magic, kTableMagic.size()) || !reader.number(count, 4)) {
        return std::nullopt;
    }
    std::vector<EntryView> entries;
    // count comes from the file; an entry that does not fit fails the whole parse, so a count
    // larger than the entries present never reads past the end.
    for (uint64_t i = 0; i < count; ++i) {
        EntryView entry;
        uint64_t language = 0;
        uint64_t size = 0;
        if (!reader.id(entry.type) || !reader.id(entry.name) || !reader.number(language, 2) ||
            !reader.number(size, 8)) {
            return std::nullopt;
        }
        entry.language = static_cast<uint16_t>(language);
        // Taken after the size field: for one entry with numeric type and name this is 8 + 4 + 5 +
        // 5 + 2 + 8 = 32.
        entry.dataOffset = reader.position();
        if (!reader.text(entry.data, size)) {
            return std::nullopt;
        }
        entries.push_back(std::move(entry));
    }
    // Bytes left after the last counted entry make the whole table invalid.
    if (!reader.atEnd()) {
        return std::nullopt;
    }
    return entries;
}

// Windows's choice among the languages of one resource: the neutral entry,
// else US English, else the first one stored.
template <typename Entry>
const Entry* pickLanguage(const std::vector<Entry>& entries, const ResourceId& type,
                          const ResourceId& name)
{
    const Entry* first = nullptr;
    const Entry* english = nullptr;
    // A neutral entry wins at once, even when a US English one was stored before it; otherwise
    // only the first English entry and the first entry of any language are kept.
    for (const Entry& entry : entries) {
        if (entry.type != type || entry.name != name) {
            continue;
        }
        if (entry.language == kNeutralLanguage) {
            return &entry;
        }
        if (english == nullptr && entry.language == kUnitedStatesEnglish) {
            english = &entry;
        }
        if (first == nullptr) {
            first = &entry;
        }
    }
    return english != nullptr ? english : first;
}

}  // namespace

// The first exact match in stored order is returned, so a parsed table holding duplicates answers
// with the earlier one.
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
    return pickLanguage(entries_, type, name);
}

// Only the data is replaced, so the entry keeps its place in stored order; a new entry goes to the
// end. With duplicates from parse, only the first one is updated.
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

// Entries go out in stored order, so the offsets dataOffsets reads from the result line up with
// entries().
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

// Each entry's data is copied out of bytes, so the table outlives them; malformed input yields no
// partial table.
std::optional<ResourceTable> ResourceTable::parse(std::string_view bytes)
{
    std::optional<std::vector<EntryView>> views = parseEntries(bytes);
    if (!views) {
        return std::nullopt;
    }
    ResourceTable table;
    for (EntryView& view : *views) {
        table.entries_.push_back(
            {std::move(view.type), std::move(view.name), view.language, std::string(view.data)});
    }
    return table;
}

std::optional<std::vector<uint64_t>> ResourceTable::dataOffsets(std::string_view bytes)
{
    std::optional<std::vector<EntryView>> views = parseEntries(bytes);
    if (!views) {
        return std::nullopt;
    }
    std::vector<uint64_t> offsets;
    for (const EntryView& view : *views) {
        offsets.push_back(view.dataOffset);
    }
    return offsets;
}

// The returned view points into bytes, so the caller must keep them alive while using it.
std::optional<std::string_view>
ResourceTable::findData(std::string_view bytes, const ResourceId& type, const ResourceId& name)
{
    std::optional<std::vector<EntryView>> views = parseEntries(bytes);
    if (!views) {
        return std::nullopt;
    }
    const EntryView* entry = pickLanguage(*views, type, name);
    if (entry == nullptr) {
        return std::nullopt;
    }
    return entry->data;
}

}  // namespace platform
