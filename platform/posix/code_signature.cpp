// Verification of a package's embedded signature with OpenSSL's CMS code.
//
// Trust: the chain must lead to a certificate of the trust store OpenSSL
// finds by default (SSL_CERT_FILE and SSL_CERT_DIR, else the system's
// bundle), with intermediates taken from the signature itself.
// Time: every certificate must be valid now. There is no time-stamp
// countersignature, and the signing-time attribute is the signer's own
// claim, so a package signed by a certificate that has since expired no
// longer verifies; the recorded length then decides.
// Revocation: not checked. An update may run on a machine without network,
// and waiting on a CRL or OCSP server would stall it; OpenSSL has no
// system-wide CRL store that could stand in.
#include "platform/code_signature.h"

#include <fcntl.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <memory>
#include <vector>

#include "platform/image_file.h"
#include "platform/last_error.h"
#include "platform/text_encoding.h"

namespace platform {

namespace {

constexpr size_t kDigestChunkSize = 64 * 1024;

template <typename T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using CmsPtr = std::unique_ptr<CMS_ContentInfo, Deleter<CMS_ContentInfo, CMS_ContentInfo_free>>;
using StorePtr = std::unique_ptr<X509_STORE, Deleter<X509_STORE, X509_STORE_free>>;
using MdContextPtr = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX, EVP_MD_CTX_free>>;

void freeBio(BIO* bio)
{
    BIO_free(bio);
}
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, freeBio>>;

// The signer list holds borrowed certificates: free the list, not them.
void freeSignerList(STACK_OF(X509) * list)
{
    sk_X509_free(list);
}
using SignerListPtr = std::unique_ptr<STACK_OF(X509), Deleter<STACK_OF(X509), freeSignerList>>;

// Failures of a check leave reasons on OpenSSL's per-thread error queue;
// nobody reads them, so they must not pile up across checks.
struct ErrorQueueCleaner {
    ~ErrorQueueCleaner() { ERR_clear_error(); }
};

class OpenFile {
public:
    explicit OpenFile(const std::wstring& path)
        : fd_(open(toUtf8(path).c_str(), O_RDONLY | O_CLOEXEC))
    {
        if (fd_ < 0) {
            setLastError(static_cast<uint32_t>(errno));
            return;
        }
        struct stat status {};
        if (fstat(fd_, &status) != 0 || !S_ISREG(status.st_mode)) {
            close(fd_);
            fd_ = -1;
            return;
        }
        size_ = static_cast<uint64_t>(status.st_size);
    }
    ~OpenFile()
    {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    bool ok() const { return fd_ >= 0; }
    uint64_t size() const { return size_; }

    // Exactly `length` bytes at `offset` into `out`, or false.
    bool read(uint64_t offset, size_t length, unsigned char* out) const
    {
        size_t done = 0;
        while (done < length) {
            const ssize_t got =
                pread(fd_, out + done, length - done, static_cast<off_t>(offset + done));
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                return false;
            }
            done += static_cast<size_t>(got);
        }
        return true;
    }

private:
    int fd_ = -1;
    uint64_t size_ = 0;
};

bool digestPart(const OpenFile& file, EVP_MD_CTX* context, uint64_t from, uint64_t to,
                std::vector<unsigned char>& buffer)
{
    while (from < to) {
        const size_t length = static_cast<size_t>(std::min<uint64_t>(to - from, buffer.size()));
        if (!file.read(from, length, buffer.data())) {
            return false;
        }
        if (EVP_DigestUpdate(context, buffer.data(), length) != 1) {
            return false;
        }
        from += length;
    }
    return true;
}

std::optional<PackageDigest> digestOfFile(const OpenFile& file, const SignedRange& range)
{
    if (range.end > file.size()) {
        return std::nullopt;
    }
    if (range.excludedOffset > range.end ||
        kCertificateFieldsSize > range.end - range.excludedOffset) {
        return std::nullopt;
    }
    MdContextPtr context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
        return std::nullopt;
    }
    std::vector<unsigned char> buffer(kDigestChunkSize);
    if (!digestPart(file, context.get(), 0, range.excludedOffset, buffer)) {
        return std::nullopt;
    }
    if (!digestPart(file, context.get(), range.excludedOffset + kCertificateFieldsSize, range.end,
                    buffer)) {
        return std::nullopt;
    }
    PackageDigest digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1 || length != digest.size()) {
        return std::nullopt;
    }
    return digest;
}

// Extended key usages and key usages say what a certificate may be used
// for; one without them is not restricted.
bool allowsCodeSigning(X509* certificate)
{
    const uint32_t flags = X509_get_extension_flags(certificate);
    if ((flags & EXFLAG_INVALID) != 0) {
        return false;
    }
    if ((flags & EXFLAG_XKUSAGE) != 0 &&
        (X509_get_extended_key_usage(certificate) & XKU_CODE_SIGN) == 0) {
        return false;
    }
    if ((flags & EXFLAG_KUSAGE) != 0 &&
        (X509_get_key_usage(certificate) & KU_DIGITAL_SIGNATURE) == 0) {
        return false;
    }
    return true;
}

