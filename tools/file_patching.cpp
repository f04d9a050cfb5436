/*
 * Reads a file's size and overwrites bytes at an offset inside a file that already exists. Each
 * reports failure as a message naming the path and the system error.
 */
#include "tools/file_patching.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pakimage {

bool fileSize(const std::string& path, uint64_t& size, std::string& error)
{
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    size = static_cast<uint64_t>(status.st_size);
    return true;
}

bool writeAt(const std::string& path, uint64_t offset, const std::string& bytes, std::string& error)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    bool ok = fd >= 0 && pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)) ==
                             static_cast<ssize_t>(bytes.size());
    // errno is saved before close runs, so a close that fails afterwards cannot replace the open
    // or pwrite error named in the message.
    const int writeError = errno;
    if (fd >= 0 && close(fd) != 0) {
        ok = false;
    }
    if (!ok) {
        error = "cannot write " + path + ": " + std::strerror(writeError);
    }
    return ok;
}

}  // namespace pakimage
