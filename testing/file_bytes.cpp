/*
 * Reads and writes whole files as raw bytes, in binary mode, so line endings pass unchanged.
 */
#include "testing/file_bytes.h"

#include <fstream>
#include <sstream>

namespace test_support {

std::string readBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    // A file that cannot be opened streams nothing, leaving the result empty.
    content << in.rdbuf();
    return content.str();
}

void writeBytes(const std::filesystem::path& path, const std::string& bytes)
{
    if (path.has_parent_path()) {
        std::error_code ignored;
        // A failure to make the folders is ignored; the open below then fails and nothing is
        // written.
        std::filesystem::create_directories(path.parent_path(), ignored);
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace test_support