StorePtr defaultTrustStore()
{
    StorePtr store(X509_STORE_new());
    if (!store || X509_STORE_set_default_paths(store.get()) != 1) {
        return nullptr;
    }
    // CMS verification would otherwise ask for an e-mail signing
    // certificate; the signer's usages are checked by allowsCodeSigning.
    if (X509_STORE_set_purpose(store.get(), X509_PURPOSE_ANY) != 1) {
        return nullptr;
    }
    return store;
}

}  // namespace

std::optional<PackageDigest> signedRangeDigest(const std::wstring& path, const SignedRange& range)
{
    const OpenFile file(path);
    if (!file.ok()) {
        return std::nullopt;
    }
    return digestOfFile(file, range);
}

bool verifySignedDigest(std::string_view signedData, const PackageDigest& digest)
{
    const ErrorQueueCleaner cleaner;
    if (signedData.empty() || signedData.size() > kSignatureBlockLimit) {
        return false;
    }
    const auto* cursor = reinterpret_cast<const unsigned char*>(signedData.data());
    const unsigned char* const end = cursor + signedData.size();
    CmsPtr cms(d2i_CMS_ContentInfo(nullptr, &cursor, static_cast<long>(signedData.size())));
    if (!cms || cursor != end) {
        return false;
    }
    if (OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed) {
        return false;
    }
    if (OBJ_obj2nid(CMS_get0_eContentType(cms.get())) != NID_pkcs7_data) {
        return false;
    }
    // A detached signature would need the content from elsewhere.
    ASN1_OCTET_STRING** content = CMS_get0_content(cms.get());
    if (content == nullptr || *content == nullptr) {
        return false;
    }
    STACK_OF(CMS_SignerInfo)* signerInfos = CMS_get0_SignerInfos(cms.get());
    if (signerInfos == nullptr || sk_CMS_SignerInfo_num(signerInfos) != 1) {
        return false;
    }

    StorePtr store = defaultTrustStore();
    if (!store) {
        return false;
    }
    BioPtr out(BIO_new(BIO_s_mem()));
    if (!out) {
        return false;
    }
    if (CMS_verify(cms.get(), nullptr, store.get(), nullptr, out.get(), CMS_BINARY) != 1) {
        return false;
    }

    char* signedBytes = nullptr;
    const long signedLength = BIO_get_mem_data(out.get(), &signedBytes);
    if (signedLength < 0 ||
        std::string_view(signedBytes, static_cast<size_t>(signedLength)) != digestInfo(digest)) {
        return false;
    }
    SignerListPtr signers(CMS_get0_signers(cms.get()));
    if (!signers || sk_X509_num(signers.get()) != 1) {
        return false;
    }
    return allowsCodeSigning(sk_X509_value(signers.get(), 0));
}

bool certificateAllowsCodeSigning(std::string_view derCertificate)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(derCertificate.data());
    if (derCertificate.size() > static_cast<size_t>(LONG_MAX)) {
        return false;
    }
    using CertificatePtr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
    CertificatePtr certificate(d2i_X509(nullptr, &bytes, static_cast<long>(derCertificate.size())));
    const bool allowed = certificate && allowsCodeSigning(certificate.get());
    ERR_clear_error();
    return allowed;
}

bool hasTrustedCodeSignature(const std::wstring& path)
{
    const std::optional<ImageLayout> layout = readImageLayoutOfFile(path);
    if (!layout) {
        return false;
    }
    const ImageDirectory& directory = layout->directory;
    if (directory.certificateOffset == 0) {
        return false;
    }
    const OpenFile file(path);
    if (!file.ok()) {
        return false;
    }

    // Every number comes from the file and is checked before it is used:
    // the block ends the file, starts on its boundary, after the record
    // that names it, and is of a size worth reading.
    if (directory.certificateOffset % kSignatureAlignment != 0) {
        return false;
    }
    if (directory.certificateOffset < layout->directoryOffset + kImageDirectorySize) {
        return false;
    }
    if (directory.certificateSize <= kCertificateHeaderSize ||
        directory.certificateSize > kSignatureBlockLimit) {
        return false;
    }
    if (directory.certificateOffset > file.size() ||
        file.size() - directory.certificateOffset != directory.certificateSize) {
        return false;
    }

    std::string block(static_cast<size_t>(directory.certificateSize), '\0');
    if (!file.read(directory.certificateOffset, block.size(),
                   reinterpret_cast<unsigned char*>(block.data()))) {
        return false;
    }
    const std::optional<std::string_view> signedData = signatureBlockContent(block);
    if (!signedData) {
        return false;
    }
    const std::optional<PackageDigest> digest = digestOfFile(
        file, {directory.certificateOffset, layout->directoryOffset + kCertificateFieldsOffset});
    if (!digest) {
        return false;
    }
    return verifySignedDigest(*signedData, *digest);
}

}  // namespace platform
