// The parts of the embedded signature that need no certificates: the
// block's framing, the signed content and the digest over the signed range.
// Signing and verifying whole packages is tested with the package check.
#include "platform/code_signature.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "testing/file_bytes.h"
#include "testing/process_runner.h"
#include "testing/temp_folder.h"
#include "testing/test_certificates.h"

namespace platform {
namespace {

using namespace std::string_literals;

std::string hex(const PackageDigest& digest)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : digest) {
        text += digits[byte >> 4];
        text += digits[byte & 0xf];
    }
    return text;
}

TEST(SignatureBlockTest, BlockIsLengthRevisionTypeThenTheSignedData)
{
    EXPECT_EQ(encodeSignatureBlock("\x30\x03\x02\x01\x07"s),
              "\x0d\x00\x00\x00\x00\x02\x02\x00\x30\x03\x02\x01\x07"s);
}

TEST(SignatureBlockTest, ContentOfAWellFormedBlockIsItsSignedData)
{
    const std::string block = "\x0b\x00\x00\x00\x00\x02\x02\x00\x30\x01\x00"s;
    const std::optional<std::string_view> content = signatureBlockContent(block);
    ASSERT_TRUE(content.has_value());
    EXPECT_EQ(*content, "\x30\x01\x00"s);
}

struct BadBlock {
    const char* name;
    std::string bytes;
};

void PrintTo(const BadBlock& block, std::ostream* out)
{
    *out << block.name;
}

class BadBlockTest : public ::testing::TestWithParam<BadBlock> {};

TEST_P(BadBlockTest, IsRefused)
{
    EXPECT_FALSE(signatureBlockContent(GetParam().bytes).has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, BadBlockTest,
    ::testing::Values(BadBlock{"empty", ""},
                      BadBlock{"shortHeader", "\x08\x00\x00\x00\x00\x02\x02"s},
                      BadBlock{"headerOnly", "\x08\x00\x00\x00\x00\x02\x02\x00"s},
                      BadBlock{"lengthTooLong", "\x0c\x00\x00\x00\x00\x02\x02\x00\x30\x01\x00"s},
                      BadBlock{"lengthTooShort", "\x0a\x00\x00\x00\x00\x02\x02\x00\x30\x01\x00"s},
                      BadBlock{"lengthHuge", "\xff\xff\xff\xff\x00\x02\x02\x00\x30\x01\x00"s},
                      BadBlock{"revision0100", "\x0b\x00\x00\x00\x00\x01\x02\x00\x30\x01\x00"s},
                      BadBlock{"typeX509", "\x0b\x00\x00\x00\x00\x02\x01\x00\x30\x01\x00"s},
                      BadBlock{"overTheLimit",
                               [] {
                                   std::string block =
                                       encodeSignatureBlock(std::string(kSignatureBlockLimit, 'x'));
                                   return block;
                               }()}),
    [](const ::testing::TestParamInfo<BadBlock>& test) { return std::string(test.param.name); });

TEST(SignatureBlockTest, SignedContentIsASha256DigestInfo)
{
    PackageDigest digest{};
    for (size_t i = 0; i < digest.size(); ++i) {
        digest[i] = static_cast<unsigned char>(i);
    }
    EXPECT_EQ(digestInfo(digest),
              "\x30\x31\x30\x0d\x06\x09\x60\x86\x48\x01\x65\x03\x04\x02\x01\x05\x00\x04\x20"
              "\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f"
              "\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1a\x1b\x1c\x1d\x1e\x1f"s);
}

class SignedRangeDigestTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder_.ok());
        std::ofstream(folder_.child("file"), std::ios::binary)
            << "abcdefghijklmnopqrstuvwxyz0123456789";
    }
    std::optional<PackageDigest> digestOf(uint64_t end, uint64_t excluded)
    {
        return signedRangeDigest(folder_.wideChild("file"), {end, excluded});
    }
    test_support::TempFolder folder_;
};

// Expected values: SHA-256 of "abcd" + "uvwxyz0123456789", and of
// "abcd" + "uvwxyz0123".
TEST_F(SignedRangeDigestTest, LeavesOutTheSixteenBytesOfCertificateFields)
{
    std::optional<PackageDigest> whole = digestOf(36, 4);
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(hex(*whole), "989edbc2d98de1605848ee64ac901f4f092677043ef1459675cb32e3ffabf6b7");
    std::optional<PackageDigest> shorter = digestOf(30, 4);
    ASSERT_TRUE(shorter.has_value());
    EXPECT_EQ(hex(*shorter), "e36120691986dc017890f511db40c611d17123ddddf48364fcc97d97a808d1b3");
}

TEST_F(SignedRangeDigestTest, RangeOutsideTheFileIsRefused)
{
    EXPECT_FALSE(digestOf(37, 4).has_value());
    EXPECT_FALSE(digestOf(19, 4).has_value());
    EXPECT_FALSE(digestOf(36, 21).has_value());
    EXPECT_FALSE(digestOf(36, ~uint64_t{0} - 3).has_value());
    EXPECT_FALSE(signedRangeDigest(folder_.wideChild("missing"), {16, 0}).has_value());
    EXPECT_FALSE(signedRangeDigest(folder_.widePath(), {16, 0}).has_value());
}

TEST(SignedDigestTest, BytesThatAreNoSignedDataDoNotVerify)
{
    const PackageDigest digest{};
    for (const std::string& bytes :
         {""s, "\x30"s, "\x30\x80\x00\x00"s, "\x30\x03\x02\x01\x07"s,
          "\x30\x82\xff\xff"s + std::string(100, '\0'), digestInfo(digest)}) {
        EXPECT_FALSE(verifySignedDigest(bytes, digest));
    }
}

TEST(SignedDigestTest, FileWithoutImageDirectoryHasNoSignature)
{
    test_support::TempFolder folder;
    std::ofstream(folder.child("plain"), std::ios::binary) << std::string(4096, 'p');
    EXPECT_FALSE(hasTrustedCodeSignature(folder.wideChild("plain")));
    EXPECT_FALSE(hasTrustedCodeSignature(folder.wideChild("missing")));
}

// The signer rule on its own, as the packager applies it before signing.
TEST(CertificateUsageTest, OnlyCertificatesThatMaySignCode)
{
    test_support::TempFolder folder;
    const test_support::TestCertificates certificates(folder.path().string());
    ASSERT_TRUE(certificates.makeRoot("root"));
    const struct {
        const char* name;
        const char* extensions;
        bool allowed;
    } cases[] = {
        {"signer", test_support::TestCertificates::kCodeSigning, true},
        {"plain", "basicConstraints=CA:FALSE", true},
        {"server", "basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth", false},
        {"encipherment", "basicConstraints=CA:FALSE\nkeyUsage=keyAgreement", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(certificates.issue(c.name, "root", c.extensions));
        const std::string der = folder.child(std::string(c.name) + ".der");
        ASSERT_EQ(test_support::runProcess("openssl",
                                           {"x509", "-in", certificates.certificate(c.name),
                                            "-outform", "DER", "-out", der},
                                           test_support::withOwnEnvironment())
                      .exitCode,
                  0);
        EXPECT_EQ(certificateAllowsCodeSigning(test_support::readBytes(der)), c.allowed);
    }
    EXPECT_FALSE(certificateAllowsCodeSigning("not a certificate"));
    EXPECT_FALSE(certificateAllowsCodeSigning(""));
}

}  // namespace
}  // namespace platform
