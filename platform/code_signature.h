// The embedded signature of a package file, the way a Windows image carries
// its Authenticode signature:
//
//   ... zip payload | zero padding to a multiple of 8 | signature block
//
// The signature block is a WIN_CERTIFICATE: a 32-bit little-endian length
// of the whole block, the 16-bit revision 0x0200, the 16-bit type 2 (PKCS #7
// signed data), then a DER-encoded CMS SignedData. The image directory's
// certificate fields say where the block lies.
//
// What is signed: the SHA-256 of every byte of the file before the block,
// except the 16 bytes of the certificate fields (they can only be filled in
// once the signature exists), wrapped in a DER DigestInfo. That DigestInfo
// is the SignedData's encapsulated content (type id-data), so a verifier
// streams the file through the digest once and never hands the payload to
// the CMS code.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

inline constexpr uint16_t kCertificateRevision = 0x0200;
inline constexpr uint16_t kCertificateTypePkcsSignedData = 2;
inline constexpr uint64_t kCertificateHeaderSize = 8;
// The block starts on this boundary; the zeros before it are signed.
inline constexpr uint64_t kSignatureAlignment = 8;
// A signer's certificate, its chain and the signature fit easily; a block
// that claims more is refused before anything of that size is read.
inline constexpr uint64_t kSignatureBlockLimit = 1024 * 1024;

using PackageDigest = std::array<unsigned char, 32>;

// The signature block around a DER SignedData.
std::string encodeSignatureBlock(std::string_view signedData);

// The SignedData bytes of a block, which must be exactly as long as its own
// length field says; nothing when the header is short, inconsistent, of
// another revision or type, or the block exceeds kSignatureBlockLimit.
std::optional<std::string_view> signatureBlockContent(std::string_view block);

// The part of a file a signature covers: bytes 0 to `end`, without the 16
// bytes of certificate fields at `excludedOffset`.
struct SignedRange {
    uint64_t end = 0;
    uint64_t excludedOffset = 0;
};

// SHA-256 over the signed range of a file; nothing when the file cannot be
// read or the range does not lie inside it.
std::optional<PackageDigest> signedRangeDigest(const std::wstring& path, const SignedRange& range);

// The DER DigestInfo (SHA-256) that a signature's content must be.
std::string digestInfo(const PackageDigest& digest);

// True when `signedData` is a CMS SignedData with one signer whose
// signature verifies, whose content is the DigestInfo of `digest`, whose
// chain leads to a certificate of the system's trust store (OpenSSL's
// default paths, so SSL_CERT_FILE and SSL_CERT_DIR apply), every
// certificate valid now, and whose certificate allows code signing when it
// names extended key usages (and digital signatures when it names key
// usages). Revocation is not checked.
bool verifySignedDigest(std::string_view signedData, const PackageDigest& digest);

// The signer rule of verifySignedDigest on its own, for a DER certificate:
// true when it names no usages, or names code signing among its extended
// key usages and digital signatures among its key usages as far as it
// names either. A packager refuses a certificate that would fail it.
bool certificateAllowsCodeSigning(std::string_view derCertificate);

// The whole check of a file: its image directory names a well-formed
// signature block that ends the file, and the block verifies over the file.
bool hasTrustedCodeSignature(const std::wstring& path);

}  // namespace platform
