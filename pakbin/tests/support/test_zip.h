// Archives written by the tests themselves, for payloads pakbuild would
// never make: hostile names, encrypted members, links anywhere.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace pakbin::testing {

struct TestMember {
    std::string name;
    std::string content;    // for a link: its target
    uint32_t unixMode = 0;  // full st_mode (type and bits); 0: none stored
    std::string password;   // not empty: encrypted
};

inline constexpr uint32_t kFileMode = 0100000;
inline constexpr uint32_t kFolderMode = 0040000;
inline constexpr uint32_t kLinkMode = 0120000;

// Appends a zip archive of the members to the file, offsets counted from
// the file's start; fails the test when the library refuses.
void appendZip(const std::filesystem::path& file, const std::vector<TestMember>& members);

// The package's program image: everything before its payload.
std::string packageImage(const std::filesystem::path& package);

// A package made of a built launcher image and the test's own archive.
std::filesystem::path packageWithMembers(const std::filesystem::path& builtPackage,
                                         const std::filesystem::path& out,
                                         const std::vector<TestMember>& members);

}  // namespace pakbin::testing
