/*
 * Builds an update package file from a launcher image, a resources folder and a payload folder.
 * buildPackage first checks the folders and any signing material. It then reads the launcher with
 * readImage, replaces its package resources and version block, and writes the image followed by
 * the payload zip into a TempOutput. BIN_LEN is stored as a fixed-size zero placeholder; its file
 * offset in the written image is patched with the file's length once the payload is appended.
 * Signing follows, and the commit comes last.
 */
#include "tools/package_builder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "platform/resources.h"
#include "tools/file_patching.h"
#include "tools/image_writer.h"
#include "tools/package_signer.h"
#include "tools/package_version.h"
#include "tools/payload_zip.h"
#include "tools/temp_output.h"

namespace pakimage {

namespace {

// rwxr-xr-x, so the finished package can be run.
constexpr unsigned kPackageMode = 0755;

// Reads errno, so it must be called straight after the failing call, before anything else can
// change errno.
std::string reason()
{
    return std::strerror(errno);
}

// stat follows symbolic links, so a link to a folder is accepted as a folder.
bool requireFolder(const std::string& what, const std::string& path, std::string& error)
{
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) {
        error = what + " " + path + ": " + reason();
        return false;
    }
    if (!S_ISDIR(status.st_mode)) {
        error = what + " " + path + ": not a folder";
        return false;
    }
    return true;
}

// The package is written beside its name. Inside the payload folder it
// would be packed into itself, growing until the disk is full.
bool requireOutsidePayload(const std::string& payloadFolder, const std::string& outputFile,
                           std::string& error)
{
    namespace fs = std::filesystem;
    // One error code serves both canonical calls. A failure shows up as an empty path, which the
    // check below treats as nothing to compare.
    std::error_code failed;
    const fs::path payload = fs::canonical(payloadFolder, failed);
    const fs::path parent = fs::path(outputFile).parent_path();
    // A folder that does not exist yet cannot lie inside the payload; the
    // output step reports it.
    const fs::path outputFolder = fs::canonical(parent.empty() ? "." : parent, failed);
    if (payload.empty() || outputFolder.empty()) {
        return true;
    }
    // Compares path components. If every component of the payload matches the start of the output
    // folder, the output folder is the payload itself or lies below it. Payload /a/b with output
    // folder /a/b/c fails; with /a/bc it passes, because whole components are compared, not
    // characters.
    const auto differ =
        std::mismatch(payload.begin(), payload.end(), outputFolder.begin(), outputFolder.end());
    if (differ.first == payload.end()) {
        error = "cannot write " + outputFile + ": it would lie inside the payload folder " +
                payloadFolder;
        return false;
    }
    return true;
}

// lstat counts a symbolic link as present even when its target is missing; reading it later then
// reports the error.
bool exists(const std::string& path)
{
    struct stat status {};
    return lstat(path.c_str(), &status) == 0;
}

// The picture file of a resources folder, if there is one.
bool findPicture(const std::string& folder, std::optional<std::string>& picture, std::string& error)
{
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        error = "resources folder " + folder + ": " + reason();
        return false;
    }
    const std::string stem = kPictureFileStem;
    std::vector<std::string> found;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        // Matches "picture" and "picture." followed by anything, such as picture.png, but not
        // pictures.png. All matches are collected so that two of them are refused, whatever order
        // readdir lists them in.
        if (name == stem || name.compare(0, stem.size() + 1, stem + ".") == 0) {
            found.push_back(name);
        }
    }
    closedir(dir);
    if (found.size() > 1) {
        error = "resources folder " + folder + " holds more than one picture file";
        return false;
    }
    if (!found.empty()) {
        picture = folder + "/" + found.front();
    }
    return true;
}

void setRcdata(platform::ResourceTable& table, const std::string& name, std::string data)
{
    table.set({platform::ResourceId(platform::resource_type::kRcdata), platform::ResourceId(name),
               platform::kNeutralLanguage, std::move(data)});
}

