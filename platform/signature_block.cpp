/*
 * Wraps signed data in a block whose header gives its total length, a revision and a type; checks
 * such a block on the way back; and builds the DigestInfo that is signed over a package digest.
 */
#include "platform/code_signature.h"

namespace platform {

namespace {

void putLittleEndian(std::string& out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) {
        out += static_cast<char>((value >> (8 * i)) & 0xff);
    }
}

// Checks no bounds: callers must make sure that count bytes exist at at.
uint64_t getLittleEndian(std::string_view bytes, size_t at, int count)
{
    uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i) {
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    }
    return value;
}

// DigestInfo ::= SEQUENCE { AlgorithmIdentifier { id-sha256, NULL }, OCTET STRING (32) }
constexpr unsigned char kSha256DigestInfoPrefix[] = {
    0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
    0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20,
};

}  // namespace

std::string encodeSignatureBlock(std::string_view signedData)
{
    std::string block;
    putLittleEndian(block, kCertificateHeaderSize + signedData.size(), 4);
    putLittleEndian(block, kCertificateRevision, 2);
    putLittleEndian(block, kCertificateTypePkcsSignedData, 2);
    block.append(signedData);
    return block;
}

std::optional<std::string_view> signatureBlockContent(std::string_view block)
{
    // Content must be at least one byte long, and a block over kSignatureBlockLimit is refused
    // before any field is read.
    if (block.size() <= kCertificateHeaderSize || block.size() > kSignatureBlockLimit) {
        return std::nullopt;
    }
    // The length field must equal the whole block, so a block with bytes after its content is
    // refused.
    if (getLittleEndian(block, 0, 4) != block.size()) {
        return std::nullopt;
    }
    if (getLittleEndian(block, 4, 2) != kCertificateRevision) {
        return std::nullopt;
    }
    if (getLittleEndian(block, 6, 2) != kCertificateTypePkcsSignedData) {
        return std::nullopt;
    }
    return block.substr(kCertificateHeaderSize);
}

// The fixed prefix comes first and the digest bytes follow it unchanged.
std::string digestInfo(const PackageDigest& digest)
{
    std::string info(reinterpret_cast<const char*>(kSha256DigestInfoPrefix),
                     sizeof kSha256DigestInfoPrefix);
    info.append(reinterpret_cast<const char*>(digest.data()), digest.size());
    return info;
}

}  // namespace platform
