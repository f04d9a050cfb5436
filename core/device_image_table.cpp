/*
 * Builds the device table by scanning each sub-folder of the install folder's "Images/" for
 * device-image files. ImageFolders finds the sub-folders. IsDeviceImageFileName filters each
 * folder's entries, and ReadDeviceImage turns a file's first two lines into a record.
 * BuildDeviceImageTable drops records that share a type ID with the excluded set, then keys each
 * one with MakeKey from the file name and its interface at position 0.
 */
#include "core/device_image_table.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <vector>

#include "core/install_folder.h"
#include "core/pdb_text_file.h"
#include "core/text_utilities.h"
#include "platform/files.h"

namespace core {

namespace {

constexpr std::wstring_view kImagesFolder = L"Images/";
constexpr std::wstring_view kDeviceImageExtension = L".did";
// A matching name such as "1A2B3C4D.did" is 12 characters long: this stem plus the extension.
constexpr size_t kDeviceImageStemLength = 8;
constexpr size_t kKeyPartLength = 4;

// The sub-folders of "Images/", in name order. A symbolic link to a folder
// counts as one, as a Windows search reports it with the folder attribute.
std::vector<std::wstring> ImageFolders(const std::wstring& installFolder)
{
    std::vector<std::wstring> folders;
    const std::wstring images = installFolder + std::wstring(kImagesFolder);
    const auto entries = platform::listFolder(images);
    if (!entries) {
        return folders;
    }
    for (const platform::FolderEntry& entry : *entries) {
        bool isFolder = entry.isFolder;
        if (entry.isSymbolicLink) {
            // For a link, the target's attributes decide; a link whose target has no readable
            // attributes is not counted as a folder.
            const auto target = platform::fileAttributes(images + entry.name);
            isFolder = target && target->isFolder;
        }
        if (isFolder) {
            // Kept relative to the install folder and ending in "/", so that folder + file name
            // forms a path without another separator.
            folders.push_back(std::wstring(kImagesFolder) + entry.name + L"/");
        }
    }
    return folders;
}

// The record a device-image file describes, with its key still to be made;
// nothing when it names no interface at position 0.
std::optional<sDeviceImage> ReadDeviceImage(const std::wstring& path)
{
    cPDBTextFile file(path);
    std::wstring interfaceLine;
    if (!file.ReadLine(interfaceLine)) {
        return std::nullopt;
    }
    sDeviceImage image;
    std::vector<std::wstring_view> entries;
    SplitText(interfaceLine, entries, L",");
    // A line with fewer than four entries records no interface and is rejected below. Entries past
    // the fourth are ignored. An entry counts if it contains "mi_" anywhere, so "x mi_01" is kept
    // whole.
    if (entries.size() >= kDeviceImageInterfaceSlots) {
        for (uint32_t position = 0; position < kDeviceImageInterfaceSlots; ++position) {
            if (entries[position].find(L"mi_") != std::wstring_view::npos) {
                image.interfaces[position] = std::wstring(entries[position]);
            }
        }
    }
    if (image.interfaces.count(0) == 0) {
        return std::nullopt;
    }
    std::wstring typeLine;
    // Without a second line the set stays empty, so the image passes any exclusion.
    if (file.ReadLine(typeLine)) {
        ReadImageTypeIDs(&typeLine, image.imageTypeIDs);
    }
    return image;
}

std::wstring MakeKey(const std::wstring& fileName, const std::wstring& interfaceText)
{
    // File "1A2B3C4D.did" with interface "mi_00" gives "vid_1a2b&pid_3c4d&mi_00"; only the name
    // parts are lower-cased, and the interface text is kept as written.
    return L"vid_" + ToLowerAscii(std::wstring_view(fileName).substr(0, kKeyPartLength)) +
           L"&pid_" +
           ToLowerAscii(std::wstring_view(fileName).substr(kKeyPartLength, kKeyPartLength)) + L"&" +
           interfaceText;
}

}  // namespace

bool IsDeviceImageFileName(std::wstring_view name)
{
    // Only the length and the tail are checked, so "1A2B3C4D.DID" matches and the eight stem
    // characters may be anything.
    return name.size() == kDeviceImageStemLength + kDeviceImageExtension.size() &&
           ToLowerAscii(name.substr(kDeviceImageStemLength)) == kDeviceImageExtension;
}

DeviceImageTable BuildDeviceImageTable(const ImageTypeIDSet& excluded)
{
    DeviceImageTable table;
    const std::wstring installFolder = GetInstallFolder();
    for (const std::wstring& folder : ImageFolders(installFolder)) {
        const auto entries = platform::listFolder(installFolder + folder);
        if (!entries) {
            continue;
        }
        for (const platform::FolderEntry& entry : *entries) {
            if (!IsDeviceImageFileName(entry.name)) {
                continue;
            }
            std::optional<sDeviceImage> image =
                ReadDeviceImage(installFolder + folder + entry.name);
            // A single type ID shared with the excluded set is enough to drop the file.
            if (!image || !IntersectImageTypeIDs(image->imageTypeIDs, excluded).empty()) {
                continue;
            }
            // interfaces[0] is present here because ReadDeviceImage returns nothing without it.
            image->key = MakeKey(entry.name, image->interfaces[0]);
            image->folder = folder;
            // Assignment rather than insert, so a later file with the same key replaces the
            // earlier record.
            table[image->key] = *image;
        }
    }
    // The built-in models (type 1) would join here; the library has none.
    return table;
}

void ReadImageTypeIDs(const std::wstring* text, ImageTypeIDSet& ids)
{
    // Returning before clear() keeps the caller's set intact for null or empty text.
    if (text == nullptr || text->empty()) {
        return;
    }
    std::vector<uint32_t> numbers;
    ParseNumberList(*text, L",", numbers, true);
    ids.clear();
    ids.insert(numbers.begin(), numbers.end());
}

ImageTypeIDSet IntersectImageTypeIDs(const ImageTypeIDSet& left, const ImageTypeIDSet& right)
{
    ImageTypeIDSet both;
    // set_intersection needs sorted ranges, which std::set gives by iterating in ascending order.
    std::set_intersection(left.begin(), left.end(), right.begin(), right.end(),
                          std::inserter(both, both.end()));
    return both;
}

}  // namespace core