// Replaces whatever package resources the launcher carried (it may itself
// be a package) by those of the resources folder.
bool setPackageResources(platform::ResourceTable& table, const std::string& folder,
                         std::string& error)
{
    // The removal also runs without a resources folder, so none of the launcher's package texts,
    // length or picture carry over into the package.
    for (const char* name : kPackageTextNames) {
        table.remove(platform::resource_type::kRcdata, name);
    }
    table.remove(platform::resource_type::kRcdata, kPackageLengthName);
    table.remove(platform::resource_type::kBinary, platform::ResourceId(kPictureName));

    if (!folder.empty()) {
        if (!requireFolder("resources folder", folder, error)) {
            return false;
        }
        for (const char* name : kPackageTextNames) {
            const std::string path = folder + "/" + name;
            if (!exists(path)) {
                continue;
            }
            std::string text;
            if (!readWholeFile(path, text, error)) {
                return false;
            }
            // Each text is stored with a terminating NUL byte added.
            text += '\0';
            setRcdata(table, name, std::move(text));
        }
        std::optional<std::string> picture;
        if (!findPicture(folder, picture, error)) {
            return false;
        }
        if (picture) {
            std::string bytes;
            if (!readWholeFile(*picture, bytes, error)) {
                return false;
            }
            table.set({platform::resource_type::kBinary, platform::ResourceId(kPictureName),
                       kPictureLanguage, std::move(bytes)});
        }
    }
    // A placeholder of the final size; the value is written once the
    // payload is in place and the package's length is known.
    setRcdata(table, kPackageLengthName, std::string(kPackageLengthSize, '\0'));
    return true;
}

// Pads the decimal length with NULs to the placeholder's size. For example, 123456 becomes six
// digits followed by 15 NULs, so writing it changes neither the file's size nor its layout.
std::string packageLengthText(uint64_t length)
{
    std::string text = std::to_string(length);
    text.resize(kPackageLengthSize, '\0');
    return text;
}

}  // namespace

bool buildPackage(const PackageRequest& request, std::string& error)
{
    if (!requireFolder("payload folder", request.payloadFolder, error) ||
        !requireOutsidePayload(request.payloadFolder, request.outputFile, error)) {
        return false;
    }

    // A wrong key shows before anything is built.
    std::unique_ptr<PackageSigner> signer;
    // Signing counts as asked for when either file is set. The pair check below then turns a
    // half-given pair into an error.
    const bool signing = !request.signKeyFile.empty() || !request.signCertificateFile.empty();
    if (signing) {
        if (request.signKeyFile.empty() || request.signCertificateFile.empty()) {
            error = "signing needs both a key and its certificate";
            return false;
        }
        signer = PackageSigner::load(
            {request.signKeyFile, request.signCertificateFile, request.signChainFile}, error);
        if (!signer) {
            return false;
        }
    } else if (!request.signChainFile.empty()) {
        error = "a certificate chain is only used when signing";
        return false;
    }

    std::string launcherBytes;
    if (!readWholeFile(request.launcherFile, launcherBytes, error)) {
        return false;
    }
    std::string why;
    std::optional<Image> image = readImage(launcherBytes, why);
    if (!image) {
        // The reason from readImage is kept in its own string so the message can lead with the
        // launcher's path.
        error = "launcher " + request.launcherFile + " is not a pakrun image: " + why;
        return false;
    }
    launcherBytes.clear();
    if (!setPackageResources(image->resources, request.resourcesFolder, error)) {
        return false;
    }
    if (!setPackageVersion(image->resources, request.resourcesFolder, error)) {
        return false;
    }

    // The offset can be looked up only in the written bytes, since it depends on their layout. The
    // fixed-size placeholder keeps the offset valid when the real value is patched in.
    const std::string imageBytes = writeImage(*image);
    const std::optional<uint64_t> lengthOffset =
        resourceDataOffset(imageBytes, platform::resource_type::kRcdata,
                           std::string(kPackageLengthName), platform::kNeutralLanguage);
    if (!lengthOffset) {
        error = "cannot place the package length in the image";
        return false;
    }

    TempOutput output;
    if (!output.create(request.outputFile, error)) {
        return false;
    }
    if (!writeWholeFile(output.path(), imageBytes, error)) {
        return false;
    }
    if (!appendPayloadZip(output.path(), request.payloadFolder, error)) {
        return false;
    }

    // The length is taken after the zip is appended and before signing. It therefore covers the
    // image and the payload, but not the padding or signature block that signing adds.
    uint64_t length = 0;
    if (!fileSize(output.path(), length, error)) {
        return false;
    }
    if (!writeAt(output.path(), *lengthOffset, packageLengthText(length), error)) {
        return false;
    }

    // The recorded length stays the unsigned one: a signed package that
    // fails its signature check must not pass on its length.
    if (signer && !signer->sign(output.path(), error)) {
        return false;
    }

    return output.commit(kPackageMode, error);
}

}  // namespace pakimage
