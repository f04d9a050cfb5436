// Who runs the program.
#pragma once

#include <optional>
#include <string>

namespace platform {

// Whether the process runs with administrator rights: on Linux, as root
// (effective user id 0).
bool hasAdministratorRights();

// The effective user's login name.
std::optional<std::wstring> userName();

// The user's domain: USERDOMAIN when it is set, otherwise the host name,
// which is what a domain-less Linux machine has in its place.
std::optional<std::wstring> userDomain();

}  // namespace platform
