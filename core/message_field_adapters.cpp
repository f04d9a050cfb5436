/*
 * Implements the message adapters on the ZEP service buffer, the data parser and the data packer.
 * Splitting validates the buffer and keys each TLV by entity type, message ID and TLV type.
 * Parsing finds the first input with the wanted key and runs the parser over its value. Packing
 * checks every key against the first, packs each value text into bytes, and lays out a type byte
 * and a little-endian length before each value in one TLV area for MakeServiceMessage. Allocation
 * failures are caught at each public entry and become an empty list or null.
 */
#include "core/message_field_adapters.h"

#include <new>

#include "core/core_database.h"
#include "core/data_packer.h"
#include "core/data_parser.h"
#include "core/protocol_entity_field_enumerator.h"
#include "core/zep_service_message.h"

namespace core {

namespace {

constexpr uint32_t kMaxMessageID = 0xFFFF;
constexpr uint32_t kMaxTLVType = 0xFF;
// A ZEP key is entity type, message ID and TLV type; shorter keys are refused.
constexpr size_t kZEPKeySize = 3;

// Little-endian: the bytes 0x34, 0x12 give 0x1234.
uint16_t readU16(const uint8_t* bytes)
{
    return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

// Whether an input fits the message the first input starts: a value that
// does not fit its header field fails the message rather than being cut.
bool keyFits(const sPDBEntityKey& key, const sPDBEntityKey& first)
{
    return key.size() >= kZEPKeySize && key[0] == first[0] && key[1] == first[1] &&
           key[1] <= kMaxMessageID && key[2] <= kMaxTLVType;
}

bool isSingleTerminatedAnsiString(cCoreDatabase& database, const sPDBEntityKey& key)
{
    // Two fields are enough to know that it is not one.
    cProtocolEntityFieldEnumerator enumerator(database, key, 1);
    if (!enumerator.Enumerate() || enumerator.GetFieldIDs().size() != 1) {
        return false;
    }
    const sPDBField* field = database.FindField(enumerator.GetFieldIDs().front());
    return field != nullptr && field->kind == kPDBFieldPlain &&
           field->dataType == static_cast<uint32_t>(ePDBFieldType::TerminatedAnsiString);
}

sSharedBuffer* packMessage(const std::vector<sPDBPackInput>& inputs, cCoreDatabase& database)
{
    const sPDBEntityKey& first = inputs.front().key;
    if (first.size() < kZEPKeySize || first[0] < ePDBEntityTypeFirstZEP ||
        first[0] > ePDBEntityTypeLastZEP) {
        return nullptr;
    }
    std::vector<uint8_t> area;
    for (const sPDBPackInput& input : inputs) {
        if (!keyFits(input.key, first)) {
            return nullptr;
        }
        std::vector<uint8_t> value;
        if (!input.valueText.empty()) {
            cDataPacker packer(database, input.key, SplitValueText(input.valueText));
            // A pack that reaches no offset produced no bytes and counts as a failed value.
            if (!packer.Pack() || packer.GetHighestOffset() == 0) {
                return nullptr;
            }
            value = packer.GetPackedBytes();
            if (isSingleTerminatedAnsiString(database, input.key)) {
                // Drops the last packed byte, the string's zero terminator.
                value.pop_back();
            }
        }
        // Written as a subtraction so nothing can overflow: area.size() never exceeds
        // kMaxZEPTLVAreaSize, because every TLV before passed this same check.
        if (value.size() + kZEPTLVHeaderSize > kMaxZEPTLVAreaSize - area.size()) {
            return nullptr;
        }
        // Each TLV header is the TLV type byte followed by the value length, low byte first.
        area.push_back(static_cast<uint8_t>(input.key[2]));
        area.push_back(static_cast<uint8_t>(value.size() & 0xFF));
        area.push_back(static_cast<uint8_t>(value.size() >> 8));
        area.insert(area.end(), value.begin(), value.end());
    }
    const auto entityType = static_cast<int32_t>(first[0]);
    const ePDBEntityRole role = GetEntityRole(entityType);
    // Service and the response and indication flags all come from the first key's entity type;
    // every other key matched it in keyFits.
    return MakeServiceMessage(static_cast<uint32_t>(area.size()), GetEntityService(entityType),
                              static_cast<uint16_t>(first[1]), role == ePDBEntityRole::Response,
                              role == ePDBEntityRole::Indication, area.data());
}

}  // namespace

sPDBPackInput MakeEnableInput(const sPDBEntityKey& key)
{
    return {key, L"1"};
}

std::vector<sPDBNavInput> SplitServiceMessage(const sProtocolBuffer& message)
{
    std::vector<sPDBNavInput> inputs;
    const int32_t type = message.GetType();
    if (!message.IsValid() || type < eProtocolTypeFirst || type > eProtocolTypeLast) {
        return inputs;
    }
    try {
        const sZEPServiceBuffer zep(message.GetSharedBuffer());
        if (!zep.IsValid()) {
            return inputs;
        }
        // The indication flag in the first header byte, together with the protocol type, selects
        // the entity type of every key.
        const bool indication = (zep.GetData()[0] & kZEPFlagIndication) != 0;
        const auto entityType = static_cast<uint32_t>(GetEntityType(indication, type));
        const auto messageID = static_cast<uint32_t>(zep.GetMessageID());
        for (const uint8_t* tlv : zep.GetTLVs()) {
            const uint16_t length = readU16(tlv + 1);
            if (length == 0) {
                continue;
            }
            inputs.push_back(
                {MakeEntityKey(entityType, messageID, tlv[0]), tlv + kZEPTLVHeaderSize, length});
        }
    } catch (const std::bad_alloc&) {
        // A list cut short by an allocation failure is not returned; the caller gets none.
        inputs.clear();
    }
    return inputs;
}

std::vector<sParsedField> ParseTLVFields(const sPDBEntityKey& key,
                                         const std::vector<sPDBNavInput>& inputs,
                                         cCoreDatabase& database, const sProtocolBuffer& message)
{
    if (inputs.empty() || key.size() < kZEPKeySize) {
        return {};
    }
    try {
        for (const sPDBNavInput& input : inputs) {
            // Only the first input with this key is parsed; later duplicates are ignored.
            if (input.key == key) {
                cDataParser parser(database, message, key, input.value, input.length);
                parser.Parse(false, false);
                // Parse's own result is not checked, so the fields read up to a failure are still
                // returned.
                return parser.TakeParsedFields();
            }
        }
    } catch (const std::bad_alloc&) {
        // Out of memory the message is as good as unreadable.
    }
    return {};
}

sSharedBuffer* PackServiceMessage(const std::vector<sPDBPackInput>& inputs, cCoreDatabase& database)
{
    if (inputs.empty()) {
        return nullptr;
    }
    try {
        return packMessage(inputs, database);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace core
