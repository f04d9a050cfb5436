/*
 * Reads the value bytes of one received protocol item into a list of parsed fields. The
 * constructor checks the key and the bytes against the buffer they came from, and only then sets
 * mKey and the bit read state. Parse walks the entity through the navigator base, which calls
 * ProcessField for each field instance. Each field read is appended to mParsedFields, and when its
 * ID has an entry in mTrackedValues its integer value is stored there for GetFieldValue.
 * GetHandoffName answers for a fixed set of messages without walking at all.
 */
#include "core/data_parser.h"

#include <functional>
#include <new>

#include "core/core_database.h"

namespace core {

namespace {

struct HandoffReport {
    uint32_t messageID;
    const wchar_t* name;
    const wchar_t* format;
};

// Message IDs under kHandoffEntityType that GetHandoffName names, each with a format for its
// value. Two IDs share one name.
constexpr HandoffReport kHandoffReports[] = {
    {276, L"idle_handoff", L"idle_handoff=%u"},
    {277, L"ms_access_handoff", L"ms_access_handoff=%u"},
    {278, L"ms_access_probe_handoff", L"ms_access_probe_handoff=%u"},
    {639, L"ms_access_handoff", L"ms_access_handoff=%u"},
};

constexpr uint32_t kHandoffEntityType = 4;
constexpr uint32_t kHandoffBits = 16;

// Buffers of protocol type 2 or 3 take entity types 0–6 and 9–11. Protocol types 10–33 take entity
// types from 12 up to kPDBMaxEntityType, and any other protocol type takes every entity type. For
// example, entity type 7 in a type-2 buffer is refused.
bool entityTypeSuits(int32_t protocolType, uint32_t entityType)
{
    if (protocolType == 2 || protocolType == 3) {
        return entityType <= 6 || (entityType >= 9 && entityType <= 11);
    }
    if (protocolType >= 10 && protocolType <= 33) {
        return entityType >= 12 && entityType <= kPDBMaxEntityType;
    }
    return true;
}

// The bytes must lie inside the block the handle keeps alive; pointers
// into different objects are compared through std::less, which orders any
// two of them.
bool liesInside(const sProtocolBuffer& buffer, const uint8_t* value, uint32_t length)
{
    const uint8_t* const begin = buffer.GetData();
    const uint8_t* const end = begin + buffer.GetSize();
    const std::less<const uint8_t*> before;
    return begin != nullptr && !before(value, begin) && before(value, end) &&
           length <= static_cast<size_t>(end - value);
}

}  // namespace

cDataParser::cDataParser(cCoreDatabase& database, const sProtocolBuffer& buffer,
                         const sPDBEntityKey& key, const uint8_t* value, uint32_t length)
    : cProtocolEntityNav(database), mBuffer(buffer)
{
    // A failed check returns with mKey left empty and the read state not initialised.
    if (!mBuffer.IsValid() || value == nullptr || length == 0 || key.empty() ||
        !entityTypeSuits(mBuffer.GetType(), key.front()) || !liesInside(mBuffer, value, length)) {
        return;
    }
    mKey = key;
    // A value is at most one block, 16640 bytes: its bits fit 32 bits.
    InitBitReadState(mReadState, value, length * 8);
}

bool cDataParser::GetFieldValue(uint32_t fieldID, int64_t& value)
{
    const auto tracked = mTrackedValues.find(fieldID);
    if (tracked == mTrackedValues.end() || !tracked->second.valid) {
        return false;
    }
    value = tracked->second.value;
    return true;
}

bool cDataParser::ContinueNavigation()
{
    // The walk goes on while unread bits remain. Once the offset reaches the size, for example
    // after the last of 24 bits, it stops.
    return mReadState.offset != mReadState.size;
}

bool cDataParser::ProcessField(const sPDBField* field, const std::wstring& name,
                               int64_t /*elementIndex*/)
{
    if (field == nullptr) {
        return false;
    }
    sParsedField parsed;
    parsed.fieldName = name;
    // ReadParsedField advances mReadState. A failed read drops this instance and fails the walk.
    if (!ReadParsedField(mDatabase, mReadState, *field, mbWantValueTexts, parsed)) {
        return false;
    }
    mParsedFields.push_back(std::move(parsed));
    UpdateTrackedValue(mParsedFields.back());
    return true;
}

// Array elements of one field all land here: the last one read wins.
void cDataParser::UpdateTrackedValue(const sParsedField& field)
{
    const auto tracked = mTrackedValues.find(field.definition.fieldID);
    if (tracked == mTrackedValues.end()) {
        return;
    }
    const uint64_t raw = field.rawValue;
    int64_t value = 0;
    // Raw bits are reinterpreted at the field's own width so that signed fields sign-extend: an
    // Int8 raw 0xFF becomes −1, while a UInt8 0xFF stays 255.
    if (field.definition.kind == kPDBFieldSignedEnum) {
        value = static_cast<int32_t>(raw);
    } else if (field.definition.kind == kPDBFieldEnum) {
        value = static_cast<uint32_t>(raw);
    } else {
        switch (static_cast<ePDBFieldType>(field.definition.dataType)) {
        case ePDBFieldType::Int8:
            value = static_cast<int8_t>(raw);
            break;
        case ePDBFieldType::Int16:
            value = static_cast<int16_t>(raw);
            break;
        case ePDBFieldType::Int32:
            value = static_cast<int32_t>(raw);
            break;
        case ePDBFieldType::Boolean:
        case ePDBFieldType::UInt8:
        case ePDBFieldType::UInt16:
        case ePDBFieldType::UInt32:
        case ePDBFieldType::Int64:
            value = static_cast<int64_t>(raw);
            break;
        case ePDBFieldType::UInt64:
            // A count or length of 2^63 and more has no signed value.
            if (raw >> 63 != 0) {
                return;
            }
            value = static_cast<int64_t>(raw);
            break;
        default:
            return;
        }
    }
    tracked->second = {true, value};
}

bool cDataParser::SetOffset(uint32_t offset)
{
    // The offset is clamped to the data's bit size. A jump past the end therefore leaves the
    // offset at the end, where ContinueNavigation stops the walk.
    mReadState.offset = offset < mReadState.size ? offset : mReadState.size;
    return true;
}

bool cDataParser::SetLSB(bool lsb)
{
    return SwitchBitOrder(mReadState.lsb, lsb, GetOffset());
}

uint64_t cDataParser::GetElementLimit() const
{
    // Every field takes at least a bit, but for one terminated string at
    // the very end of the data.
    return uint64_t{mReadState.size} + 1;
}

bool cDataParser::Parse(bool wantValueTexts, bool trackNames)
{
    // The flags are set before the cached-result check. A parse that already succeeded is not
    // redone, so its fields keep what the run that made them read.
    mbWantValueTexts = wantValueTexts;
    mbTrackNames = trackNames;
    if (mbParseResult) {
        return true;
    }
    // A retry after a failure starts with no fields, from the first bit, in LSB order.
    mParsedFields.clear();
    mReadState.offset = 0;
    mReadState.lsb = true;
    try {
        mbParseResult = ProcessEntity(mKey);
    } catch (const std::bad_alloc&) {
        // Out of memory a parse fails like any other; the host lives on.
        mbParseResult = false;
    }
    return mbParseResult;
}

bool cDataParser::GetHandoffName(std::wstring& name, std::wstring& format)
{
    // Answers only for a two-element key of the handoff entity type whose data is exactly 16 bits,
    // looking the message ID up in kHandoffReports. A 24-bit value fails even for a listed ID. The
    // read position is moved back to the first bit before the size check.
    if (mKey.size() != 2 || mKey[0] != kHandoffEntityType) {
        return false;
    }
    mReadState.offset = 0;
    if (mReadState.size != kHandoffBits) {
        return false;
    }
    for (const HandoffReport& report : kHandoffReports) {
        if (report.messageID == mKey[1]) {
            name = report.name;
            format = report.format;
            return true;
        }
    }
    return false;
}

}  // namespace core
