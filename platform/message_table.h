// The message table: the resource (type kMessageTable, name 1, one entry
// per language) that holds every text the launcher shows or logs, and the
// formatting of its entries with inserts, as FormatMessage does it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/module.h"

namespace platform {

inline constexpr uint32_t kMessageTableName = 1;

using MessageTable = std::map<uint32_t, std::wstring>;

// Resource bytes: a count, then per entry its identifier, its length in
// bytes and its text in UTF-8, all numbers 32-bit little-endian.
std::string encodeMessageTable(const MessageTable& table);
std::optional<MessageTable> decodeMessageTable(const std::string& bytes);

// Expands one stored entry: %1 to %99 take the inserts in order (an insert
// that was not given leaves its marker as it stands), %n becomes CR LF,
// %t a tab, %% a percent sign, %0 ends the text without its final line end,
// %space, %. and %! stand for themselves. Other characters, stored line
// ends included, are copied as they are.
std::wstring expandMessage(const std::wstring& stored, const std::vector<std::wstring>& inserts);

// Fetches entry `id` in `language` from a module's message table and
// expands it; nothing when the table, the language or the entry is missing.
std::optional<std::wstring> formatMessage(const Module& module, uint32_t id, uint16_t language,
                                          const std::vector<std::wstring>& inserts);

}  // namespace platform
