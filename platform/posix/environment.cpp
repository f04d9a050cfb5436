#include "platform/environment.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/last_error.h"
#include "platform/text_encoding.h"

namespace platform {

std::optional<std::wstring> getEnvironmentVariable(const std::wstring& name)
{
    const char* value = std::getenv(toUtf8(name).c_str());
    if (value == nullptr) {
        setLastError(ENOENT);
        return std::nullopt;
    }
    return fromUtf8(value);
}

bool setEnvironmentVariable(const std::wstring& name, const std::wstring& value)
{
    if (setenv(toUtf8(name).c_str(), toUtf8(value).c_str(), 1) != 0) {
        setLastError(static_cast<uint32_t>(errno));
        return false;
    }
    return true;
}

std::optional<std::wstring> currentDirectory()
{
    // getcwd(nullptr, 0) sizes the buffer itself; it is a glibc extension
    // but saves guessing the length of a deep folder.
    char* path = getcwd(nullptr, 0);
    if (path == nullptr) {
        setLastError(static_cast<uint32_t>(errno));
        return std::nullopt;
    }
    std::wstring result = fromUtf8(path);
    std::free(path);
    return result;
}

}  // namespace platform
