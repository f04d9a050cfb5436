// The key by which the protocol database and everything built on it
// address a protocol item: for ZEP items [entity type, message ID, TLV
// type]. Keys order element by element as unsigned numbers, a key that is
// a prefix of a longer one first, which is how the database's maps order
// them.
#pragma once

#include <cstdint>
#include <vector>

namespace core {

using sPDBEntityKey = std::vector<uint32_t>;

}  // namespace core
