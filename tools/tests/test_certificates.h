// Throw-away certificates for signing tests, made with the openssl command
// line in a test's own folder: a root, code-signing certificates issued by
// it (or by an intermediate), and the odd ones a verifier must refuse.
// Elliptic-curve keys keep it fast.
#pragma once

#include <stdlib.h>
#include <sys/wait.h>

#include <fstream>
#include <string>

namespace pakimage::test_support {

class TestCertificates {
public:
    explicit TestCertificates(std::string folder) : folder_(std::move(folder)) {}

    std::string certificate(const std::string& name) const { return folder_ + "/" + name + ".pem"; }
    std::string key(const std::string& name) const { return folder_ + "/" + name + ".key"; }

    // A self-signed root, valid for 30 days.
    bool makeRoot(const std::string& name) const {
        return openssl("req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 30"
                       " -subj '/CN=" + name + "' -keyout " + key(name) + " -out " + certificate(name) +
                       " -addext basicConstraints=critical,CA:TRUE"
                       " -addext keyUsage=critical,keyCertSign,cRLSign");
    }

    // A certificate for a new key, issued by `issuer` with the extensions
    // given one per line; `days` below 0 makes one that has already expired.
    bool issue(const std::string& name, const std::string& issuer, const std::string& extensions,
               int days = 30) const {
        const std::string request = folder_ + "/" + name + ".csr";
        const std::string extensionFile = folder_ + "/" + name + ".ext";
        std::ofstream(extensionFile) << extensions << "\n";
        return openssl("req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj '/CN=" + name +
                       "' -keyout " + key(name) + " -out " + request) &&
               openssl("x509 -req -in " + request + " -CA " + certificate(issuer) + " -CAkey " + key(issuer) +
                       " -set_serial " + std::to_string(++serial_) + " -days " + std::to_string(days) +
                       " -extfile " + extensionFile + " -out " + certificate(name));
    }

    static constexpr const char* kCodeSigning =
        "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning";
    static constexpr const char* kIntermediate =
        "basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign";

private:
    bool openssl(const std::string& arguments) const {
        const std::string command = "openssl " + arguments + " >>" + folder_ + "/openssl.log 2>&1 </dev/null";
        const int status = std::system(command.c_str());
        return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    std::string folder_;
    mutable int serial_ = 1;
};

}  // namespace pakimage::test_support
