/*
 * Loads signing material with OpenSSL and signs a finished package in place. load reads the PEM
 * key and certificate, checks that the certificate allows code signing and matches the key, and
 * reads an optional chain. All of it is kept in a Material owned by the PackageSigner. sign pads
 * the file and digests it through the platform code-signature functions, then wraps the digest in
 * a CMS signature. It writes the signature block at the end of the file and the block's offset and
 * size into the image directory. Both functions clear the OpenSSL error queue first, so
 * openSslReason reports an error of the current step.
 */
#include "tools/package_signer.h"

#include <fcntl.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/code_signature.h"
#include "platform/image_file.h"
#include "platform/text_encoding.h"
#include "tools/file_patching.h"

namespace pakimage {

namespace {

// Adapts a C free function into a unique_ptr deleter, so each OpenSSL object below is freed when
// its owning pointer goes out of scope.
template <typename T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};
// BIO_free returns int, so it is wrapped to fit the void-returning function pointer that Deleter
// takes.
void freeBio(BIO* bio)
{
    BIO_free(bio);
}
// Frees each certificate in the stack and then the stack itself.
void freeCertificates(STACK_OF(X509) * list)
{
    sk_X509_pop_free(list, X509_free);
}
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, freeBio>>;
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using CertificatePtr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using CertificateListPtr =
    std::unique_ptr<STACK_OF(X509), Deleter<STACK_OF(X509), freeCertificates>>;
using CmsPtr = std::unique_ptr<CMS_ContentInfo, Deleter<CMS_ContentInfo, CMS_ContentInfo_free>>;

// The most recent OpenSSL reason, and an empty queue for the next step.
std::string openSslReason()
{
    // Takes the newest queued error, not the oldest. With nothing queued, the text stays "unknown
    // reason".
    const unsigned long code = ERR_peek_last_error();
    std::string text = "unknown reason";
    if (code != 0) {
        char buffer[256] = {};
        ERR_error_string_n(code, buffer, sizeof buffer);
        text = buffer;
    }
    ERR_clear_error();
    return text;
}

// pakbuild runs unattended: an encrypted key fails instead of prompting.
int noPassphrase(char*, int, int, void*)
{
    return -1;
}

BioPtr openForReading(const std::string& what, const std::string& path, std::string& error)
{
    BioPtr bio(BIO_new_file(path.c_str(), "rb"));
    if (!bio) {
        error = "cannot read " + what + " " + path + ": " + std::strerror(errno);
        // The OpenSSL error left by the failed open is cleared, because the reason is taken from
        // errno instead.
        ERR_clear_error();
    }
    return bio;
}

CertificatePtr readCertificate(BIO* bio)
{
    return CertificatePtr(PEM_read_bio_X509(bio, nullptr, noPassphrase, nullptr));
}

bool readChain(const std::string& path, CertificateListPtr& chain, std::string& error)
{
    BioPtr bio = openForReading("the certificate chain", path, error);
    if (!bio) {
        return false;
    }
    chain.reset(sk_X509_new_null());
    if (!chain) {
        error = "out of memory";
        return false;
    }
    // After a successful push the stack owns the certificate, so the pointer is released. If the
    // push fails, the certificate is still owned here and is freed on return.
    while (CertificatePtr certificate = readCertificate(bio.get())) {
        if (sk_X509_push(chain.get(), certificate.get()) == 0) {
            error = "out of memory";
            return false;
        }
        certificate.release();
    }
    // The loop ends at the first thing that is not a certificate; only the
    // end of the file is a good end.
    const unsigned long last = ERR_peek_last_error();
    // Only PEM's no-start-line error marks a clean end of the file. Any other error fails, and so
    // does a file with no certificate at all.
    const bool atEnd =
        ERR_GET_LIB(last) == ERR_LIB_PEM && ERR_GET_REASON(last) == PEM_R_NO_START_LINE;
    if (!atEnd || sk_X509_num(chain.get()) == 0) {
        error = "the certificate chain " + path +
                " is not a list of PEM certificates: " + openSslReason();
        return false;
    }
    ERR_clear_error();
    return true;
}

bool allowsCodeSigning(X509* certificate)
{
    unsigned char* der = nullptr;
    // With a null output pointer, i2d_X509 allocates the DER buffer itself. The buffer is freed
    // with OPENSSL_free once the platform check has run.
    const int length = i2d_X509(certificate, &der);
    if (length <= 0) {
        ERR_clear_error();
        return false;
    }
    const bool allowed = platform::certificateAllowsCodeSigning(
        std::string_view(reinterpret_cast<const char*>(der), static_cast<size_t>(length)));
    OPENSSL_free(der);
    return allowed;
}

}  // namespace

struct PackageSigner::Material {
    KeyPtr key;
    CertificatePtr certificate;
    CertificateListPtr chain;  // null when none was given
};

PackageSigner::PackageSigner(std::unique_ptr<Material> material) : material_(std::move(material)) {}
// Defined here, where Material is a complete type, because unique_ptr<Material> needs the full
// type to delete it.
PackageSigner::~PackageSigner() = default;

