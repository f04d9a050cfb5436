/*
 * Reads single field instances out of a bit stream according to their database rows.
 * ReadParsedField dispatches by field kind: enumerations go through the signed or unsigned 32-bit
 * readers, while plain fields go to the string readers or to a table of per-type number formats.
 * Each format pairs a bit reader with the field's hex width and decimal formatter. Numbers keep
 * their zero-extended bits as the raw value, and strings record the number of bits they took in
 * the field's size. All text is produced without the C library's locale.
 */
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
    // Digits are prepended from least significant upward; the do-while gives a single "0" for
    // zero, so 0 with two digits is "0x00" and 0xFD is "0xFD".
    static const wchar_t kDigits[] = L"0123456789ABCDEF";
    std::wstring text;
    do {
        text.insert(text.begin(), kDigits[value % 16]);
        value /= 16;
    } while (value != 0);
    // Pads with leading zeros up to `digits`; longer values are not cut, so 0x1234 with two digits
    // stays "0x1234".
    if (text.size() < static_cast<size_t>(digits)) {
        text.insert(0, static_cast<size_t>(digits) - text.size(), L'0');
    }
    return L"0x" + text;
}

// "%f": six decimals.
std::wstring fixedText(double value)
{
    // Room for the longest fixed-format double: a sign, 309 integer digits, the point and six
    // decimals.
    char digits[400];
    const auto written =
        std::to_chars(digits, digits + sizeof(digits), value, std::chars_format::fixed, 6);
    return std::wstring(digits, written.ptr);
}

// The bit reader's status and the value as zero-extended bits.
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
    // Casting through the unsigned type of the same width zero-extends: int8 -3 becomes 0xFD, not
    // 0xFFFFFFFFFFFFFFFD.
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

NumberRead readBoolean(sBitReadState& state, uint32_t n)
{
    // Booleans may be up to 64 bits wide; the whole width is read and any
    // value but 0 is true.
    NumberRead read = readUnsigned<uint64_t>(state, n);
    read.raw = read.raw != 0 ? 1 : 0;
    return read;
}

// How a plain number is read and how its text reads: "%u", "%d" and the
// like of its type in decimal, or its bits in at least so many hexadecimal
// digits.
struct NumberFormat {
    // The reader used for the field's `size` bits.
    NumberRead (*read)(sBitReadState& state, uint32_t n);
    // The minimum number of hex digits when the field is shown in hex.
    int hexDigits;
    std::wstring (*decimal)(uint64_t raw);
};

template <typename T>
std::wstring decimalText(uint64_t raw)
{
    // Casting back to T restores the sign: raw 0xFD with T = int8_t gives "-3", printed as a
    // number rather than a character.
    return std::to_wstring(static_cast<T>(raw));
}

std::wstring floatText(uint64_t raw)
{
    // Float fields are read as 32 raw bits and reinterpreted here, so the raw value keeps the
    // exact bit pattern.
    return fixedText(std::bit_cast<float>(static_cast<uint32_t>(raw)));
}

std::wstring doubleText(uint64_t raw)
{
    return fixedText(std::bit_cast<double>(raw));
}

const NumberFormat* numberFormatOf(ePDBFieldType type)
{
    static const NumberFormat kBoolean{readBoolean, 2, decimalText<uint64_t>};
    static const NumberFormat kInt8{readSigned<int8_t>, 2, decimalText<int8_t>};
    static const NumberFormat kUInt8{readUnsigned<uint8_t>, 2, decimalText<uint8_t>};
    static const NumberFormat kInt16{readSigned<int16_t>, 4, decimalText<int16_t>};
    static const NumberFormat kUInt16{readUnsigned<uint16_t>, 4, decimalText<uint16_t>};
    static const NumberFormat kInt32{readSigned<int32_t>, 8, decimalText<int32_t>};
    static const NumberFormat kUInt32{readUnsigned<uint32_t>, 8, decimalText<uint32_t>};
    static const NumberFormat kInt64{readSigned<int64_t>, 16, decimalText<int64_t>};
    static const NumberFormat kUInt64{readUnsigned<uint64_t>, 16, decimalText<uint64_t>};
    // A float's bits in "0x%04X", as the original format has it.
    static const NumberFormat kFloat{readUnsigned<uint32_t>, 4, floatText};
    static const NumberFormat kDouble{readUnsigned<uint64_t>, 16, doubleText};
    switch (type) {
    case ePDBFieldType::Boolean:
        return &kBoolean;
    case ePDBFieldType::Int8:
        return &kInt8;
    case ePDBFieldType::UInt8:
        return &kUInt8;
    case ePDBFieldType::Int16:
        return &kInt16;
    case ePDBFieldType::UInt16:
        return &kUInt16;
    case ePDBFieldType::Int32:
        return &kInt32;
    case ePDBFieldType::UInt32:
        return &kUInt32;
    case ePDBFieldType::Int64:
        return &kInt64;
    case ePDBFieldType::UInt64:
        return &kUInt64;
    case ePDBFieldType::Float:
        return &kFloat;
    case ePDBFieldType::Double:
        return &kDouble;
    default:
        // Strings and unknown types have no number format; readNumber then fails.
        return nullptr;
    }
}

