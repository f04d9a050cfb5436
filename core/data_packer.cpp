/*
 * Turns value texts into the bytes of one protocol item. Pack resets the state and walks the
 * entity through the navigator base, which calls ProcessField for each field instance.
 * ProcessField takes that instance's text through GetValueText, picks a writer by the field's kind
 * and data type, and writes at the bit position in mWriteState into a zeroed buffer sized by
 * GetSizeLimit. Integer and enumeration values that pack are kept in mRememberedValues, where
 * GetFieldValue hands them back to the walk for later counts and conditions. GetPackedBytes
 * returns the buffer up to the highest bit reached, rounded up to whole bytes.
 */
#include "core/data_packer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <new>

#include "core/core_database.h"
#include "core/parsed_field.h"
#include "core/text_utilities.h"
#include "platform/text_encoding.h"

namespace core {

namespace {

// A value for a float field must be a float: a finite number beyond its
// range is refused as 256 is for a uint8, not sent as infinity.
bool textToFloat(const std::wstring& text, float& value)
{
    double wide = 0;
    if (!TextToDouble(text, wide)) {
        return false;
    }
    // A finite value beyond float's range fails: 1e39 is above the float maximum of about 3.4e38,
    // so it is refused and not narrowed to infinity.
    if (std::isfinite(wide) && std::fabs(wide) > std::numeric_limits<float>::max()) {
        return false;
    }
    value = static_cast<float>(wide);
    return true;
}

}  // namespace

// Every token becomes a value with an empty name. A packer given only such values stays in
// positional mode and hands them to fields in order.
PDBPackValues SplitValueText(const std::wstring& text)
{
    PDBPackValues values;
    if (text.empty()) {
        return values;
    }
    std::vector<std::wstring> tokens;
    TokenizeQuoted(text, tokens);
    values.reserve(tokens.size());
    for (std::wstring& token : tokens) {
        values.emplace_back(std::move(token), std::wstring());
    }
    return values;
}

uint32_t cDataPacker::GetSizeLimit(const sPDBEntityKey& key)
{
    if (key.empty()) {
        return kBufferSize;
    }
    // Only the key's first element, the entity type, decides the limit. The rest of the key plays
    // no part.
    switch (key.front()) {
    case 4:
        return 255;
    case 5:
        return 4096;
    case 6:
        return 128;
    default:
        return kBufferSize;
    }
}

// The buffer is allocated at the entity's limit and zero-filled, and the write state sees it as
// bytes × 8 bits. A type-4 item can therefore hold 255 × 8 = 2040 bits.
cDataPacker::cDataPacker(cCoreDatabase& database, const sPDBEntityKey& key,
                         const PDBPackValues& values)
    : cProtocolEntityNav(database), mKey(key), mGivenValues(values), mValues(values),
      mBuffer(GetSizeLimit(key), 0)
{
    // One named value turns positional mode off for the whole pack. From then on, unnamed values
    // are never handed out by position.
    for (const sPDBPackValue& value : values) {
        if (!value.second.empty()) {
            mbPositional = false;
        }
    }
    mWriteState.buffer = mBuffer.data();
    mWriteState.size = static_cast<uint32_t>(mBuffer.size()) * 8;
}

// Restores the state of a fresh packer. mValues gets back the names as given, which undoes the
// names positional mode assigned during a failed walk, and values remembered in that walk are
// dropped.
void cDataPacker::Reset()
{
    std::fill(mBuffer.begin(), mBuffer.end(), 0);
    mWriteState.offset = 0;
    mWriteState.highest = 0;
    mWriteState.lsb = true;
    mValues = mGivenValues;
    mNextPosition = 0;
    mRememberedValues.clear();
}

bool cDataPacker::GetFieldValue(uint32_t fieldID, int64_t& value)
{
    const auto remembered = mRememberedValues.find(fieldID);
    if (remembered == mRememberedValues.end()) {
        return false;
    }
    value = remembered->second;
    return true;
}

bool cDataPacker::SetOffset(uint32_t offset)
{
    // The offset is clamped to the buffer's bit size: with 128 bytes (1024 bits), an offset of
    // 2000 becomes 1024. Raising the highest offset afterwards lets a jump over padding count
    // toward the packed length even when nothing is written there.
    mWriteState.offset = offset < mWriteState.size ? offset : mWriteState.size;
    RaiseHighestOffset(mWriteState);
    return true;
}

bool cDataPacker::SetLSB(bool lsb)
{
    return SwitchBitOrder(mWriteState.lsb, lsb, GetOffset());
}

uint64_t cDataPacker::GetElementLimit() const
{
    return mWriteState.size;
}

bool cDataPacker::Pack()
{
    // A success is cached, so the buffer and remembered values of that pack stay as they are. Only
    // bad_alloc is caught here; any other exception reaches the caller.
    if (mbPackResult) {
        return true;
    }
    Reset();
    try {
        mbPackResult = ProcessEntity(mKey);
    } catch (const std::bad_alloc&) {
        // Out of memory a pack fails like any other; the host lives on.
        mbPackResult = false;
    }
    return mbPackResult;
}

std::vector<uint8_t> cDataPacker::GetPackedBytes() const
{
    // Rounded up to whole bytes in 64 bits: a highest offset of 13 bits gives (13 + 7) / 8 = 2
    // bytes.
    const size_t length = (uint64_t{mWriteState.highest} + 7) / 8;
    return std::vector<uint8_t>(mBuffer.begin(), mBuffer.begin() + static_cast<ptrdiff_t>(length));
}

bool cDataPacker::GetValueText(const sPDBField& field, const std::wstring& name, std::wstring& text)
{
    const std::wstring fullName = GetFullName(name);
    const sPDBPackValue* chosen = nullptr;
    // A name match is searched over every value, including values that positional mode has already
    // named. A later instance asking for a name taken earlier therefore gets that same value
    // again, not the next one.
    for (const sPDBPackValue& value : mValues) {
        if (value.second == name || value.second == fullName) {
            chosen = &value;
            break;
        }
    }
    if (chosen == nullptr) {
        if (!mbPositional || mNextPosition >= mValues.size()) {
            return false;
        }
        // With values ("1", "") and ("2", ""), field "a" takes "1" and names it "a"; field "b"
        // then finds no match and takes "2".
        sPDBPackValue& next = mValues[mNextPosition++];
        next.second = name;
        chosen = &next;
    }
    // An empty text is accepted only for a plain string field, where it packs as an empty string.
    // For numbers and enumerations it fails rather than parsing as zero.
    if (chosen->first.empty() && (field.kind != kPDBFieldPlain ||
                                  !IsStringType(static_cast<ePDBFieldType>(field.dataType)))) {
        return false;
    }
    text = chosen->first;
    return true;
}

bool cDataPacker::ProcessField(const sPDBField* field, const std::wstring& name,
                               int64_t /*elementIndex*/)
{
    std::wstring text;
    if (field == nullptr || !GetValueText(*field, name, text)) {
        return false;
    }
    // Enumerations are dispatched before the plain-kind check, and every other non-plain kind
    // fails. String sizes are in bits and divide down: a fixed UCS-2 field of 160 bits holds 10
    // characters, and a fixed ANSI field of 20 bits holds 2.
    if (field->kind == kPDBFieldEnum || field->kind == kPDBFieldSignedEnum) {
        return PackEnumeration(*field, text);
    }
    if (field->kind != kPDBFieldPlain) {
        return false;
    }
    const uint32_t size = field->size;
    switch (static_cast<ePDBFieldType>(field->dataType)) {
    case ePDBFieldType::FixedAnsiString:
        return PackString(1, size / 8, text);
    case ePDBFieldType::FixedUcs2String:
        return PackString(2, size / 16, text);
    case ePDBFieldType::TerminatedAnsiString:
        return PackString(1, 0, text);
    case ePDBFieldType::TerminatedUcs2String:
        return PackString(2, 0, text);
    case ePDBFieldType::FixedUtf8String:
        // A fixed string of no bytes would pack as terminated.
        return size >= 8 && PackUTF8String(size / 8, text);
    case ePDBFieldType::TerminatedUtf8String:
        return PackUTF8String(0, text);
    default:
        return PackNumber(*field, text);
    }
}

// Signed enumerations parse as int32 and are remembered sign-extended. Unsigned ones parse as
// uint32 and are remembered as 0 to 2^32 − 1. Both then serve GetFieldValue.
bool cDataPacker::PackEnumeration(const sPDBField& field, const std::wstring& text)
{
    if (field.kind == kPDBFieldSignedEnum) {
        int32_t value = 0;
        if (!ParseInt32(text, value) ||
            PutBitsS32(value, field.size, mWriteState) != kBitsSuccess) {
            return false;
        }
        mRememberedValues[field.fieldID] = value;
        return true;
    }
    uint32_t value = 0;
    if (!ParseUInt32(text, value) || PutBitsU32(value, field.size, mWriteState) != kBitsSuccess) {
        return false;
    }
    mRememberedValues[field.fieldID] = value;
    return true;
}

bool cDataPacker::PackNumber(const sPDBField& field, const std::wstring& text)
{
    const uint32_t n = field.size;
    sBitWriteState& state = mWriteState;
    // Writers without a tracked form raise the highest offset here.
    auto written = [&](uint32_t result) {
        if (result != kBitsSuccess) {
            return false;
        }
        RaiseHighestOffset(state);
        return true;
    };
    int64_t remembered = 0;
    // Each case parses the text at its own C++ type, so a value outside that type fails at
    // parsing, before anything is written. The value is then written in the field's n bits.
    switch (static_cast<ePDBFieldType>(field.dataType)) {
    case ePDBFieldType::Boolean: {
        uint8_t value = 0;
        if (!ParseUInt8(text, value)) {
            return false;
        }
        // Any nonzero byte packs as true: "5" is written and remembered as 1.
        value = value > 1 ? 1 : value;
        if (PutBitsU8(value, n, state) != kBitsSuccess) {
            return false;
        }
        remembered = value;
        break;
    }
    case ePDBFieldType::Int8: {
        int8_t value = 0;
        if (!ParseInt8(text, value) ||
            !written(WriteBitsS8(state.size, state.offset, state.buffer, n, value, state.lsb))) {
            return false;
        }
        remembered = value;
        break;
    }
    case ePDBFieldType::UInt8: {
        uint8_t value = 0;
        if (!ParseUInt8(text, value) || PutBitsU8(value, n, state) != kBitsSuccess) {
            return false;
        }
        remembered = value;
        break;
    }
    case ePDBFieldType::Int16: {
        int16_t value = 0;
        if (!ParseInt16(text, value) ||
            !written(WriteBitsS16(state.size, state.offset, state.buffer, n, value, state.lsb))) {
            return false;
        }
        remembered = value;
        break;
    }
    case ePDBFieldType::UInt16: {
        uint16_t value = 0;
        if (!ParseUInt16(text, value) ||
            !written(WriteBitsU16(state.size, state.offset, state.buffer, n, value, state.lsb))) {
            return false;
        }
        remembered = value;
        break;
    }
    case ePDBFieldType::Int32: {
        int32_t value = 0;
        if (!ParseInt32(text, value) || PutBitsS32(value, n, state) != kBitsSuccess) {
            return false;
        }
        remembered = value;
        break;
    }
    case ePDBFieldType::UInt32: {
        uint32_t value = 0;
        if (!ParseUInt32(text, value) || PutBitsU32(value, n, state) != kBitsSuccess) {
            return false;
        }
        remembered = value;
        break;
    }
    case ePDBFieldType::Int64: {
        int64_t value = 0;
        if (!ParseInt64(text, value) || PutBitsS64(value, n, state) != kBitsSuccess) {
            return false;
        }
        remembered = value;
        break;
    }
    case ePDBFieldType::UInt64: {
        uint64_t value = 0;
        if (!ParseUInt64(text, value) || PutBitsU64(value, n, state) != kBitsSuccess) {
            return false;
        }
        // The value is packed but not remembered, so a later count or condition on this field
        // finds no value. Stored as int64, 2^63 would read back as −2^63.
        if (value >> 63 != 0) {
            return true;
        }
        remembered = static_cast<int64_t>(value);
        break;
    }
    // Floats and doubles are written as their bit patterns through the 32- and 64-bit writers.
    // They return directly, so they never enter mRememberedValues.
    case ePDBFieldType::Float: {
        float value = 0;
        return textToFloat(text, value) &&
               PutBitsU32(std::bit_cast<uint32_t>(value), n, state) == kBitsSuccess;
    }
    case ePDBFieldType::Double: {
        // A number beyond a double's range is no double either: refused as
        // for a float, never sent as infinity.
        double value = 0;
        return TextToDouble(text, value) &&
               PutBitsU64(std::bit_cast<uint64_t>(value), n, state) == kBitsSuccess;
    }
    default:
        // ProcessField routes the string types elsewhere; any type without a case here fails.
        return false;
    }
    mRememberedValues[field.fieldID] = remembered;
    return true;
}

bool cDataPacker::PackBytes(const std::string& bytes, uint64_t total)
{
    // Writes exactly `total` bytes, the text's bytes first and then zeros: "ab" with a total of 4
    // writes a, b, 0, 0. Every byte raises the highest offset, so zero padding counts toward the
    // packed length.
    for (uint64_t i = 0; i < total; ++i) {
        const auto byte = i < bytes.size() ? static_cast<uint8_t>(bytes[i]) : uint8_t{0};
        if (WriteBitsU8(mWriteState.size, mWriteState.offset, mWriteState.buffer, 8, byte,
                        mWriteState.lsb) != kBitsSuccess) {
            return false;
        }
        RaiseHighestOffset(mWriteState);
    }
    return true;
}

bool cDataPacker::PackString(uint32_t width, uint64_t count, const std::wstring& text)
{
    if (width != 1 && width != 2) {
        return false;
    }
    const std::string bytes = width == 1 ? platform::toUtf8(text) : platform::toUtf16Le(text);
    // With count 0, the count becomes the characters plus one terminator. UTF-16LE "hi" is 4
    // bytes, so the count is 4 / 2 + 1 = 3 and 6 bytes are written.
    if (count == 0) {
        count = bytes.size() / width + 1;
    }
    // The count comes from the tables, up to 2^32 bits of characters: it is
    // compared before it is multiplied.
    if (count > kStringStagingSize / width || bytes.size() > width * count) {
        // The text must fit the count: a fixed 3-character field refuses a 4-character text
        // instead of cutting it.
        return false;
    }
    return PackBytes(bytes, width * count);
}

bool cDataPacker::PackUTF8String(uint64_t byteCount, const std::wstring& text)
{
    // The fixed size is checked against the staging area before the text is converted.
    if (byteCount > kStringStagingSize) {
        return false;
    }
    const std::string bytes = platform::toUtf8(text);
    // The text and its terminating zero must fit the staging area.
    if (bytes.size() >= kStringStagingSize) {
        return false;
    }
    if (byteCount != 0) {
        // A text that exactly fills a fixed size packs without a terminator: byteCount 4 with
        // "abcd" writes four bytes and no zero.
        return bytes.size() <= byteCount && PackBytes(bytes, byteCount);
    }
    return PackBytes(bytes, bytes.size() + 1);
}

}  // namespace core
