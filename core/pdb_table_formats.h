// The rows of the protocol database's five text tables, Field, Struct,
// Entity, Enum and EnumEntry: the record each row is read into, the
// numbering the rest of the database shares, and the checks a row must
// pass.
//
// A row is one line of columns separated by "^". Runs of "^" count as one,
// so an empty column cannot be written: it disappears and the columns
// after it move left. Columns beyond a table's last are ignored. A number
// column is read leniently (text_utilities.h); a flag is an unsigned
// number that is not 0; a text column is written in double quotes, without
// escapes, "" being the empty text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/pdb_entity_key.h"

namespace core {

enum class ePDBFieldType : uint32_t {
    Boolean = 0,
    Int8 = 1,
    UInt8 = 2,
    Int16 = 3,
    UInt16 = 4,
    Int32 = 5,
    UInt32 = 6,
    Int64 = 7,
    UInt64 = 8,
    FixedAnsiString = 9,
    FixedUcs2String = 10,
    TerminatedAnsiString = 11,
    TerminatedUcs2String = 12,
    Float = 13,
    Double = 14,
    FixedUtf8String = 15,
    TerminatedUtf8String = 16,
};

// What one row of the Struct table (a fragment) contributes to its struct.
enum class ePDBFragmentType : int32_t {
    Field = 0,            // value: a field ID
    Struct = 1,           // value: the struct ID of a nested struct
    Pad = 2,              // value: the bit position to pad the struct to
    PadByFieldBits = 3,   // value: a field whose value is that bit position
    PadByFieldBytes = 4,  // value: a field whose value times 8 is that position
    PadToByte = 5,
    MsbFirst = 6,
    LsbFirst = 7,
};

// The modifier of a fragment and what its text holds.
enum class ePDBModifierType : int32_t {
    None = 0,
    FixedArray = 1,         // the element count
    VariableArray = 2,      // the field holding the element count
    Unused3 = 3,            // any text, no meaning
    Unused4 = 4,            // any text, no meaning
    Optional = 5,           // a condition (pdb_conditions.h)
    IndexRangeArray = 6,    // two fields: the first and the last index
    ExpressionArray = 7,    // an expression giving the element count
    StringBits = 8,         // the field holding the string's length in bits
    StringBytes = 9,        // ... in bytes
    StringCharacters = 10,  // ... in characters
};

// Field kinds.
inline constexpr int32_t kPDBFieldPlain = 0;
inline constexpr int32_t kPDBFieldEnum = 1;
inline constexpr int32_t kPDBFieldSignedEnum = 2;

// The highest entity type a row may have.
inline constexpr uint32_t kPDBMaxEntityType = 47;

struct sPDBField {
    uint32_t fieldID = 0;
    uint32_t size = 0;  // in bits
    int32_t kind = -1;
    uint32_t dataType = 0;  // an ePDBFieldType for kind 0, an Enum ID otherwise
    bool hexDisplay = false;
    bool auxFlag = false;
    int32_t auxID = -1;
    std::wstring name;

    bool operator==(const sPDBField&) const = default;
};

struct sPDBFragment {
    uint32_t structID = 0;
    uint32_t sequence = 0;
    int32_t bitOffset = 0;  // -1: follows the previous fragment
    ePDBFragmentType fragmentType = static_cast<ePDBFragmentType>(-1);
    uint32_t value = 0;
    ePDBModifierType modifierType = static_cast<ePDBModifierType>(-1);
    std::wstring modifierText;
    std::wstring name;

    bool operator==(const sPDBFragment&) const = default;
};

struct sPDBEntity {
    uint32_t entityType = 0xFFFFFFFF;
    sPDBEntityKey key;
    int32_t structID = -1;  // -1: the entity has no fields
    int32_t auxID = -1;
    bool auxFlag = false;
    int32_t auxValue = -1;
    std::wstring name;

    bool operator==(const sPDBEntity&) const = default;
};

struct sPDBEnum {
    uint32_t enumID = 0;
    bool auxFlag = false;
    int32_t auxID = -1;
    std::wstring name;

    bool operator==(const sPDBEnum&) const = default;
};

struct sPDBEnumEntry {
    uint32_t enumID = 0;
    int32_t value = -1;
    bool hexForm = false;
    std::wstring name;
    int32_t auxID = -1;

    bool operator==(const sPDBEnumEntry&) const = default;
};

// The six string types, fixed and terminated.
bool IsStringType(ePDBFieldType type);

// Each reads one line into a record that holds the defaults and checks the
// row; false (with the record perhaps partly filled) when the row has too
// few columns, a text column is not quoted, or a check fails.
bool ParseFieldRow(std::wstring_view line, sPDBField& row);
bool ParseFragmentRow(std::wstring_view line, sPDBFragment& row);
bool ParseEntityRow(std::wstring_view line, sPDBEntity& row);
bool ParseEnumRow(std::wstring_view line, sPDBEnum& row);
bool ParseEnumEntryRow(std::wstring_view line, sPDBEnumEntry& row);

// The row checks; the navigator and packer check an entity again before
// they use it.
bool ValidateField(const sPDBField& row);
bool ValidateFragment(const sPDBFragment& row);
bool ValidateEntity(const sPDBEntity& row);

// The text of a quoted column: trailing spaces are dropped, then the rest
// must be at least two characters long and begin and end with a double
// quote; the text is what lies between them.
std::optional<std::wstring> UnquoteText(std::wstring_view column);

}  // namespace core
