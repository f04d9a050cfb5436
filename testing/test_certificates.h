// Throw-away certificates for signing tests, made with the openssl command
// line in a test's own folder: a root, code-signing certificates issued by
// it (or by an intermediate), and the odd ones a verifier must refuse.
// Elliptic-curve keys keep it fast.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace test_support {

class TestCertificates {
public:
    explicit TestCertificates(std::string folder) : folder_(std::move(folder)) {}

    std::string certificate(const std::string& name) const { return folder_ + "/" + name + ".pem"; }
    std::string key(const std::string& name) const { return folder_ + "/" + name + ".key"; }

    // A self-signed root, valid for 30 days.
    bool makeRoot(const std::string& name) const;

    // A certificate for a new key, issued by `issuer` with the extensions
    // given one per line; `days` below 0 makes one that has already expired.
    bool issue(const std::string& name, const std::string& issuer, const std::string& extensions,
               int days = 30) const;

    static constexpr const char* kCodeSigning = "basicConstraints=CA:FALSE\nkeyUsage=critical,"
                                                "digitalSignature\nextendedKeyUsage=codeSigning";
    static constexpr const char* kIntermediate =
        "basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign";

private:
    bool openssl(const std::vector<std::string>& arguments) const;

    std::string folder_;
    mutable int serial_ = 1;
};

}  // namespace test_support
