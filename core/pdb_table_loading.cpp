/*
 * Loads each table, from a module resource or a file, into its map keyed per table. A TableKind
 * bundles the table's display word, its row parser, the function that builds the map key and an
 * optional admit filter. loadResource and loadFile only open a cPDBTextFile and hand it to
 * loadLines, which parses every line into the table. The table is never cleared first, so rows
 * merge with whatever it already holds.
 */
#include "core/pdb_table_loading.h"

#include "core/pdb_text_file.h"
#include "core/text_format.h"

namespace core {

namespace {

// What sets one table apart from another while it loads.
template <typename Table, typename Row>
struct TableKind {
    // The table's name as shown in every log message, e.g. "DB [Struct] ...".
    const wchar_t* word;
    bool (*parse)(std::wstring_view line, Row& row);
    // Builds the map key: Field and Enum by ID, Struct by (struct ID, sequence), Entity by its
    // whole key, and EnumEntry by (Enum ID, value).
    typename Table::key_type (*keyOf)(const Row& row);
    // A row that parses but is still kept out, with a warning; null: none.
    bool (*admit)(const Row& row) = nullptr;
};

// Every loaded row ever reaches a ZEP message only through its key, so a
// key that no message can carry is left out rather than failing the load.
bool keyFitsAMessage(const sPDBEntity& row)
{
    // key[1] is checked as the message ID and key[2] as the TLV type. A key holding only the
    // entity type passes, and numbers after the third are not checked. For example, {5, 70000} is
    // refused because 70000 exceeds 0xFFFF.
    return (row.key.size() < 2 || row.key[1] <= kPDBLargestMessageID) &&
           (row.key.size() < 3 || row.key[2] <= kPDBLargestTLVType);
}

const TableKind<PDBFieldTable, sPDBField> kFieldKind{
    L"Field", ParseFieldRow, [](const sPDBField& row) { return row.fieldID; }};
const TableKind<PDBFragmentTable, sPDBFragment> kFragmentKind{L"Struct", ParseFragmentRow,
                                                              FragmentKeyOf};
const TableKind<PDBEntityTable, sPDBEntity> kEntityKind{
    L"Entity", ParseEntityRow, [](const sPDBEntity& row) { return row.key; }, keyFitsAMessage};
const TableKind<PDBEnumTable, sPDBEnum> kEnumKind{L"Enum", ParseEnumRow,
                                                  [](const sPDBEnum& row) { return row.enumID; }};
const TableKind<PDBEnumEntryTable, sPDBEnumEntry> kEnumEntryKind{
    L"Enum Entry", ParseEnumEntryRow, [](const sPDBEnumEntry& row) {
        return sPDBEnumEntryKey{row.enumID, row.value};
    }};

template <typename Table, typename Row>
bool loadLines(cPDBTextFile& text, const TableKind<Table, Row>& kind, Table& table,
               cPDBStatusLog& log)
{
    // Text that failed to open or decode fails the load with nothing logged here, and the table is
    // left untouched.
    if (!text.IsValid()) {
        return false;
    }
    bool result = true;
    uint32_t lineNumber = 0;
    std::wstring line;
    while (text.ReadLine(line)) {
        // A fresh Row for each line, so the parser sees the record defaults for any optional
        // columns.
        Row row;
        if (kind.parse(line, row)) {
            // A row refused by admit only draws a warning and does not change the result.
            if (kind.admit != nullptr && !kind.admit(row)) {
                log.Log(FormatText(L"DB [%s] Key out of range, line %u (%s)",
                                   {kind.word, lineNumber, line}),
                        kPDBLevelWarning);
            } else {
                // When the key is already present, the warning is logged and the later row
                // overwrites the earlier one. Two Field lines with ID 7 leave the second.
                auto [at, added] = table.try_emplace(kind.keyOf(row), row);
                if (!added) {
                    log.Log(FormatText(L"DB [%s] Duplicate key, line %u (%s)",
                                       {kind.word, lineNumber, line}),
                            kPDBLevelWarning);
                    at->second = std::move(row);
                }
            }
        } else if (!line.empty()) {
            log.Log(
                FormatText(L"DB [%s] Parsing error, line %u (%s)", {kind.word, lineNumber, line}),
                kPDBLevelError);
            result = false;
        }
        // Every line is counted, empty ones included, starting from 0.
        ++lineNumber;
    }
    return result;
}

template <typename Table, typename Row>
bool loadResource(const platform::LoadedModule& module, uint16_t id, const std::wstring& type,
                  const TableKind<Table, Row>& kind, Table& table, cPDBStatusLog& log)
{
    cPDBTextFile text(module, id, type);
    return loadLines(text, kind, table, log);
}

template <typename Table, typename Row>
bool loadFile(const std::wstring& fileName, const TableKind<Table, Row>& kind, Table& table,
              cPDBStatusLog& log)
{
    // An empty name is reported here; cPDBTextFile would otherwise refuse it without a log entry,
    // leaving its no-name status.
    if (fileName.empty()) {
        log.Log(FormatText(L"DB [%s] Invalid file name", {kind.word}), kPDBLevelError);
        return false;
    }
    cPDBTextFile text(fileName);
    return loadLines(text, kind, table, log);
}

}  // namespace

bool LoadFieldTableFromResource(const platform::LoadedModule& module, const std::wstring& type,
                                PDBFieldTable& table, cPDBStatusLog& log)
{
    return loadResource(module, kPDBFieldResource, type, kFieldKind, table, log);
}

bool LoadStructTableFromResource(const platform::LoadedModule& module, const std::wstring& type,
                                 PDBFragmentTable& table, cPDBStatusLog& log)
{
    return loadResource(module, kPDBStructResource, type, kFragmentKind, table, log);
}

bool LoadEntityTableFromResource(const platform::LoadedModule& module, const std::wstring& type,
                                 PDBEntityTable& table, cPDBStatusLog& log)
{
    return loadResource(module, kPDBEntityResource, type, kEntityKind, table, log);
}

bool LoadEnumTableFromResource(const platform::LoadedModule& module, const std::wstring& type,
                               PDBEnumTable& table, cPDBStatusLog& log)
{
    return loadResource(module, kPDBEnumResource, type, kEnumKind, table, log);
}

bool LoadEnumEntryTableFromResource(const platform::LoadedModule& module, const std::wstring& type,
                                    PDBEnumEntryTable& table, cPDBStatusLog& log)
{
    return loadResource(module, kPDBEnumEntryResource, type, kEnumEntryKind, table, log);
}

bool LoadFieldTableFromFile(const std::wstring& fileName, PDBFieldTable& table, cPDBStatusLog& log)
{
    return loadFile(fileName, kFieldKind, table, log);
}

bool LoadStructTableFromFile(const std::wstring& fileName, PDBFragmentTable& table,
                             cPDBStatusLog& log)
{
    return loadFile(fileName, kFragmentKind, table, log);
}

bool LoadEntityTableFromFile(const std::wstring& fileName, PDBEntityTable& table,
                             cPDBStatusLog& log)
{
    return loadFile(fileName, kEntityKind, table, log);
}

bool LoadEnumTableFromFile(const std::wstring& fileName, PDBEnumTable& table, cPDBStatusLog& log)
{
    return loadFile(fileName, kEnumKind, table, log);
}

bool LoadEnumEntryTableFromFile(const std::wstring& fileName, PDBEnumEntryTable& table,
                                cPDBStatusLog& log)
{
    return loadFile(fileName, kEnumEntryKind, table, log);
}

}  // namespace core
