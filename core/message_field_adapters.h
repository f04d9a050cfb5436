// Whole ZEP service messages and their fields: a received message is split
// into one parser input per TLV, the TLV of a wanted entity key is parsed
// into field values, and a list of value texts is packed into a new
// request. The core object and the noise-mitigation object read and build
// message fields through nothing else.
//
// Every adapter answers an empty list or null instead of failing loudly;
// nothing is logged.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/parsed_field.h"
#include "core/pdb_entity_key.h"
#include "core/pdb_entity_types.h"
#include "core/shared_buffer.h"

namespace core {

class cCoreDatabase;

// One TLV of a received message, ready for parsing. The value lies inside
// the message's block and is good while a handle holds that block.
struct sPDBNavInput {
    sPDBEntityKey key;  // [entity type, message ID, TLV type]
    const uint8_t* value = nullptr;
    uint32_t length = 0;
};

// One TLV to be packed: its field values as text, in the form the packer
// reads (data_packer.h); an empty text is a TLV of length 0.
struct sPDBPackInput {
    sPDBEntityKey key;
    std::wstring valueText;
};

// The key with the value text "1": a request that turns a report on.
sPDBPackInput MakeEnableInput(const sPDBEntityKey& key);

// One input per TLV of a valid service message on a ZEP protocol type, in
// message order; TLVs of length 0 are left out.
std::vector<sPDBNavInput> SplitServiceMessage(const sProtocolBuffer& message);

// The fields of the first input of this key (of three values or more),
// parsed without value texts or names; a parse that fails part-way gives
// the fields read before the failure. `message` is the block the inputs
// lie in: the parser keeps it alive and reads nothing outside it.
std::vector<sParsedField> ParseTLVFields(const sPDBEntityKey& key,
                                         const std::vector<sPDBNavInput>& inputs,
                                         cCoreDatabase& database, const sProtocolBuffer& message);

// A new message (count 0, owned by the caller) with one TLV per input, or
// null. All keys need three values, the first an entity type of 12 to 47
// shared by all, with one message ID (at most 65535) and TLV types of at
// most 255. A value that does not pack fails the whole message, as does a
// TLV area beyond what one message holds. An entity that is one
// terminated ANSI string is sent without the string's zero byte.
sSharedBuffer* PackServiceMessage(const std::vector<sPDBPackInput>& inputs,
                                  cCoreDatabase& database);

}  // namespace core
