// pakbuild's signing options, run as a process. The signature it writes is
// checked with the openssl command line, independently of the launcher's
// own verification: the block's framing, where the image directory says it
// is, and a SignedData whose content is the SHA-256 of the signed bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/image_file.h"
#include "platform/resources.h"
#include "testing/file_bytes.h"
#include "testing/process_runner.h"
#include "testing/temp_folder.h"
#include "testing/test_certificates.h"
#include "tools/image_writer.h"

namespace pakimage {
namespace {

using namespace std::string_literals;
using test_support::readBytes;
using test_support::runProcess;
using test_support::TestCertificates;
using test_support::withOwnEnvironment;
using test_support::writeBytes;

// Builds an unsigned little-endian number from count bytes starting at at. It walks from the
// highest byte down, shifting earlier bytes up each time, so bytes 10 00 00 00 with count 4 give
// 16. The caller must keep at+count within bytes.
uint64_t littleEndian(const std::string& bytes, size_t at, int count)
{
    uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i) {
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    }
    return value;
}

// Where a signed package's signature block lies, and the length the
// package recorded in BIN_LEN before it was signed.
struct SignedLayout {
    platform::ImageLayout image;
    // The decimal text stored in the BIN_LEN resource, parsed with std::stoull, which throws on
    // text that is not a number.
    uint64_t recordedLength = 0;
};

// EXPECTs record each failure in the running test, and the empty result lets the caller stop with
// ASSERT_TRUE. Both the layout reader and the full image reader must accept the bytes.
std::optional<SignedLayout> signedLayoutOf(const std::string& bytes)
{
    std::optional<platform::ImageLayout> layout = platform::readImageLayout(bytes);
    EXPECT_TRUE(layout.has_value());
    std::string why;
    std::optional<Image> image = readImage(bytes, why);
    EXPECT_TRUE(image.has_value()) << why;
    if (!layout || !image) {
        return std::nullopt;
    }
    const platform::ResourceEntry* length =
        image->resources.find(platform::resource_type::kRcdata, "BIN_LEN"s, 0);
    EXPECT_NE(length, nullptr);
    if (length == nullptr) {
        return std::nullopt;
    }
    return SignedLayout{*layout, std::stoull(length->data)};
}

class PackageSigningTest : public ::testing::Test {
protected:
    // Builds a payload folder holding one 3001-byte file and a certificate tree. Root issues the
    // intermediate, which issues the signer. Root also issues other, server and encipherment
    // directly. Server has only server-auth extended usage and encipherment only key agreement, so
    // neither allows code signing.
    void SetUp() override
    {
        ASSERT_TRUE(folder_.ok());
        payload_ = folder_.child("payload");
        std::filesystem::create_directory(payload_);
        writeBytes(payload_ + "/Setup.exe", std::string(3001, 's'));
        ASSERT_TRUE(certificates_.makeRoot("root"));
        ASSERT_TRUE(certificates_.issue("intermediate", "root", TestCertificates::kIntermediate));
        ASSERT_TRUE(certificates_.issue("signer", "intermediate", TestCertificates::kCodeSigning));
        ASSERT_TRUE(certificates_.issue("other", "root", TestCertificates::kCodeSigning));
        ASSERT_TRUE(certificates_.issue("server", "root",
                                        "basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth"));
        ASSERT_TRUE(certificates_.issue("encipherment", "root",
                                        "basicConstraints=CA:FALSE\nkeyUsage=keyAgreement"));
    }

    // Runs pakbuild as a separate process, with the test image as launcher and the extra arguments
    // appended, in its own environment so the test's settings do not leak in.
    test_support::ProcessResult build(const std::string& out, std::vector<std::string> extra)
    {
        std::vector<std::string> arguments{"--payload", payload_,     "--out",
                                           out,         "--launcher", PAK_TEST_IMAGE_PATH};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return runProcess(PAKBUILD_PATH, arguments, withOwnEnvironment());
    }

    // Passes the intermediate as the chain so that a verifier trusting only the root can build the
    // path down to the signer.
    std::vector<std::string> signedBy(const std::string& name)
    {
        return {"--sign-key",   certificates_.key(name),
                "--sign-cert",  certificates_.certificate(name),
                "--sign-chain", certificates_.certificate("intermediate")};
    }

