// Feeds arbitrary bytes to the signature block reader and, when they pass
// its header checks, to the SignedData verification: neither may crash,
// hang or leak on any input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/code_signature.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // An empty trust store: loading the system's bundle on every input
    // would only slow the run down.
    setenv("SSL_CERT_FILE", "/dev/null", 1);
    setenv("SSL_CERT_DIR", "/nonexistent", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const platform::PackageDigest digest{};
    if (const auto signedData = platform::signatureBlockContent(bytes)) {
        platform::verifySignedDigest(*signedData, digest);
    }
    // Bare DER too, so that the fuzzer need not find the header first.
    platform::verifySignedDigest(bytes, digest);
    return 0;
}
