// The message table's source file. Its format (documented again at the top
// of every such file):
//
//   # a comment line; blank lines are skipped
//   [1033 1031 1036]          the languages of the entries that follow
//   0x3<TAB>Finish            identifier (hex with 0x, or decimal), one TAB,
//                             the text; \t stands for a TAB, \\ for a
//                             backslash, %-markers are kept for formatting
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "platform/message_table.h"

namespace pakimage {

// The texts by language, as written (without the line end the stored
// entries get). Nothing, with the line and reason, when the source is bad.
std::optional<std::map<uint16_t, platform::MessageTable>>
parseMessageSource(const std::string& source, std::string& error);

}  // namespace pakimage
