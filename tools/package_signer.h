// Signing a package file: zero padding to the signature's boundary, the
// signature block at the end, and the image directory's certificate fields
// pointing at it (see platform/code_signature.h for what is signed).
#pragma once

#include <memory>
#include <string>

namespace pakimage {

struct SigningFiles {
    std::string keyFile;          // PEM private key
    std::string certificateFile;  // PEM certificate of that key
    std::string chainFile;        // optional PEM certificates sent along (intermediates)
};

class PackageSigner {
public:
    // Reads and checks the signing material, so that a wrong key is found
    // before any package is written. Null, with the reason, when a file
    // cannot be read or the key does not belong to the certificate.
    static std::unique_ptr<PackageSigner> load(const SigningFiles& files, std::string& error);
    ~PackageSigner();
    PackageSigner(const PackageSigner&) = delete;
    PackageSigner& operator=(const PackageSigner&) = delete;

    // Signs the complete unsigned package at `path` in place.
    bool sign(const std::string& path, std::string& error) const;

private:
    struct Material;
    explicit PackageSigner(std::unique_ptr<Material> material);
    std::unique_ptr<Material> material_;
};

}  // namespace pakimage
