/*
 * Gives the program files folder: the ProgramFiles environment variable with backslashes turned
 * into slashes, or /opt when it is unset.
 */
#include "platform/program_files.h"

#include <algorithm>

#include "platform/environment.h"

namespace platform {

std::wstring programFilesFolder()
{
    std::optional<std::wstring> value = getEnvironmentVariable(L"ProgramFiles");
    // Only an unset variable falls back to /opt; one set to an empty value is returned empty.
    if (!value) {
        return L"/opt";
    }
    std::replace(value->begin(), value->end(), L'\\', L'/');
    return *value;
}

}  // namespace platform
