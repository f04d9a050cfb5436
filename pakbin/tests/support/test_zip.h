// Archives written by the tests themselves, for payloads pakbuild would
// never make: hostile names, encrypted members, links anywhere.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pakbin::testing {

struct TestMember {
    TestMember(std::string memberName, std::string memberContent, uint32_t mode = 0,
               std::string memberPassword = {})
        : name(std::move(memberName)), content(std::move(memberContent)), unixMode(mode),
          password(std::move(memberPassword))
    {}

    std::string name;       // bytes as stored
    std::string content;    // for a link: its target
    uint32_t unixMode = 0;  // full st_mode (type and bits); 0: none stored
    std::string password;   // not empty: encrypted
    // Set: the content is stored as it is with this CRC, which need not
    // be its own.
    std::optional<uint32_t> storedCrc;
    // With storedCrc: the uncompressed size recorded (by default the
    // content's), and whether the content is a raw deflate stream, stored
    // as the member's deflated data.
    std::optional<uint64_t> recordedSize;
    bool contentIsDeflated = false;
    bool utf8NameFlag = false;  // general-purpose flag bit 11
};

inline constexpr uint32_t kFileMode = 0100000;
inline constexpr uint32_t kFolderMode = 0040000;
inline constexpr uint32_t kLinkMode = 0120000;

// The raw deflate stream of `data`, as a zip member holds it.
std::string rawDeflate(const std::string& data);

// Bytes that deflate hardly shrinks, the same in every run: a member's
// compressed data is about as long as its pieces.
std::string incompressibleBytes(std::size_t size);

// Files "FOLDER/0" to "FOLDER/<count - 1>", each holding its number,
// stored as they are: enough of them for a count without zip64 records to
// wrap, written without a deflate stream each.
std::vector<TestMember> manyMembers(const std::string& folder, std::size_t count);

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
