// Where the modem's software is installed: the maker's folder under
// Program Files.
#pragma once

#include <string>

namespace core {

// The Program Files folder (platform/program_files.h) with "/" and
// "Zentrel/" behind it, as "/opt/Zentrel/"; "./" when that folder is
// unknown or blank.
std::wstring GetInstallFolder();

}  // namespace core
