// Where the parts of a module file lie. The executable carries a fixed
// record, the image directory, in its own section; tools that add
// resources, a payload or a signature to the file patch that record in
// place instead of relinking. Its two certificate fields play the part of
// a Windows image's certificate directory entry: a signature covers every
// byte before the signature block except those 16 bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct ImageDirectory {
    uint64_t resourceOffset = 0;  // 0: no resource table yet
    uint64_t resourceSize = 0;
    uint64_t certificateOffset = 0;  // 0: not signed
    uint64_t certificateSize = 0;
};

inline constexpr char kImageDirectoryMagic[16] = "PAKIMAGEDIR0001";
inline constexpr uint64_t kImageDirectorySize = 48;       // magic + four fields
inline constexpr uint64_t kCertificateFieldsOffset = 32;  // within the record
inline constexpr uint64_t kCertificateFieldsSize = 16;

struct ImageLayout {
    uint64_t executableSize = 0;   // the executable as linked, before any resources
    uint64_t directoryOffset = 0;  // file offset of the image directory record
    ImageDirectory directory;

    // The end of the image: the executable and its resource table. A
    // package payload starts here.
    uint64_t imageEnd() const;
};

// Reads the layout of an executable or shared library file; nothing when
// it is not one of ours. The bytes need to reach at least to the end of the
// executable as linked; anything behind it is not looked at.
std::optional<ImageLayout> readImageLayout(const std::string& fileBytesPrefix);
std::optional<ImageLayout> readImageLayoutOfFile(const std::wstring& path);

// The 48 bytes of a directory record: the magic, then the four fields as
// 64-bit little-endian numbers.
std::string encodeImageDirectory(const ImageDirectory& directory);
// Nothing when the bytes are not a record (short, or the magic differs).
std::optional<ImageDirectory> decodeImageDirectory(std::string_view record);

}  // namespace platform
