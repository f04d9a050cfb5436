// The five tables of the protocol database as the database holds them,
// each keyed as its rows are looked up.
#pragma once

#include <cstdint>
#include <map>
#include <utility>

#include "core/pdb_entity_key.h"
#include "core/pdb_table_formats.h"

namespace core {

// (struct ID, sequence): one row of the Struct table, a fragment.
using sPDBFragmentKey = std::pair<uint32_t, uint32_t>;
// (Enum ID, value).
using sPDBEnumEntryKey = std::pair<uint32_t, int32_t>;

using PDBFieldTable = std::map<uint32_t, sPDBField>;
using PDBFragmentTable = std::map<sPDBFragmentKey, sPDBFragment>;
using PDBEntityTable = std::map<sPDBEntityKey, sPDBEntity>;
using PDBEnumTable = std::map<uint32_t, sPDBEnum>;
using PDBEnumEntryTable = std::map<sPDBEnumEntryKey, sPDBEnumEntry>;

inline sPDBFragmentKey FragmentKeyOf(const sPDBFragment& row)
{
    return {row.structID, row.sequence};
}

}  // namespace core