    test_support::TempFolder folder_;
    // certificates_ is declared after folder_, so it is constructed with a folder that already
    // exists. Swapping the two declarations would read the path before the folder is made.
    TestCertificates certificates_{folder_.path().string()};
    std::string payload_;
};

TEST_F(PackageSigningTest, SignatureBlockFollowsThePaddedPackageAndSignsItsDigest)
{
    const std::string package = folder_.child("package.bin");
    test_support::ProcessResult result = build(package, signedBy("signer"));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::string bytes = readBytes(package);
    std::optional<SignedLayout> layout = signedLayoutOf(bytes);
    ASSERT_TRUE(layout.has_value());

    // BIN_LEN is the unsigned length; zeros up to the next multiple of 8.
    const uint64_t unsignedLength = layout->recordedLength;
    const uint64_t blockOffset = layout->image.directory.certificateOffset;
    // The block starts at the unsigned length rounded up to a multiple of 8. A length of 1001
    // gives (1001+7)/8*8 = 1008, hence 7 zero bytes of padding. A length already a multiple of 8
    // gets none.
    EXPECT_EQ(blockOffset, (unsignedLength + 7) / 8 * 8);
    const uint64_t padding = blockOffset - unsignedLength;
    EXPECT_EQ(bytes.substr(unsignedLength, padding), std::string(padding, '\0'));
    // The certificate size and the block's own first four bytes must both equal the distance from
    // the block to the end of the file, so the block is last. Four fixed bytes follow, and the DER
    // signature starts 8 bytes into the block.
    EXPECT_EQ(layout->image.directory.certificateSize, bytes.size() - blockOffset);
    EXPECT_EQ(littleEndian(bytes, blockOffset, 4), bytes.size() - blockOffset);
    EXPECT_EQ(bytes.substr(blockOffset + 4, 4), "\x00\x02\x02\x00"s);

    // The covered bytes are everything before the block except the 16 bytes of certificate fields
    // in the directory. Those fields hold the block's own position and size, which the signature
    // cannot include.
    const size_t excluded = layout->image.directoryOffset + platform::kCertificateFieldsOffset;
    writeBytes(folder_.child("covered"),
               bytes.substr(0, excluded) +
                   bytes.substr(excluded + 16, blockOffset - excluded - 16));
    writeBytes(folder_.child("signature.der"), bytes.substr(blockOffset + 8));
    // openssl computes the SHA-256 of the covered bytes independently of pakbuild.
    result = runProcess(
        "openssl",
        {"dgst", "-sha256", "-binary", "-out", folder_.child("digest"), folder_.child("covered")},
        withOwnEnvironment());
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // The signature's chain is checked against the root alone, and -purpose any skips key usage
    // checks. -binary keeps the embedded content's bytes unchanged when writing it out.
    result = runProcess("openssl",
                        {"cms", "-verify", "-inform", "DER", "-in", folder_.child("signature.der"),
                         "-binary", "-purpose", "any", "-CAfile", certificates_.certificate("root"),
                         "-out", folder_.child("content")},
                        withOwnEnvironment());
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // The signed content must be a fixed byte prefix followed by the digest openssl computed, so
    // the signature covers exactly those bytes.
    EXPECT_EQ(readBytes(folder_.child("content")),
              "\x30\x31\x30\x0d\x06\x09\x60\x86\x48\x01\x65\x03\x04\x02\x01\x05\x00\x04\x20"s +
                  readBytes(folder_.child("digest")));
}

TEST_F(PackageSigningTest, SignedPackageAsLauncherIsSignedAfresh)
{
    const std::string first = folder_.child("first.bin");
    // The first package is signed by signer and then used as the launcher for a second package
    // signed by other.
    ASSERT_EQ(build(first, signedBy("signer")).exitCode, 0);
    const std::string second = folder_.child("second.bin");
    const std::vector<std::string> arguments{"--payload",   payload_,
                                             "--out",       second,
                                             "--launcher",  first,
                                             "--sign-key",  certificates_.key("other"),
                                             "--sign-cert", certificates_.certificate("other")};
    test_support::ProcessResult result = runProcess(PAKBUILD_PATH, arguments, withOwnEnvironment());
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // The first package's signature is gone: the new block follows the new
    // payload's padding, and its signer is the new one.
    const std::string bytes = readBytes(second);
    std::optional<SignedLayout> layout = signedLayoutOf(bytes);
    ASSERT_TRUE(layout.has_value());
    const uint64_t blockOffset = layout->image.directory.certificateOffset;
    // The block's position follows the second package's own recorded length, so nothing of the
    // first signature lies before it.
    EXPECT_EQ(blockOffset, (layout->recordedLength + 7) / 8 * 8);
    writeBytes(folder_.child("signature.der"), bytes.substr(blockOffset + 8));
    // -signer writes out the certificate that made the signature. It must equal other's file, not
    // the first package's signer.
    result = runProcess("openssl",
                        {"cms", "-verify", "-inform", "DER", "-in", folder_.child("signature.der"),
                         "-binary", "-purpose", "any", "-CAfile", certificates_.certificate("root"),
                         "-signer", folder_.child("used.pem"), "-out", folder_.child("content")},
                        withOwnEnvironment());
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(readBytes(folder_.child("used.pem")), readBytes(certificates_.certificate("other")));
}

TEST_F(PackageSigningTest, HelpDescribesTheSigningOptions)
{
    test_support::ProcessResult result =
        runProcess(PAKBUILD_PATH, {"--help"}, withOwnEnvironment());
    EXPECT_EQ(result.exitCode, 0);
    // Each option must appear in the help text with its argument placeholder.
    for (const char* word :
         {"--sign-key KEY.pem", "--sign-cert CERT.pem", "--sign-chain CHAIN.pem"}) {
        EXPECT_NE(result.out.find(word), std::string::npos) << word;
    }
}

TEST_F(PackageSigningTest, BadSigningMaterialFailsWithOneLineAndNoPackage)
{
    writeBytes(folder_.child("garbage.pem"), "not a pem file\n");
    const std::string key = certificates_.key("signer");
    const std::string certificate = certificates_.certificate("signer");
    const std::string missing = folder_.child("missing.pem");
    const std::string garbage = folder_.child("garbage.pem");
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        int exitCode;
        std::string message;  // start of the line after "pakbuild: "
    };
    // Exit code 2 marks options given in the wrong combination. Exit code 1 marks material that
    // cannot be read or fails a check.
    const Case cases[] = {
        {"keyOnly", {"--sign-key", key}, 2, "--sign-key and --sign-cert go together"},
        {"certificateOnly",
         {"--sign-cert", certificate},
         2,
         "--sign-key and --sign-cert go together"},
        {"chainWithoutPair",
         {"--sign-chain", certificate},
         2,
         "--sign-chain needs --sign-key and --sign-cert"},
        {"keyOfAnotherCertificate",
         {"--sign-key", certificates_.key("other"), "--sign-cert", certificate},
         1,
         "the signing key " + certificates_.key("other") + " does not belong to the certificate " +
             certificate},
        {"unreadableKey",
         {"--sign-key", missing, "--sign-cert", certificate},
         1,
         "cannot read the signing key " + missing + ": No such file or directory"},
        {"garbageKey",
         {"--sign-key", garbage, "--sign-cert", certificate},
         1,
         "cannot read the signing key " + garbage + " (an unencrypted PEM private key): "},
        {"garbageCertificate",
         {"--sign-key", key, "--sign-cert", garbage},
         1,
         "cannot read the signing certificate " + garbage + " (a PEM certificate): "},
        {"unreadableChain",
         {"--sign-key", key, "--sign-cert", certificate, "--sign-chain", missing},
         1,
         "cannot read the certificate chain " + missing + ": No such file or directory"},
        {"garbageChain",
         {"--sign-key", key, "--sign-cert", certificate, "--sign-chain", garbage},
         1,
         "the certificate chain " + garbage + " is not a list of PEM certificates: "},
        // A launcher refuses what such a certificate signs.
        {"serverCertificate",
         {"--sign-key", certificates_.key("server"), "--sign-cert",
          certificates_.certificate("server")},
         1,
         "the signing certificate " + certificates_.certificate("server") +
             " does not allow code signing (see its key usages)"},
        {"noDigitalSignatures",
         {"--sign-key", certificates_.key("encipherment"), "--sign-cert",
          certificates_.certificate("encipherment")},
         1,
         "the signing certificate " + certificates_.certificate("encipherment") +
             " does not allow code signing (see its key usages)"},
    };
    // Each case writes to its own output path, so a file left by one case cannot satisfy another's
    // check that no package was made.
    for (const Case& entry : cases) {
        const std::string out = folder_.child(std::string(entry.name) + ".bin");
        test_support::ProcessResult result = build(out, entry.arguments);
        EXPECT_EQ(result.exitCode, entry.exitCode) << entry.name;
        // rfind from position 0 can only match at the start, so this is a prefix test. Messages
        // ending in ": " leave the rest of the line free for the library's own reason.
        EXPECT_EQ(result.err.rfind("pakbuild: " + entry.message, 0), 0u)
            << entry.name << ": " << result.err;
        // Exactly one newline means the failure is reported on a single line of standard error.
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << entry.name;
        EXPECT_FALSE(std::filesystem::exists(out)) << entry.name;
    }
}

}  // namespace
}  // namespace pakimage
