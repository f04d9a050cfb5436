// Filling the database's tables from text: the library's own resources
// (type "ZEPDB": 130 Field, 131 Struct, 132 Entity, 133 Enum, 134
// EnumEntry) or the files "Field.txt" ... "EnumEntry.txt" of a folder. Each
// line is parsed as its table's row and keyed; a line that does not parse
// is an error and a later row with a key already present replaces the
// earlier one with a warning, both reported with the line number counted
// from 0. A loader is true when every line parsed.
#pragma once

#include <cstdint>
#include <string>

#include "core/pdb_status_log.h"
#include "core/pdb_tables.h"
#include "platform/loaded_module.h"

namespace core {

inline constexpr uint16_t kPDBFieldResource = 130;
inline constexpr uint16_t kPDBStructResource = 131;
inline constexpr uint16_t kPDBEntityResource = 132;
inline constexpr uint16_t kPDBEnumResource = 133;
inline constexpr uint16_t kPDBEnumEntryResource = 134;

// The largest message ID and TLV type a ZEP message can carry: an entity
// key beyond them names nothing that could ever be sent or received.
inline constexpr uint32_t kPDBLargestMessageID = 0xFFFF;
inline constexpr uint32_t kPDBLargestTLVType = 0xFF;

bool LoadFieldTableFromResource(const platform::LoadedModule& module, const std::wstring& type,
                                PDBFieldTable& table, cPDBStatusLog& log);
bool LoadStructTableFromResource(const platform::LoadedModule& module, const std::wstring& type,
                                 PDBFragmentTable& table, cPDBStatusLog& log);
bool LoadEntityTableFromResource(const platform::LoadedModule& module, const std::wstring& type,
                                 PDBEntityTable& table, cPDBStatusLog& log);
bool LoadEnumTableFromResource(const platform::LoadedModule& module, const std::wstring& type,
                               PDBEnumTable& table, cPDBStatusLog& log);
bool LoadEnumEntryTableFromResource(const platform::LoadedModule& module, const std::wstring& type,
                                    PDBEnumEntryTable& table, cPDBStatusLog& log);

bool LoadFieldTableFromFile(const std::wstring& fileName, PDBFieldTable& table, cPDBStatusLog& log);
bool LoadStructTableFromFile(const std::wstring& fileName, PDBFragmentTable& table,
                             cPDBStatusLog& log);
bool LoadEntityTableFromFile(const std::wstring& fileName, PDBEntityTable& table,
                             cPDBStatusLog& log);
bool LoadEnumTableFromFile(const std::wstring& fileName, PDBEnumTable& table, cPDBStatusLog& log);
bool LoadEnumEntryTableFromFile(const std::wstring& fileName, PDBEnumEntryTable& table,
                                cPDBStatusLog& log);

// Rows own their texts, so emptying a table frees everything.
inline void FreeFieldTable(PDBFieldTable& table)
{
    table.clear();
}
inline void FreeFragmentTable(PDBFragmentTable& table)
{
    table.clear();
}
inline void FreeEntityTable(PDBEntityTable& table)
{
    table.clear();
}
inline void FreeEnumTable(PDBEnumTable& table)
{
    table.clear();
}
inline void FreeEnumEntryTable(PDBEnumEntryTable& table)
{
    table.clear();
}

}  // namespace core
