/*
 * Makes EC P-256 keys and certificates with the openssl command line, all inside folder_ under the
 * names that certificate() and key() give. issue needs the issuer's key and certificate to exist
 * already, from makeRoot or an earlier issue. Each issued certificate takes the next value of the
 * mutable serial counter.
 */
#include "testing/test_certificates.h"

#include <fstream>

#include "testing/process_runner.h"

namespace test_support {

bool TestCertificates::makeRoot(const std::string& name) const
{
    return openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                    "-nodes", "-days", "30", "-subj", "/CN=" + name, "-keyout", key(name), "-out",
                    certificate(name), "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                    "keyUsage=critical,keyCertSign,cRLSign"});
}

bool TestCertificates::issue(const std::string& name, const std::string& issuer,
                             const std::string& extensions, int days) const
{
    // The request and extension file stay in the folder next to the key.
    const std::string request = folder_ + "/" + name + ".csr";
    const std::string extensionFile = folder_ + "/" + name + ".ext";
    std::ofstream(extensionFile) << extensions << "\n";
    // Two runs: the first makes a new key and signing request, the second has the issuer sign it
    // with the extension file; && skips the signing when the request failed.
    return openssl({"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                    "-subj", "/CN=" + name, "-keyout", key(name), "-out", request}) &&
           openssl({"x509", "-req", "-in", request, "-CA", certificate(issuer), "-CAkey",
                    key(issuer), "-set_serial", std::to_string(++serial_), "-days",
                    std::to_string(days), "-extfile", extensionFile, "-out", certificate(name)});
}

// What openssl said goes to a log in the folder, for a test that fails.
bool TestCertificates::openssl(const std::vector<std::string>& arguments) const
{
    const ProcessResult result = runProcess("openssl", arguments, withOwnEnvironment());
    // Appended, so the log keeps the output of every run in order.
    std::ofstream(folder_ + "/openssl.log", std::ios::app) << result.out << result.err;
    return result.exitCode == 0;
}

}  // namespace test_support
