// Any bytes as the TLV value of any entity of the library's tables and of
// the walk tables: the first byte picks the entity. Nothing may crash or
// read outside the block, one parse produces at most one field per bit of
// data and one more, a parse is the same every time, with or without value
// texts and names, and parsing the value inside a whole message gives the
// same fields.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/data_parser.h"
#include "core/fuzz/fuzz_databases.h"
#include "core/message_field_adapters.h"
#include "core/zep_service_message.h"

namespace {

bool sameFields(const std::vector<core::sParsedField>& a, const std::vector<core::sParsedField>& b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].rawValue != b[i].rawValue || a[i].bitOffset != b[i].bitOffset ||
            a[i].definition != b[i].definition || a[i].valid != b[i].valid) {
            return false;
        }
    }
    return true;
}

// The value as the one TLV of a message of its entity.
sSharedBuffer* messageOf(const core::sPDBEntityKey& key, const uint8_t* value, uint32_t length)
{
    std::vector<uint8_t> bytes{0,
                               1,
                               0,
                               static_cast<uint8_t>(key[1]),
                               static_cast<uint8_t>(key[1] >> 8),
                               static_cast<uint8_t>((length + 3) & 0xFF),
                               static_cast<uint8_t>((length + 3) >> 8),
                               static_cast<uint8_t>(key[2]),
                               static_cast<uint8_t>(length & 0xFF),
                               static_cast<uint8_t>(length >> 8)};
    const int32_t role = (static_cast<int32_t>(key[0]) - 12) % 3;
    bytes[0] = role == 1 ? kZEPFlagResponse : role == 2 ? kZEPFlagIndication : 0;
    bytes.insert(bytes.end(), value, value + length);
    return new sSharedBuffer(fuzz_support::protocolTypeOf(key), static_cast<uint32_t>(bytes.size()),
                             bytes.data());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto& keys = fuzz_support::fuzzKeys();
    if (size < 2 || size - 1 > kMaxZEPTLVAreaSize - kZEPTLVHeaderSize) {
        return 0;
    }
    const fuzz_support::FuzzKey& target = keys[data[0] % keys.size()];
    const auto length = static_cast<uint32_t>(size - 1);
    const sProtocolBuffer block(
        new sSharedBuffer(fuzz_support::protocolTypeOf(target.key), length, data + 1));

    core::cDataParser plain(*target.database, block, target.key, block.GetData(), length);
    const bool parsed = plain.Parse(false, false);
    if (plain.GetParsedFields().size() > uint64_t{length} * 8 + 1) {
        std::abort();
    }
    core::cDataParser named(*target.database, block, target.key, block.GetData(), length);
    if (named.Parse(true, true) != parsed ||
        !sameFields(plain.GetParsedFields(), named.GetParsedFields())) {
        std::abort();
    }
    if (plain.Parse(false, false) != parsed ||
        !sameFields(plain.GetParsedFields(), named.GetParsedFields())) {
        std::abort();
    }

    const sProtocolBuffer message(messageOf(target.key, data + 1, length));
    const std::vector<core::sParsedField> fields = core::ParseTLVFields(
        target.key, core::SplitServiceMessage(message), *target.database, message);
    if (!sameFields(fields, plain.GetParsedFields())) {
        std::abort();
    }
    return 0;
}
