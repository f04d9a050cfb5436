/*
 * Makes a uniquely named folder with mkdtemp. On destruction it gives the owner full rights
 * throughout the tree and then removes it, with every error ignored so that the destructor never
 * throws. The wide forms convert the UTF-8 path with platform::fromUtf8.
 */
#include "testing/temp_folder.h"

#include <stdlib.h>

#include "platform/text_encoding.h"

namespace test_support {

TempFolder::TempFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "paktest-XXXXXX").string();
    // mkdtemp replaces XXXXXX in place, so pattern then holds the new path; on failure path_ stays
    // empty and ok() is false.
    if (mkdtemp(pattern.data()) != nullptr) {
        path_ = pattern;
    }
}

TempFolder::~TempFolder()
{
    if (path_.empty()) {
        return;
    }
    std::error_code ignored;
    // Tests make read-only entries on purpose, and a folder without write
    // permission keeps its entries; give the owner all rights back first.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        // Symlinks are skipped because changing their permissions would change their targets,
        // which may lie outside the folder.
        if (!it->is_symlink(ignored)) {
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
        }
    }
    std::filesystem::remove_all(path_, ignored);
}

std::wstring TempFolder::widePath() const
{
    return platform::fromUtf8(path_.string());
}

std::wstring TempFolder::wideChild(const std::string& name) const
{
    return platform::fromUtf8(child(name));
}

}  // namespace test_support
