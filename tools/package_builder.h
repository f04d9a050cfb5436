// Building an update package: the launcher image with the package's own
// resources set, then the payload archive. The steps run on a temporary
// file that takes the output name only when all of them succeeded.
#pragma once

#include <string>

namespace pakimage {

struct PackageRequest {
    std::string payloadFolder;
    std::string outputFile;
    std::string resourcesFolder;  // empty: the package sets no resources of its own
    std::string launcherFile;
    // Both empty: an unsigned package. Both set: a signed one.
    std::string signKeyFile;
    std::string signCertificateFile;
    std::string signChainFile;  // optional, only with the pair above
};

// RCDATA texts a package may set, each from the file of the same name.
inline constexpr const char* kPackageTextNames[] = {
    "CAPTION", "DESC", "HELP_MSG", "SUBDIRNAME", "SUPPORTLOGDIR", "SURROGATE",
};
inline constexpr const char* kPackageLengthName = "BIN_LEN";
// Room for the longest 64-bit length in decimal and its terminator, so the
// image does not change size when the real value is written.
inline constexpr size_t kPackageLengthSize = 21;
inline constexpr unsigned kPictureName = 120;
inline constexpr unsigned short kPictureLanguage = 1033;
// The file named "picture", with or without an extension.
inline constexpr const char* kPictureFileStem = "picture";

// False with a one-line reason when the package could not be made; the
// output name is then left as it was.
bool buildPackage(const PackageRequest& request, std::string& error);

}  // namespace pakimage
