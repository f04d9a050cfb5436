// Reads a Windows version block (VS_VERSIONINFO) back for tests, walking
// its nodes as a Windows tool would, independently of the code that wrote
// it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace pakbin::testing {

struct VersionBlock {
    uint32_t fileVersionHigh = 0;
    uint32_t fileVersionLow = 0;
    uint32_t productVersionHigh = 0;
    uint32_t productVersionLow = 0;
    // "040904B0" and the like: the strings of each table, narrowed (every
    // character above U+00FF reads as '?').
    std::map<std::string, std::map<std::string, std::string>> stringTables;
    // The first translation of VarFileInfo: language, then code page.
    uint32_t translation = 0;
};

// Nothing when the bytes are not a well-formed version block.
std::optional<VersionBlock> readVersionBlock(const std::string& bytes);

}  // namespace pakbin::testing
