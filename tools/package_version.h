// The version block a package carries: the launcher's own version with the
// package's caption and the release's driver version, read from the
// resources folder.
#pragma once

#include <string>

#include "platform/resources.h"

namespace pakimage {

// The file of the resources folder that names the release's driver version
// ("3.1.2"): the version block's ProductVersion, not a resource of its own.
inline constexpr const char* kReleaseVersionName = "VERSION";

// Replaces the version block of `table` (which holds the launcher's, whose
// file version it keeps) by the package's; `folder` empty: no resources
// folder. False with a reason when a file cannot be read or the texts do
// not fit a version block.
bool setPackageVersion(platform::ResourceTable& table, const std::string& folder,
                       std::string& error);

}  // namespace pakimage
