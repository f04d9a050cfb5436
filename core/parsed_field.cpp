#include "core/parsed_field.h"

#include <bit>
#include <charconv>
#include <string>

#include "core/core_database.h"
#include "platform/text_encoding.h"

namespace core {

namespace {

// Texts are formatted without the C library's locale: a host process that
// chose a decimal comma must not change what a value reads as.
std::wstring hexText(uint64_t value, int digits)
{
    static const wchar_t kDigits[] = L"0123456789ABCDEF";
    std::wstring text;
    do {
        text.insert(text.begin(), kDigits[value % 16]);
        value /= 16;
    } while (value != 0);
    if (text.size() < static_cast<size_t>(digits)) {
        text.insert(0, static_cast<size_t>(digits) - text.size(), L'0');
    }
    return L"0x" + text;
}

// "%f": six decimals.
std::wstring fixedText(double value)
{
    char digits[400];
    const auto written =
        std::to_chars(digits, digits + sizeof(digits), value, std::chars_format::fixed, 6);
    return std::wstring(digits, written.ptr);
}

struct NumberRead {
    uint32_t result = kBitsSuccess;
    uint64_t raw = 0;
};

// The bits of a plain number or enumeration field, zero-extended from the
// width of its data type.
template <typename Signed>
NumberRead readSigned(sBitReadState& state, uint32_t n)
{
    Signed value = 0;
    NumberRead read;
    if constexpr (sizeof(Signed) == 1) {
        read.result = ReadBitsS8(state, n, value);
    } else if constexpr (sizeof(Signed) == 2) {
        read.result = ReadBitsS16(state, n, value);
    } else if constexpr (sizeof(Signed) == 4) {
        read.result = ReadBitsS32(state, n, value);
    } else {
        read.result = ReadBitsS64(state.size, state.data, n, state.offset, value, state.lsb);
    }
    read.raw = static_cast<std::make_unsigned_t<Signed>>(value);
    return read;
}

template <typename Unsigned>
NumberRead readUnsigned(sBitReadState& state, uint32_t n)
{
    Unsigned value = 0;
    NumberRead read;
    if constexpr (sizeof(Unsigned) == 1) {
        read.result = ReadBitsU8(state.size, state.data, n, state.offset, value, state.lsb);
    } else if constexpr (sizeof(Unsigned) == 2) {
        read.result = ReadBitsU16(state.size, state.data, n, state.offset, value, state.lsb);
    } else if constexpr (sizeof(Unsigned) == 4) {
        read.result = ReadBitsU32(state.size, state.data, n, state.offset, value, state.lsb);
    } else {
        read.result = ReadBitsU64(state.size, state.data, n, state.offset, value, state.lsb);
    }
    read.raw = value;
    return read;
}

// A plain number: its raw value and, when wanted, its text.
bool readNumber(sBitReadState& state, const sPDBField& definition, bool wantText,
                sParsedField& field)
{
    const uint32_t n = definition.size;
    const bool hex = definition.hexDisplay;
    NumberRead read;
    std::wstring text;
    switch (static_cast<ePDBFieldType>(definition.dataType)) {
    case ePDBFieldType::Boolean:
        // Booleans may be up to 64 bits wide; the whole width is read and
        // any value but 0 is true.
        read = readUnsigned<uint64_t>(state, n);
        read.raw = read.raw != 0 ? 1 : 0;
        text = hex ? hexText(read.raw, 2) : std::to_wstring(read.raw);
        break;
    case ePDBFieldType::Int8:
        read = readSigned<int8_t>(state, n);
        text = hex ? hexText(read.raw, 2) : std::to_wstring(static_cast<int8_t>(read.raw));
        break;
    case ePDBFieldType::UInt8:
        read = readUnsigned<uint8_t>(state, n);
        text = hex ? hexText(read.raw, 2) : std::to_wstring(read.raw);
        break;
    case ePDBFieldType::Int16:
        read = readSigned<int16_t>(state, n);
        text = hex ? hexText(read.raw, 4) : std::to_wstring(static_cast<int16_t>(read.raw));
        break;
    case ePDBFieldType::UInt16:
        read = readUnsigned<uint16_t>(state, n);
        text = hex ? hexText(read.raw, 4) : std::to_wstring(read.raw);
        break;
    case ePDBFieldType::Int32:
        read = readSigned<int32_t>(state, n);
        text = hex ? hexText(read.raw, 8) : std::to_wstring(static_cast<int32_t>(read.raw));
        break;
    case ePDBFieldType::UInt32:
        read = readUnsigned<uint32_t>(state, n);
        text = hex ? hexText(read.raw, 8) : std::to_wstring(read.raw);
        break;
    case ePDBFieldType::Int64:
        read = readSigned<int64_t>(state, n);
        text = hex ? hexText(read.raw, 16) : std::to_wstring(static_cast<int64_t>(read.raw));
        break;
    case ePDBFieldType::UInt64:
        read = readUnsigned<uint64_t>(state, n);
        text = hex ? hexText(read.raw, 16) : std::to_wstring(read.raw);
        break;
    case ePDBFieldType::Float:
        read = readUnsigned<uint32_t>(state, n);
        text = hex ? hexText(read.raw, 4)
                   : fixedText(std::bit_cast<float>(static_cast<uint32_t>(read.raw)));
        break;
    case ePDBFieldType::Double:
        read = readUnsigned<uint64_t>(state, n);
        text = hex ? hexText(read.raw, 16) : fixedText(std::bit_cast<double>(read.raw));
        break;
    default:
        return false;
    }
    if (read.result != kBitsSuccess) {
        return false;
    }
    field.rawValue = read.raw;
    if (wantText) {
        field.valueText = std::move(text);
    }
    return true;
}

bool readEnumeration(const cCoreDatabase& database, sBitReadState& state,
                     const sPDBField& definition, bool wantText, sParsedField& field)
{
    const NumberRead read = definition.kind == kPDBFieldSignedEnum
                                ? readSigned<int32_t>(state, definition.size)
                                : readUnsigned<uint32_t>(state, definition.size);
    if (read.result != kBitsSuccess) {
        return false;
    }
    field.rawValue = read.raw;
    if (wantText) {
        field.valueText = database.GetEnumValueText(
            definition.dataType, static_cast<int32_t>(read.raw), definition.hexDisplay);
    }
    return true;
}

// Reads `count` bytes one at a time; false at the first that cannot be read.
bool readBytes(sBitReadState& state, uint64_t count, std::string& bytes)
{
    bytes.reserve(static_cast<size_t>(count));
    for (uint64_t i = 0; i < count; ++i) {
        uint8_t byte = 0;
        if (ReadBitsU8(state.size, state.data, 8, state.offset, byte, state.lsb) != kBitsSuccess) {
            return false;
        }
        bytes += static_cast<char>(byte);
    }
    return true;
}

bool readString(sBitReadState& state, ePDBFieldType type, uint32_t size, sParsedField& field)
{
    switch (type) {
    case ePDBFieldType::FixedAnsiString:
        return ReadCharString(state, 1, size / 8, field);
    case ePDBFieldType::FixedUcs2String:
        return ReadCharString(state, 2, size / 16, field);
    case ePDBFieldType::TerminatedAnsiString:
        return ReadTerminatedCharString(state, 1, field);
    case ePDBFieldType::TerminatedUcs2String:
        return ReadTerminatedCharString(state, 2, field);
    case ePDBFieldType::FixedUtf8String:
        // A fixed string of no bytes would read as terminated.
        return size >= 8 && ReadUTF8String(state, size / 8, field);
    case ePDBFieldType::TerminatedUtf8String:
        return ReadUTF8String(state, 0, field);
    default:
        return false;
    }
}

bool isString(ePDBFieldType type)
{
    switch (type) {
    case ePDBFieldType::FixedAnsiString:
    case ePDBFieldType::FixedUcs2String:
    case ePDBFieldType::TerminatedAnsiString:
    case ePDBFieldType::TerminatedUcs2String:
    case ePDBFieldType::FixedUtf8String:
    case ePDBFieldType::TerminatedUtf8String:
        return true;
    default:
        return false;
    }
}

}  // namespace

bool ReadCharString(sBitReadState& state, uint32_t width, uint64_t count, sParsedField& field)
{
    if ((width != 1 && width != 2) || count > kStringStagingSize / width) {
        return false;
    }
    const uint32_t start = state.offset;
    std::string bytes;
    if (!readBytes(state, width * count, bytes)) {
        return false;
    }
    if (width == 1) {
        field.valueText = platform::fromUtf8(bytes.substr(0, bytes.find('\0')));
    } else {
        size_t units = 0;
        while (units < count && (bytes[2 * units] != 0 || bytes[2 * units + 1] != 0)) {
            ++units;
        }
        field.valueText = platform::fromUtf16(std::string_view(bytes).substr(0, 2 * units), false);
    }
    field.definition.size = state.offset - start;
    field.rawValue = 0;
    field.valid = true;
    return true;
}

bool ReadTerminatedCharString(sBitReadState& state, uint32_t width, sParsedField& field)
{
    if (width != 1 && width != 2) {
        return false;
    }
    const uint32_t start = state.offset;
    uint64_t count = 0;
    for (;;) {
        uint16_t character = 0;
        if (ReadBitsU16(state.size, state.data, 8 * width, state.offset, character, state.lsb) !=
            kBitsSuccess) {
            break;
        }
        // A string that outgrows the staging area is refused, not cut.
        if (++count > kStringStagingSize / width) {
            state.offset = start;
            return false;
        }
        if (character == 0) {
            break;
        }
    }
    state.offset = start < state.size ? start : state.size;
    return ReadCharString(state, width, count, field);
}

bool ReadUTF8String(sBitReadState& state, uint64_t byteCount, sParsedField& field)
{
    if (byteCount > kStringStagingSize) {
        return false;
    }
    const uint32_t start = state.offset;
    std::string bytes;
    if (byteCount != 0) {
        if (!readBytes(state, byteCount, bytes)) {
            return false;
        }
    } else {
        for (;;) {
            if (bytes.size() == kStringStagingSize) {
                return false;
            }
            uint8_t byte = 0;
            if (ReadBitsU8(state.size, state.data, 8, state.offset, byte, state.lsb) !=
                kBitsSuccess) {
                return false;
            }
            bytes += static_cast<char>(byte);
            if (byte == 0) {
                break;
            }
        }
    }
    std::wstring text;
    if (platform::fromUtf8Strictly(bytes, text)) {
        field.valueText = text.substr(0, text.find(L'\0'));
    } else {
        field.valueText.clear();
    }
    field.definition.size = state.offset - start;
    field.rawValue = 0;
    field.valid = true;
    return true;
}

bool ReadParsedField(const cCoreDatabase& database, sBitReadState& state,
                     const sPDBField& definition, bool wantText, sParsedField& field)
{
    field.definition = definition;
    field.bitOffset = state.offset;
    field.valid = false;
    if (definition.kind == kPDBFieldEnum || definition.kind == kPDBFieldSignedEnum) {
        field.valid = readEnumeration(database, state, definition, wantText, field);
    } else if (definition.kind == kPDBFieldPlain) {
        const auto type = static_cast<ePDBFieldType>(definition.dataType);
        field.valid = isString(type) ? readString(state, type, definition.size, field)
                                     : readNumber(state, definition, wantText, field);
    }
    return field.valid;
}

}  // namespace core
