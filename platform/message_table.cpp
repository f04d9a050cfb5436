/*
 * Turns a message table into resource bytes and back, and expands one entry's % markers with
 * inserts. formatMessage joins the steps: loadResource fetches the table's bytes for a language,
 * decodeMessageTable checks them and rebuilds the map, and expandMessage renders the chosen entry.
 * Decoding refuses any cut-short field or leftover byte, so a damaged resource yields nothing
 * rather than part of a table.
 */
#include "platform/message_table.h"

#include "platform/resources.h"
#include "platform/text_encoding.h"

namespace platform {

namespace {

void putNumber(std::string& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        // Least significant byte first: 0x01020304 appends the bytes 04 03 02 01.
        out += static_cast<char>((value >> (8 * i)) & 0xff);
    }
}

bool getNumber(const std::string& bytes, size_t& at, uint32_t& value)
{
    // `at` never passes the end here, so the difference cannot wrap; fewer than four bytes left is
    // a failure.
    if (bytes.size() - at < 4) {
        return false;
    }
    value = 0;
    // Starts from the last byte and shifts left, so the first byte ends up lowest, undoing
    // putNumber.
    for (int i = 3; i >= 0; --i) {
        value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<size_t>(i)]);
    }
    at += 4;
    return true;
}

bool isDigit(wchar_t ch)
{
    return ch >= L'0' && ch <= L'9';
}

}  // namespace

std::string encodeMessageTable(const MessageTable& table)
{
    std::string out;
    putNumber(out, static_cast<uint32_t>(table.size()));
    for (const auto& [id, text] : table) {
        const std::string bytes = toUtf8(text);
        putNumber(out, id);
        putNumber(out, static_cast<uint32_t>(bytes.size()));
        out += bytes;
    }
    return out;
}

std::optional<MessageTable> decodeMessageTable(const std::string& bytes)
{
    size_t at = 0;
    uint32_t count = 0;
    if (!getNumber(bytes, at, count)) {
        return std::nullopt;
    }
    MessageTable table;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t id = 0;
        uint32_t length = 0;
        if (!getNumber(bytes, at, id) || !getNumber(bytes, at, length)) {
            return std::nullopt;
        }
        if (bytes.size() - at < length) {
            return std::nullopt;
        }
        // A repeated identifier keeps the later text.
        table[id] = fromUtf8(std::string_view(bytes).substr(at, length));
        at += length;
    }
    // Bytes left over after the counted entries make the whole table invalid.
    if (at != bytes.size()) {
        return std::nullopt;
    }
    return table;
}

std::wstring expandMessage(const std::wstring& stored, const std::vector<std::wstring>& inserts)
{
    std::wstring out;
    out.reserve(stored.size());
    for (size_t i = 0; i < stored.size(); ++i) {
        const wchar_t ch = stored[i];
        // A lone % at the very end is copied as it is.
        if (ch != L'%' || i + 1 == stored.size()) {
            out += ch;
            continue;
        }
        const wchar_t next = stored[i + 1];
        if (isDigit(next) && next != L'0') {
            // At most two digits: "%123" is insert 12 followed by "3".
            size_t number = static_cast<size_t>(next - L'0');
            size_t markerLength = 2;
            if (i + 2 < stored.size() && isDigit(stored[i + 2])) {
                number = number * 10 + static_cast<size_t>(stored[i + 2] - L'0');
                markerLength = 3;
            }
            // `number` is at least 1, since a leading 0 never gets here; "%3" with two inserts
            // stays "%3".
            if (number <= inserts.size()) {
                out += inserts[number - 1];
            } else {
                out.append(stored, i, markerLength);
            }
            // The loop's own ++i steps past the last marker character.
            i += markerLength - 1;
            continue;
        }
        switch (next) {
        case L'0':
            // Whatever follows %0 is dropped.
            return out;
        case L'n':
            out += L"\r\n";
            break;
        case L't':
            out += L'\t';
            break;
        case L'%':
        case L' ':
        case L'.':
        case L'!':
            out += next;
            break;
        default:
            // An unknown escape such as "%x" keeps both characters.
            out += ch;
            out += next;
            break;
        }
        // Skips the escape character just handled.
        ++i;
    }
    return out;
}

std::optional<std::wstring> formatMessage(const Module& module, uint32_t id, uint16_t language,
                                          const std::vector<std::wstring>& inserts)
{
    std::optional<std::string> bytes =
        loadResource(module, resource_type::kMessageTable, ResourceId(kMessageTableName), language);
    if (!bytes) {
        return std::nullopt;
    }
    std::optional<MessageTable> table = decodeMessageTable(*bytes);
    if (!table) {
        return std::nullopt;
    }
    auto found = table->find(id);
    if (found == table->end()) {
        return std::nullopt;
    }
    return expandMessage(found->second, inserts);
}

}  // namespace platform
