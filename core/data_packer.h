// Builds the value bytes of one protocol item to be sent (one TLV value of
// a ZEP request) from value texts: the walk visits the entity's fields in
// order, and each field instance takes a value text, by its dotted name or
// simply the next one in order, parses it by the field's type and writes
// it at the current bit position. Values packed earlier give later arrays
// their counts, strings their lengths, paddings their positions and
// optional parts their conditions.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/bit_fields.h"
#include "core/protocol_entity_nav.h"

namespace core {

// A value text and the name of the field it is for (empty: the next field
// in order takes it).
using sPDBPackValue = std::pair<std::wstring, std::wstring>;
using PDBPackValues = std::vector<sPDBPackValue>;

// The values of a text: its tokens separated by spaces (a token in double
// quotes may hold spaces), each without a name. An empty text gives none.
PDBPackValues SplitValueText(const std::wstring& text);

class cDataPacker : public cProtocolEntityNav {
public:
    // The most bytes one item may take.
    static constexpr uint32_t kBufferSize = 16640;
    // The item's limit by its entity type: 255 bytes for type 4, 4096 for
    // 5, 128 for 6, kBufferSize for every other and for an empty key.
    static uint32_t GetSizeLimit(const sPDBEntityKey& key);

    // Positional mode is on unless some value carries a name.
    cDataPacker(cCoreDatabase& database, const sPDBEntityKey& key, const PDBPackValues& values);

    // The value last packed into the field; uint64 values of 2^63 and more
    // are packed without being remembered.
    bool GetFieldValue(uint32_t fieldID, int64_t& value) override;
    bool ProcessField(const sPDBField* field, const std::wstring& name,
                      int64_t elementIndex) override;
    uint32_t GetOffset() const override { return mWriteState.offset; }
    // Moves the write position, never beyond the limit, and lengthens the
    // packed value when it moves past everything written.
    bool SetOffset(uint32_t offset) override;
    bool GetLSB() const override { return mWriteState.lsb; }
    // The order changes only on a byte boundary.
    bool SetLSB(bool lsb) override;
    uint64_t GetElementLimit() const override;

    // The packer's own operations. A derived packer may replace any of
    // them: the walk takes each field's text and writes each string
    // through whatever stands here.
    //
    // Walks the entity once; a successful pack is never repeated, and one
    // after a failed pack starts again from an empty buffer and the values
    // as given.
    virtual bool Pack();
    // The text for the field instance of this dotted name: the first value
    // of that name or of its full name, else in positional mode the next
    // unnamed value, which then takes the name. An empty text suits only
    // string fields.
    virtual bool GetValueText(const sPDBField& field, const std::wstring& name, std::wstring& text);
    // `count` characters of `width` bytes (1: the ANSI code page, UTF-8
    // here; 2: UTF-16LE), the text then zeros; with count 0 the text and
    // one zero character. A text longer than the count, or a string of more
    // than 16640 bytes, fails.
    virtual bool PackString(uint32_t width, uint64_t count, const std::wstring& text);
    // `byteCount` bytes of UTF-8, the text then zeros; with 0 the text and
    // a zero byte.
    virtual bool PackUTF8String(uint64_t byteCount, const std::wstring& text);

    // The packed length in bits: the furthest offset written or moved to.
    uint32_t GetHighestOffset() const { return mWriteState.highest; }
    // The first (highest offset + 7) / 8 bytes of the buffer.
    std::vector<uint8_t> GetPackedBytes() const;

private:
    void Reset();
    bool PackNumber(const sPDBField& field, const std::wstring& text);
    bool PackEnumeration(const sPDBField& field, const std::wstring& text);
    bool PackBytes(const std::string& bytes, uint64_t total);

    sPDBEntityKey mKey;
    sBitWriteState mWriteState;
    PDBPackValues mGivenValues;
    // The values as this pack has named them.
    PDBPackValues mValues;
    bool mbPositional = true;
    uint32_t mNextPosition = 0;
    // Field ID to the value packed last.
    std::map<uint32_t, int64_t> mRememberedValues;
    std::vector<uint8_t> mBuffer;
    bool mbPackResult = false;
};

}  // namespace core
