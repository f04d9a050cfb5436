/*
 * Signs a package outside pakbuild. It pads the file to the signature alignment and digests its
 * signed range with the platform's code. The openssl command then signs that digest's DigestInfo
 * as CMS. Finally the block goes after the padding, and the image directory records where it lies.
 * The file is written twice: once padded, because the layout and digest are read from disk, and
 * once with the new directory and the block.
 */
#include "openssl_signature.h"

#include <optional>

#include <gtest/gtest.h>

#include "platform/code_signature.h"
#include "platform/image_file.h"
#include "testing/file_bytes.h"
#include "testing/process_runner.h"

namespace fs = std::filesystem;

namespace pakbin::testing {

void signWithOpenssl(const fs::path& package, const std::string& key,
                     const std::string& certificate)
{
    std::string bytes = test_support::readBytes(package);
    // Adds zeros up to the next alignment boundary and nothing when already aligned: with
    // alignment 8 and 13 bytes, 3 zeros.
    bytes.append((platform::kSignatureAlignment - bytes.size() % platform::kSignatureAlignment) %
                     platform::kSignatureAlignment,
                 '\0');
    const uint64_t blockOffset = bytes.size();
    test_support::writeBytes(package, bytes);

    std::optional<platform::ImageLayout> layout =
        platform::readImageLayoutOfFile(package.wstring());
    ASSERT_TRUE(layout) << package;
    // The digest is read from the padded file on disk, so it must follow the first write.
    std::optional<platform::PackageDigest> digest = platform::signedRangeDigest(
        package.wstring(),
        {blockOffset, layout->directoryOffset + platform::kCertificateFieldsOffset});
    ASSERT_TRUE(digest) << package;
    const fs::path content = package.string() + ".content";
    const fs::path signature = package.string() + ".cms";
    test_support::writeBytes(content, platform::digestInfo(*digest));
    const test_support::ProcessResult signing = test_support::runProcess(
        "openssl",
        {"cms", "-sign", "-binary", "-nosmimecap", "-nodetach", "-outform", "DER", "-in",
         content.string(), "-signer", certificate, "-inkey", key, "-out", signature.string()},
        test_support::withOwnEnvironment());
    ASSERT_EQ(signing.exitCode, 0) << signing.err;

    const std::string block = platform::encodeSignatureBlock(test_support::readBytes(signature));
    platform::ImageDirectory directory = layout->directory;
    directory.certificateOffset = blockOffset;
    directory.certificateSize = block.size();
    // Only the directory's bytes change in the padded copy; the block is appended after it.
    bytes.replace(layout->directoryOffset, platform::kImageDirectorySize,
                  platform::encodeImageDirectory(directory));
    test_support::writeBytes(package, bytes + block);
    // owner_all gives the owner read, write and execute permission.
    fs::permissions(package, fs::perms::owner_all);
}

}  // namespace pakbin::testing
