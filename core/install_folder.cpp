/*
 * Derives the install folder from the platform's Program Files path by trimming white space at
 * both ends and adding the maker's subfolder.
 */
#include "core/install_folder.h"

#include "core/text_utilities.h"
#include "platform/program_files.h"

namespace core {

std::wstring GetInstallFolder()
{
    const std::wstring programFiles = platform::programFilesFolder();
    size_t start = 0;
    size_t end = programFiles.size();
    while (start < end && IsWhiteSpace(programFiles[start])) {
        ++start;
    }
    while (end > start && IsWhiteSpace(programFiles[end - 1])) {
        --end;
    }
    if (start == end) {
        return L"./";
    }
    std::wstring folder = programFiles.substr(start, end - start);
    // A slash is added only when missing, so "/opt" and "/opt/" both give "/opt/Zentrel/".
    if (folder.back() != L'/') {
        folder += L'/';
    }
    return folder + L"Zentrel/";
}

}  // namespace core
