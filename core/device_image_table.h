// The device table: which network-adapter interfaces belong to a modem the
// library serves. It maps a hardware-ID key, in the form of a USB hardware
// ID such as "vid_1a2b&pid_3c4d&mi_00", to the device image that named it.
//
// The table is built from the device-image files that the modem's
// installation leaves under the install folder (install_folder.h): every
// file named "????????.did" in a sub-folder of "Images/". A file's name
// gives the key's vendor part (its first four characters) and product part
// (the next four); its first line lists up to four interface texts
// ("mi_00,mi_01,mi_02,mi_03"), the one at position 0 ending the key; its
// second line lists the image's type IDs ("0x10001,0x10003", in quotes or
// not). An image that carries a type ID the caller excludes is left out.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>

namespace core {

using ImageTypeIDSet = std::set<uint32_t>;

// Image type 1: the models the library would know without any file. Every
// caller excludes it, and the library carries no such list.
inline constexpr uint32_t kBuiltInImageType = 1;

// The positions of the interface list that count.
inline constexpr uint32_t kDeviceImageInterfaceSlots = 4;

struct sDeviceImage {
    // "vid_" + vendor + "&pid_" + product + "&" + the interface at position 0.
    std::wstring key;
    // Relative to the install folder: "Images/" + sub-folder + "/".
    std::wstring folder;
    // Position (0 to 3) to the entry written there, for entries holding "mi_".
    std::map<uint32_t, std::wstring> interfaces;
    ImageTypeIDSet imageTypeIDs;

    bool operator==(const sDeviceImage&) const = default;
};

// Keys compare exactly, code unit by code unit. Interface paths are looked
// up lower-cased, so only keys written in lower case can ever be found.
using DeviceImageTable = std::map<std::wstring, sDeviceImage>;

// Reads every device-image file in name order; a later file that gives the
// same key replaces the earlier record. Never fails: a missing folder or a
// file that cannot be read makes the table smaller.
DeviceImageTable BuildDeviceImageTable(const ImageTypeIDSet& excluded);

// Reads a list of type IDs, such as a file's second line, into `ids`. A
// missing (null) or empty text leaves the set as it is; otherwise the set
// is emptied first. Parts that are no number (TextToUInt32) are dropped.
void ReadImageTypeIDs(const std::wstring* text, ImageTypeIDSet& ids);

// The IDs that both sets hold.
ImageTypeIDSet IntersectImageTypeIDs(const ImageTypeIDSet& left, const ImageTypeIDSet& right);

// Exactly eight characters, then ".did" in any letter case.
bool IsDeviceImageFileName(std::wstring_view name);

}  // namespace core
