#include "platform/user.h"

#include <limits.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/environment.h"
#include "platform/last_error.h"
#include "platform/text_encoding.h"

namespace platform {

namespace {
// getpwuid_r answers ERANGE when its buffer is too small; past this size
// the entry is taken to be broken.
constexpr size_t kLargestPasswordEntry = 1 << 20;
}  // namespace

bool hasAdministratorRights()
{
    return geteuid() == 0;
}

std::optional<std::wstring> userName()
{
    std::string buffer(1024, '\0');
    for (;;) {
        passwd entry{};
        passwd* found = nullptr;
        const int rc = getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found);
        if (rc == ERANGE && buffer.size() < kLargestPasswordEntry) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (rc != 0) {
            setLastError(static_cast<uint32_t>(rc));
            return std::nullopt;
        }
        if (found == nullptr) {
            // A user id without an entry (common in containers) has no name.
            setLastError(ENOENT);
            return std::nullopt;
        }
        return fromUtf8(found->pw_name);
    }
}

std::optional<std::wstring> userDomain()
{
    // Windows knows no empty variable, so an empty one counts as unset.
    const auto domain = getEnvironmentVariable(L"USERDOMAIN");
    if (domain && !domain->empty()) {
        return domain;
    }

    char host[HOST_NAME_MAX + 1] = {};
    if (gethostname(host, sizeof host - 1) != 0) {
        setLastError(static_cast<uint32_t>(errno));
        return std::nullopt;
    }
    return fromUtf8(host);
}

}  // namespace platform
