// Signing a package the way pakbuild does, but with the openssl command
// line and whatever certificate it is given: pakbuild refuses a certificate
// that may not sign code, and the launcher's refusal of such a package must
// still be tested.
#pragma once

#include <filesystem>
#include <string>

namespace pakbin::testing {

// Pads the unsigned package, signs the DigestInfo of its signed range with
// `key` and `certificate` (PEM files) and appends the signature block,
// naming it in the image directory. Fails the test when a step fails.
void signWithOpenssl(const std::filesystem::path& package, const std::string& key,
                     const std::string& certificate);

}  // namespace pakbin::testing
