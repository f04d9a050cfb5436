// The permission bits a file ended up with, as tests compare them, and
// when it was born.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <optional>

namespace test_support {

// The mode's permission bits (07777), following links; 0 when the entry
// does not exist.
unsigned fileMode(const std::filesystem::path& path);

// The entry's birth time, a link's own; nothing where the file system keeps
// none.
std::optional<struct statx_timestamp> birthTime(const std::filesystem::path& path);

// Waits (ten seconds at most) until the clock that stamps new entries has
// moved past `time`, so that an entry born at `time` is older than anything
// made from then on. False when it did not within the bound.
bool waitForClockPast(const struct statx_timestamp& time);

}  // namespace test_support
