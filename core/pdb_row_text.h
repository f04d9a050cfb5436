// The canonical table line of a row: every column written, numbers in
// decimal (an EnumEntry value in hexadecimal when the row says so), texts
// in double quotes. Reading the line back gives the same record, which is
// what a dump of a database and the row parsers' fuzz target rest on.
#pragma once

#include <string>

#include "core/pdb_table_formats.h"

namespace core {

std::wstring FieldRowText(const sPDBField& row);
std::wstring FragmentRowText(const sPDBFragment& row);
std::wstring EntityRowText(const sPDBEntity& row);
std::wstring EnumRowText(const sPDBEnum& row);
std::wstring EnumEntryRowText(const sPDBEnumEntry& row);

}  // namespace core
