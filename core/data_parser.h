// Reads the value bytes of one received protocol item (one TLV value of a
// ZEP service message) field by field, as the protocol database lays out
// the item's entity, into one sParsedField per field instance.
//
// The bytes are outside input. The parser holds a share of the received
// block, takes the bytes only when they lie inside it, and one walk
// produces at most one field per bit of data and one more.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/bit_fields.h"
#include "core/parsed_field.h"
#include "core/protocol_entity_nav.h"
#include "core/shared_buffer.h"

namespace core {

class cDataParser : public cProtocolEntityNav {
public:
    // Takes the key and the bytes only when the buffer is valid, the bytes
    // lie inside its block and are at least one, the key has a value and
    // its entity type suits the buffer's protocol type (types 2 and 3 carry
    // entity types 0 to 6 and 9 to 11, the ZEP services' types 10 to 33
    // entity types 12 to 47). Otherwise the parser has no key and every
    // Parse fails.
    cDataParser(cCoreDatabase& database, const sProtocolBuffer& buffer, const sPDBEntityKey& key,
                const uint8_t* value, uint32_t length);

    bool GetFieldValue(uint32_t fieldID, int64_t& value) override;
    // True while there is data left to read.
    bool ContinueNavigation() override;
    bool ProcessField(const sPDBField* field, const std::wstring& name,
                      int64_t elementIndex) override;
    uint32_t GetOffset() const override { return mReadState.offset; }
    // Moves the read position, but never beyond the data.
    bool SetOffset(uint32_t offset) override;
    bool GetLSB() const override { return mReadState.lsb; }
    // The order changes only on a byte boundary.
    bool SetLSB(bool lsb) override;
    uint64_t GetElementLimit() const override;

    // The parser's own operations; a derived parser may replace them.
    //
    // Walks the entity once; a successful parse is never repeated, and one
    // after a failed parse starts again from the first bit.
    virtual bool Parse(bool wantValueTexts, bool trackNames);
    // What was read, in order; after a failed parse the fields read before
    // the failure.
    const std::vector<sParsedField>& GetParsedFields() const { return mParsedFields; }
    // The same, handed over; the parser keeps none.
    std::vector<sParsedField> TakeParsedFields() { return std::move(mParsedFields); }

    // The handoff reports of the two-value keys [4, 276], [4, 277],
    // [4, 278] and [4, 639] over exactly 16 bits, with their print formats.
    // Any key [4, x] moves the read position back to the start. Nothing in
    // the library calls it.
    virtual bool GetHandoffName(std::wstring& name, std::wstring& format);

private:
    void UpdateTrackedValue(const sParsedField& field);

    sProtocolBuffer mBuffer;
    sPDBEntityKey mKey;
    sBitReadState mReadState;
    std::vector<sParsedField> mParsedFields;
    bool mbWantValueTexts = true;
    bool mbParseResult = false;
};

}  // namespace core
