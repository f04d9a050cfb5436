/*
 * Writes zip archives by hand with minizip and zlib and joins them to a built package's program
 * image. appendZip does the core work: each TestMember sets its method, raw storage, recorded CRC
 * and size, encryption and name flag. rawDeflate, incompressibleBytes and manyMembers prepare
 * members for it. packageWithMembers cuts a built package back to its image with packageImage,
 * appends the test's archive and makes the result runnable by its owner.
 */
#include "test_zip.h"

#include <minizip/zip.h>

#include <random>

#include <gtest/gtest.h>

#include "platform/image_file.h"
#include "testing/file_bytes.h"

namespace pakbin::testing {

namespace {

// High byte 3 marks a Unix host, so readers take the mode from the top half of the external
// attributes; the low byte is spec version 20.
constexpr uLong kVersionMadeByUnix = (3 << 8) | 20;
constexpr uLong kUtf8NameFlag = 1 << 11;

}  // namespace

std::string rawDeflate(const std::string& data)
{
    z_stream stream{};
    // Negative window bits give a raw stream without the zlib header and trailer, which is how a
    // zip member stores it.
    EXPECT_EQ(deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, DEF_MEM_LEVEL,
                           Z_DEFAULT_STRATEGY),
              Z_OK);
    // deflateBound leaves room for a single Z_FINISH call to finish the stream; the string is then
    // cut to what was written.
    std::string out(deflateBound(&stream, data.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

std::string incompressibleBytes(std::size_t size)
{
    // A fixed seed gives the same bytes in every run.
    std::mt19937 random(20240101);
    std::string bytes(size, '\0');
    for (char& byte : bytes) {
        byte = static_cast<char>(random());
    }
    return bytes;
}

std::vector<TestMember> manyMembers(const std::string& folder, std::size_t count)
{
    std::vector<TestMember> members;
    members.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::string number = std::to_string(i);
        TestMember member(folder + "/" + number, number, kFileMode | 0644);
        // Each member records its own CRC, so the members stay valid though stored raw: "F/12"
        // holds "12" with that text's CRC.
        member.storedCrc = static_cast<uint32_t>(crc32(
            0, reinterpret_cast<const Bytef*>(number.data()), static_cast<uInt>(number.size())));
        members.push_back(std::move(member));
    }
    return members;
}

void appendZip(const std::filesystem::path& file, const std::vector<TestMember>& members)
{
    zipFile zip = zipOpen64(file.c_str(), APPEND_STATUS_CREATEAFTER);
    ASSERT_NE(zip, nullptr) << file;
    for (const TestMember& member : members) {
        zip_fileinfo info{};
        info.tmz_date.tm_year = 2024;
        info.tmz_date.tm_mday = 1;
        info.external_fa = static_cast<uLong>(member.unixMode) << 16;
        // Links and names ending in '/' count as non-files and get no deflate stream.
        const bool isFile = (member.unixMode & 0170000) != kLinkMode && member.name.back() != '/';
        const bool raw = member.storedCrc.has_value();
        // Raw members are stored as method 0 unless their content already is a deflate stream;
        // other files are deflated here.
        const int method = (isFile && !raw) || member.contentIsDeflated ? Z_DEFLATED : 0;
        const char* password = member.password.empty() ? nullptr : member.password.c_str();
        // Computed before the data is written because minizip needs the CRC up front when it
        // encrypts.
        uLong crc = crc32(0, reinterpret_cast<const Bytef*>(member.content.data()),
                          static_cast<uInt>(member.content.size()));
        int rc = zipOpenNewFileInZip4_64(zip, member.name.c_str(), &info, nullptr, 0, nullptr, 0,
                                         nullptr, method, Z_DEFAULT_COMPRESSION, raw ? 1 : 0,
                                         -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, password,
                                         crc, member.unixMode != 0 ? kVersionMadeByUnix : 20,
                                         member.utf8NameFlag ? kUtf8NameFlag : 0, 0);
        ASSERT_EQ(rc, ZIP_OK) << member.name;
        if (!member.content.empty()) {
            ASSERT_EQ(zipWriteInFileInZip(zip, member.content.data(),
                                          static_cast<unsigned>(member.content.size())),
                      ZIP_OK);
        }
        if (raw) {
            // A raw close records the given size and CRC instead of computing them, so a test can
            // store values that do not match the data.
            ASSERT_EQ(zipCloseFileInZipRaw64(zip,
                                             member.recordedSize.value_or(member.content.size()),
                                             *member.storedCrc),
                      ZIP_OK);
        } else {
            ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
        }
    }
    ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
}

std::string packageImage(const std::filesystem::path& package)
{
    std::optional<platform::ImageLayout> layout =
        platform::readImageLayoutOfFile(package.wstring());
    EXPECT_TRUE(layout.has_value()) << package;
    std::string bytes = test_support::readBytes(package);
    return layout ? bytes.substr(0, layout->imageEnd()) : bytes;
}

std::filesystem::path packageWithMembers(const std::filesystem::path& builtPackage,
                                         const std::filesystem::path& out,
                                         const std::vector<TestMember>& members)
{
    test_support::writeBytes(out, packageImage(builtPackage));
    appendZip(out, members);
    // Sets the mode to owner read, write and execute so the package can be started.
    std::filesystem::permissions(out, std::filesystem::perms::owner_all);
    return out;
}

}  // namespace pakbin::testing
