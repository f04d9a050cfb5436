// Changing a file that is already written, in place: the packager patches
// lengths and directory fields once it knows them.
#pragma once

#include <cstdint>
#include <string>

namespace pakimage {

// The file's size; false with a message in `error` when it cannot be read.
bool fileSize(const std::string& path, uint64_t& size, std::string& error);

// Writes `bytes` at `offset` without changing the rest of the file (beyond
// its end, the file grows).
bool writeAt(const std::string& path, uint64_t offset, const std::string& bytes,
             std::string& error);

}  // namespace pakimage
