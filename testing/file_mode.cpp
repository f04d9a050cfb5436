#include "testing/file_mode.h"

#include <sys/stat.h>

namespace test_support {

unsigned fileMode(const std::filesystem::path& path)
{
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) {
        return 0;
    }
    return status.st_mode & 07777;
}

}  // namespace test_support