// A plain number: its raw value and, when wanted, its text.
bool readNumber(sBitReadState& state, const sPDBField& definition, bool wantText,
                sParsedField& field)
{
    const NumberFormat* format = numberFormatOf(static_cast<ePDBFieldType>(definition.dataType));
    if (format == nullptr) {
        return false;
    }
    // `definition.size` is the number of bits the field takes.
    const NumberRead read = format->read(state, definition.size);
    if (read.result != kBitsSuccess) {
        return false;
    }
    field.rawValue = read.raw;
    if (wantText) {
        // Hex shows the raw bits, so a negative int8 -3 shown in hex is "0xFD".
        field.valueText = definition.hexDisplay ? hexText(read.raw, format->hexDigits)
                                                : format->decimal(read.raw);
    }
    return true;
}

bool readEnumeration(const cCoreDatabase& database, sBitReadState& state,
                     const sPDBField& definition, bool wantText, sParsedField& field)
{
    // Signed enumerations are read as int32 and zero-extended, so casting raw back to int32_t for
    // the text lookup restores the negative value.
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
        // Each byte is 8 bits read in the state's bit order; the offset moves past the bytes
        // already read even when a later byte fails.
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
        // Fixed string sizes are in bits, so a 64-bit ANSI field is 8 characters and a 64-bit
        // UCS-2 field is 4.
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

}  // namespace

bool ReadCharString(sBitReadState& state, uint32_t width, uint64_t count, sParsedField& field)
{
    // The limit is in bytes, so two-byte strings may have at most half as many characters.
    if ((width != 1 && width != 2) || count > kStringStagingSize / width) {
        return false;
    }
    const uint32_t start = state.offset;
    std::string bytes;
    if (!readBytes(state, width * count, bytes)) {
        return false;
    }
    if (width == 1) {
        // A string with no zero byte keeps all of its bytes, since find then returns npos and
        // substr takes the rest.
        field.valueText = platform::fromUtf8(bytes.substr(0, bytes.find('\0')));
    } else {
        size_t units = 0;
        // The text ends at the first pair of zero bytes; the characters after it are still
        // consumed from the stream.
        while (units < count && (bytes[2 * units] != 0 || bytes[2 * units + 1] != 0)) {
            ++units;
        }
        field.valueText = platform::fromUtf16(std::string_view(bytes).substr(0, 2 * units), false);
    }
    // Overwrites the size copied from the row with the bits actually consumed; ReadParsedField
    // copies the row before reading, so this must come after.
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
    // First pass: counts characters, including the zero that ends the string, without keeping
    // them; ReadCharString then rereads them from the start.
    for (;;) {
        uint16_t character = 0;
        if (ReadBitsU16(state.size, state.data, 8 * width, state.offset, character, state.lsb) !=
            kBitsSuccess) {
            // Data that ends before a zero character ends the count; the characters already
            // counted still form the string.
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
    // Rewinds to where the string began, so the second pass reads the same characters.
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
        // Terminated form: the zero byte is kept and counted. Data that ends before a zero byte
        // fails the read, unlike the terminated character strings.
        for (;;) {
            // Checked before each read, so at most kStringStagingSize bytes, zero included, are
            // accepted.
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
        // The decoded text is cut at the first NUL, which drops the terminator and anything after
        // a zero inside a fixed-length field.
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
    // Definition and offset are set before reading, so even an invalid field records which row and
    // position it came from.
    field.definition = definition;
    field.bitOffset = state.offset;
    field.valid = false;
    // Kinds other than plain or enumeration read nothing and leave the field invalid with the
    // offset unchanged.
    if (definition.kind == kPDBFieldEnum || definition.kind == kPDBFieldSignedEnum) {
        field.valid = readEnumeration(database, state, definition, wantText, field);
    } else if (definition.kind == kPDBFieldPlain) {
        const auto type = static_cast<ePDBFieldType>(definition.dataType);
        field.valid = IsStringType(type) ? readString(state, type, definition.size, field)
                                         : readNumber(state, definition, wantText, field);
    }
    return field.valid;
}

}  // namespace core