// The checks run in this order: key, certificate, code-signing use, key match, chain. The first
// failure returns null with its reason, and the partly filled Material is freed along with it.
std::unique_ptr<PackageSigner> PackageSigner::load(const SigningFiles& files, std::string& error)
{
    ERR_clear_error();
    auto material = std::make_unique<Material>();

    BioPtr keyBio = openForReading("the signing key", files.keyFile, error);
    if (!keyBio) {
        return nullptr;
    }
    material->key.reset(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, noPassphrase, nullptr));
    if (!material->key) {
        error = "cannot read the signing key " + files.keyFile +
                " (an unencrypted PEM private key): " + openSslReason();
        return nullptr;
    }

    BioPtr certificateBio = openForReading("the signing certificate", files.certificateFile, error);
    if (!certificateBio) {
        return nullptr;
    }
    material->certificate = readCertificate(certificateBio.get());
    if (!material->certificate) {
        error = "cannot read the signing certificate " + files.certificateFile +
                " (a PEM certificate): " + openSslReason();
        return nullptr;
    }

    // A package signed with it would be refused by every launcher: no
    // signer may sign code whose certificate says it must not.
    if (!allowsCodeSigning(material->certificate.get())) {
        error = "the signing certificate " + files.certificateFile +
                " does not allow code signing (see its key usages)";
        return nullptr;
    }

    // Returns 1 only when the key is the private half of the certificate's public key.
    if (X509_check_private_key(material->certificate.get(), material->key.get()) != 1) {
        ERR_clear_error();
        error = "the signing key " + files.keyFile + " does not belong to the certificate " +
                files.certificateFile;
        return nullptr;
    }

    if (!files.chainFile.empty() && !readChain(files.chainFile, material->chain, error)) {
        return nullptr;
    }
    return std::unique_ptr<PackageSigner>(new PackageSigner(std::move(material)));
}

bool PackageSigner::sign(const std::string& path, std::string& error) const
{
    ERR_clear_error();
    uint64_t size = 0;
    if (!fileSize(path, size, error)) {
        return false;
    }
    // Pads with zero bytes up to the next multiple of kSignatureAlignment. For an alignment of 8,
    // a size of 1003 gives 5 padding bytes and a block offset of 1008. A size of 1008 gives no
    // padding, because the outer modulo turns 8 into 0.
    const uint64_t padding =
        (platform::kSignatureAlignment - size % platform::kSignatureAlignment) %
        platform::kSignatureAlignment;
    if (!writeAt(path, size, std::string(static_cast<size_t>(padding), '\0'), error)) {
        return false;
    }
    const uint64_t blockOffset = size + padding;

    const std::wstring widePath = platform::fromUtf8(path);
    // The layout is read from the padded file, and that padded file is also what gets digested.
    std::optional<platform::ImageLayout> layout = platform::readImageLayoutOfFile(widePath);
    if (!layout) {
        error = "cannot find the image directory of " + path;
        return false;
    }
    // signedRangeDigest receives two offsets: that of the signature block and that of the
    // directory's certificate fields. sign fills in both places afterwards.
    const std::optional<platform::PackageDigest> digest = platform::signedRangeDigest(
        widePath, {blockOffset, layout->directoryOffset + platform::kCertificateFieldsOffset});
    if (!digest) {
        error = "cannot read " + path + " to sign it";
        return false;
    }

    const std::string content = platform::digestInfo(*digest);
    BioPtr contentBio(BIO_new_mem_buf(content.data(), static_cast<int>(content.size())));
    if (!contentBio) {
        error = "out of memory";
        return false;
    }
    // CMS_BINARY keeps the DigestInfo bytes unchanged, without MIME line-end translation.
    // CMS_NOSMIMECAP leaves out the S/MIME capabilities attribute. A null chain adds no extra
    // certificates.
    CmsPtr cms(CMS_sign(material_->certificate.get(), material_->key.get(), material_->chain.get(),
                        contentBio.get(), CMS_BINARY | CMS_NOSMIMECAP));
    if (!cms) {
        error = "cannot sign " + path + ": " + openSslReason();
        return false;
    }
    unsigned char* der = nullptr;
    const int derLength = i2d_CMS_ContentInfo(cms.get(), &der);
    if (derLength <= 0) {
        error = "cannot encode the signature: " + openSslReason();
        return false;
    }
    const std::string signedData(reinterpret_cast<const char*>(der),
                                 static_cast<size_t>(derLength));
    OPENSSL_free(der);

    const std::string block = platform::encodeSignatureBlock(signedData);
    // The size check comes before any write to the directory, so an oversized signature leaves the
    // directory's certificate fields as they were.
    if (block.size() > platform::kSignatureBlockLimit) {
        error = "the signature with its certificates exceeds " +
                std::to_string(platform::kSignatureBlockLimit) + " bytes";
        return false;
    }
    // The directory record is rewritten whole with the block's offset and size. The block then
    // goes at blockOffset, right after the padding.
    layout->directory.certificateOffset = blockOffset;
    layout->directory.certificateSize = block.size();
    if (!writeAt(path, layout->directoryOffset, platform::encodeImageDirectory(layout->directory),
                 error)) {
        return false;
    }
    return writeAt(path, blockOffset, block, error);
}

}  // namespace pakimage
