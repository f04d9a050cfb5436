// The permission bits a file ended up with, as tests compare them.
#pragma once

#include <filesystem>

namespace test_support {

// The mode's permission bits (07777), following links; 0 when the entry
// does not exist.
unsigned fileMode(const std::filesystem::path& path);

}  // namespace test_support
