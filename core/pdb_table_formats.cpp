/*
 * Reads single lines of the five database tables into their records and checks them. Each
 * Parse*Row splits the line at "^" with columnsOf, fills the record in column order, and uses
 * lenient number reads, readText for quoted columns and readFlag for flags. It then hands the
 * record to the matching Validate* check; Enum and EnumEntry rows have no such check and test only
 * their name and auxID in place. Optional trailing columns are read only when present, so the
 * caller's record must already hold the defaults for them.
 */
#include "core/pdb_table_formats.h"

#include <vector>

#include "core/text_utilities.h"

namespace core {

namespace {

// Columns each table needs at least.
constexpr size_t kFieldColumns = 6;
constexpr size_t kFragmentColumns = 8;
constexpr size_t kEntityColumns = 4;
constexpr size_t kEnumColumns = 4;
constexpr size_t kEnumEntryColumns = 3;

// The highest enumerator of each enum. A value read from text above it still casts to the enum
// type, so these bounds are what keep it in range.
constexpr uint32_t kLargestFieldType = static_cast<uint32_t>(ePDBFieldType::TerminatedUtf8String);
constexpr int32_t kLargestFragmentType = static_cast<int32_t>(ePDBFragmentType::LsbFirst);
constexpr int32_t kLargestModifierType = static_cast<int32_t>(ePDBModifierType::StringCharacters);

// Column indexes count only the columns SplitText returns, so a line whose columns collapse shifts
// every later column to the left.
std::vector<std::wstring_view> columnsOf(std::wstring_view line)
{
    std::vector<std::wstring_view> columns;
    SplitText(line, columns, L"^");
    return columns;
}

// Leaves text untouched when the column is not quoted, so the record keeps its earlier value after
// a failed read.
bool readText(std::wstring_view column, std::wstring& text)
{
    std::optional<std::wstring> unquoted = UnquoteText(column);
    if (!unquoted) {
        return false;
    }
    text = std::move(*unquoted);
    return true;
}

// Any value other than 0 counts as set; for example "2" reads as true.
bool readFlag(std::wstring_view column)
{
    return ReadLenientUInt32(column) != 0;
}

// Size is in bits. Numeric types accept 1 up to their width: an Int16 of 12 passes and one of 17
// fails. Fixed strings must be a whole number of characters: a FixedUcs2String of 48 bits (three
// characters) passes and one of 40 fails. Terminated strings take any size. Boolean shares the
// 64-bit limit.
bool sizeFitsType(uint32_t size, uint32_t type)
{
    switch (static_cast<ePDBFieldType>(type)) {
    case ePDBFieldType::Boolean:
    case ePDBFieldType::Int64:
    case ePDBFieldType::UInt64:
    case ePDBFieldType::Double:
        return size >= 1 && size <= 64;
    case ePDBFieldType::Int8:
    case ePDBFieldType::UInt8:
        return size >= 1 && size <= 8;
    case ePDBFieldType::Int16:
    case ePDBFieldType::UInt16:
        return size >= 1 && size <= 16;
    case ePDBFieldType::Int32:
    case ePDBFieldType::UInt32:
    case ePDBFieldType::Float:
        return size >= 1 && size <= 32;
    case ePDBFieldType::FixedAnsiString:
    case ePDBFieldType::FixedUtf8String:
        return size >= 8 && size % 8 == 0;
    case ePDBFieldType::FixedUcs2String:
        return size >= 16 && size % 16 == 0;
    case ePDBFieldType::TerminatedAnsiString:
    case ePDBFieldType::TerminatedUcs2String:
    case ePDBFieldType::TerminatedUtf8String:
        return true;
    }
    // A type value matching no enumerator falls out of the switch and fails.
    return false;
}

// None must carry no text, the array and Optional modifiers need some, and the three string-length
// modifiers need text and are allowed only on a Field fragment. Unused3 and Unused4 accept
// anything.
bool modifierTextFits(const sPDBFragment& row)
{
    switch (row.modifierType) {
    case ePDBModifierType::None:
        return row.modifierText.empty();
    case ePDBModifierType::FixedArray:
    case ePDBModifierType::VariableArray:
    case ePDBModifierType::Optional:
    case ePDBModifierType::IndexRangeArray:
    case ePDBModifierType::ExpressionArray:
        return !row.modifierText.empty();
    case ePDBModifierType::StringBits:
    case ePDBModifierType::StringBytes:
    case ePDBModifierType::StringCharacters:
        return !row.modifierText.empty() && row.fragmentType == ePDBFragmentType::Field;
    case ePDBModifierType::Unused3:
    case ePDBModifierType::Unused4:
        return true;
    }
    return false;
}

}  // namespace

// Only trailing spaces are removed, so a leading space puts something other than a quote first and
// the column is refused. The two-character column "" gives the empty text, while a lone quote
// fails the length check. Quotes inside the text are kept as they are.
std::optional<std::wstring> UnquoteText(std::wstring_view column)
{
    while (!column.empty() && column.back() == L' ') {
        column.remove_suffix(1);
    }
    if (column.size() < 2 || column.front() != L'"' || column.back() != L'"') {
        return std::nullopt;
    }
    return std::wstring(column.substr(1, column.size() - 2));
}

bool IsStringType(ePDBFieldType type)
{
    switch (type) {
    case ePDBFieldType::FixedAnsiString:
    case ePDBFieldType::FixedUcs2String:
    case ePDBFieldType::TerminatedAnsiString:
    case ePDBFieldType::TerminatedUcs2String:
    case ePDBFieldType::FixedUtf8String:
    case ePDBFieldType::TerminatedUtf8String:
        return true;
    default:
        return false;
    }
}

// The name must be non-empty and contain neither "^" nor ","; an auxID of -1 means none. Enum
// kinds skip the type checks because dataType then holds an Enum ID, and their size is capped at
// 32 bits. A kind other than the three listed fails.
bool ValidateField(const sPDBField& row)
{
    if (row.name.empty() || row.name.find_first_of(L"^,") != std::wstring::npos || row.auxID < -1) {
        return false;
    }
    if (row.kind == kPDBFieldEnum || row.kind == kPDBFieldSignedEnum) {
        return row.size >= 1 && row.size <= 32;
    }
    // dataType is unsigned, so the upper bound alone keeps it inside the enum.
    return row.kind == kPDBFieldPlain && row.dataType <= kLargestFieldType &&
           sizeFitsType(row.size, row.dataType);
}

bool ValidateFragment(const sPDBFragment& row)
{
    // The enum fields come straight from casts of read integers, so their integer form is
    // range-checked before any switch relies on them.
    const auto fragmentType = static_cast<int32_t>(row.fragmentType);
    const auto modifierType = static_cast<int32_t>(row.modifierType);
    if (fragmentType < 0 || fragmentType > kLargestFragmentType || modifierType < 0 ||
        modifierType > kLargestModifierType) {
        return false;
    }
    // A byte-order marker is accepted only as sequence 0.
    if ((row.fragmentType == ePDBFragmentType::MsbFirst ||
         row.fragmentType == ePDBFragmentType::LsbFirst) &&
        row.sequence != 0) {
        return false;
    }
    // A pad to bit position 0 is refused.
    if (row.fragmentType == ePDBFragmentType::Pad && row.value == 0) {
        return false;
    }
    // -1 means "where the previous fragment ended"; a position before the
    // struct's start means nothing.
    if (row.bitOffset < -1) {
        return false;
    }
    return modifierTextFits(row);
}

// key[0] must repeat entityType, as ParseEntityRow builds it, and at least one number must follow.
// For example, type 5 with the list "12,3" gives the key {5,12,3}. structID and auxID may be -1,
// meaning none.
bool ValidateEntity(const sPDBEntity& row)
{
    return row.entityType <= kPDBMaxEntityType && row.key.size() >= 2 &&
           row.key.front() == row.entityType && row.structID >= -1 && row.auxID >= -1 &&
           !row.name.empty();
}

bool ParseFieldRow(std::wstring_view line, sPDBField& row)
{
    const std::vector<std::wstring_view> columns = columnsOf(line);
    if (columns.size() < kFieldColumns) {
        return false;
    }
    // The columns are: ID, quoted name, size in bits, kind, data type and hex flag, then the
    // optional auxID and auxFlag.
    row.fieldID = ReadLenientUInt32(columns[0]);
    if (!readText(columns[1], row.name)) {
        return false;
    }
    row.size = ReadLenientUInt32(columns[2]);
    row.kind = ReadLenientInt32(columns[3]);
    row.dataType = ReadLenientUInt32(columns[4]);
    row.hexDisplay = readFlag(columns[5]);
    if (columns.size() > 6) {
        row.auxID = ReadLenientInt32(columns[6]);
    }
    if (columns.size() > 7) {
        row.auxFlag = readFlag(columns[7]);
    }
    return ValidateField(row);
}

bool ParseFragmentRow(std::wstring_view line, sPDBFragment& row)
{
    const std::vector<std::wstring_view> columns = columnsOf(line);
    if (columns.size() < kFragmentColumns) {
        return false;
    }
    // All eight columns are required: struct ID, sequence, fragment type, value, quoted name, bit
    // offset, modifier type and quoted modifier text.
    row.structID = ReadLenientUInt32(columns[0]);
    row.sequence = ReadLenientUInt32(columns[1]);
    row.fragmentType = static_cast<ePDBFragmentType>(ReadLenientInt32(columns[2]));
    row.value = ReadLenientUInt32(columns[3]);
    if (!readText(columns[4], row.name)) {
        return false;
    }
    row.bitOffset = ReadLenientInt32(columns[5]);
    row.modifierType = static_cast<ePDBModifierType>(ReadLenientInt32(columns[6]));
    if (!readText(columns[7], row.modifierText)) {
        return false;
    }
    return ValidateFragment(row);
}

bool ParseEntityRow(std::wstring_view line, sPDBEntity& row)
{
    const std::vector<std::wstring_view> columns = columnsOf(line);
    if (columns.size() < kEntityColumns) {
        return false;
    }
    // The type is read as signed and then cast, so a negative type becomes a large unsigned value
    // that ValidateEntity rejects.
    row.entityType = static_cast<uint32_t>(ReadLenientInt32(columns[0]));
    // The key is rebuilt from scratch so a reused record keeps no old numbers. The entity type
    // leads it and the comma list of column 1 follows. ParseNumberList's result is not checked; if
    // it adds no number, the key has size 1 and ValidateEntity refuses it.
    row.key.clear();
    row.key.push_back(row.entityType);
    ParseNumberList(columns[1], L",", row.key, false);
    if (!readText(columns[2], row.name)) {
        return false;
    }
    row.structID = ReadLenientInt32(columns[3]);
    if (columns.size() > 4) {
        row.auxID = ReadLenientInt32(columns[4]);
    }
    if (columns.size() > 5) {
        row.auxFlag = readFlag(columns[5]);
    }
    if (columns.size() > 6) {
        row.auxValue = ReadLenientInt32(columns[6]);
    }
    return ValidateEntity(row);
}

bool ParseEnumRow(std::wstring_view line, sPDBEnum& row)
{
    const std::vector<std::wstring_view> columns = columnsOf(line);
    if (columns.size() < kEnumColumns) {
        return false;
    }
    // No Validate function follows for Enum rows; the name and auxID tests here are the only
    // checks.
    row.enumID = ReadLenientUInt32(columns[0]);
    if (!readText(columns[1], row.name) || row.name.empty()) {
        return false;
    }
    // Some tables carry a quoted placeholder here; it leaves the default.
    if (columns[2].front() != L'"') {
        row.auxID = ReadLenientInt32(columns[2]);
    }
    row.auxFlag = readFlag(columns[3]);
    return row.auxID >= -1;
}

bool ParseEnumEntryRow(std::wstring_view line, sPDBEnumEntry& row)
{
    const std::vector<std::wstring_view> columns = columnsOf(line);
    if (columns.size() < kEnumEntryColumns) {
        return false;
    }
    row.enumID = ReadLenientUInt32(columns[0]);
    // A value that does not read leaves -1 and the row still loads.
    int32_t value = -1;
    // A failed read and a written -1 give the same value, so both rows key to (enumID, -1) in the
    // table.
    row.value = TextToInt32(columns[1], value) ? value : -1;
    const std::wstring_view valueColumn = columns[1];
    // hexForm records only whether the column begins with 0x or 0X, whether or not the value read:
    // "0x10" sets it and "16" does not.
    row.hexForm = valueColumn.size() >= 2 && valueColumn[0] == L'0' &&
                  (valueColumn[1] == L'x' || valueColumn[1] == L'X');
    if (!readText(columns[2], row.name) || row.name.empty()) {
        return false;
    }
    if (columns.size() > 3) {
        row.auxID = ReadLenientInt32(columns[3]);
    }
    // auxID stays -1 unless column 3 is present.
    return row.auxID >= -1;
}

}  // namespace core
