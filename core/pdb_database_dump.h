// A loaded database as text: every table in its canonical row form, the
// two name indexes and the four modifier maps, one line each, in key
// order. Two databases hold the same when their dumps are equal, however
// their tables were encoded.
#pragma once

#include <string>

#include "core/core_database.h"

namespace core {

std::wstring DumpDatabase(const cCoreDatabase& database);

}  // namespace core
