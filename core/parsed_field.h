// One field instance read from received bytes, and how a field of each
// kind and data type is read: numbers and enumerations with the bit
// readers, strings of one- or two-byte characters, UTF-8 strings, and the
// texts of their values.
#pragma once

#include <cstdint>
#include <string>

#include "core/bit_fields.h"
#include "core/pdb_table_formats.h"

namespace core {

class cCoreDatabase;

// The most bytes one string may take: the largest message there is.
inline constexpr uint64_t kStringStagingSize = 16640;

struct sParsedField {
    // A copy of the field's row; for strings the size is the number of
    // bits the string took.
    sPDBField definition;
    uint32_t bitOffset = 0;  // where the field starts
    // The field's bits zero-extended from the width of its data type (int8
    // -3 is 0xFD); booleans 0 or 1; floating fields their bit pattern;
    // strings 0.
    uint64_t rawValue = 0;
    // Only with value texts wanted, except for strings, whose text is
    // always set.
    std::wstring valueText;
    std::wstring fieldName;
    bool valid = false;
};

// Reads the field at the state's position into `field` (definition, bit
// offset, raw value, text) and answers whether it is valid. A read that
// fails leaves it invalid; the offset has then moved only for the
// characters of a string read before the failure.
bool ReadParsedField(const cCoreDatabase& database, sBitReadState& state,
                     const sPDBField& definition, bool wantText, sParsedField& field);

// `count` characters of 1 or 2 bytes, read 8 bits at a time in the state's
// order. The text runs to the first zero character: one-byte characters
// are the ANSI code page (UTF-8 here), two-byte ones UTF-16LE. More than
// kStringStagingSize bytes are refused.
bool ReadCharString(sBitReadState& state, uint32_t width, uint64_t count, sParsedField& field);
// A terminated string of 1- or 2-byte characters: its characters are
// counted up to and including the first zero one (or to the end of the
// data) and then read.
bool ReadTerminatedCharString(sBitReadState& state, uint32_t width, sParsedField& field);
// `byteCount` bytes of UTF-8, or with 0 the bytes up to and including the
// first zero byte. Text that does not decode leaves the value text empty
// and the field valid.
bool ReadUTF8String(sBitReadState& state, uint64_t byteCount, sParsedField& field);

}  // namespace core
