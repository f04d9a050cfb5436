// Extracts every member of a zip archive (which may sit behind a program
// image) into a folder with libzip or with minizip, streaming through a
// 64 KB buffer: the measurement behind the launcher's choice of library.
//
//   zip_library_compare libzip|minizip ARCHIVE FOLDER
#include <fcntl.h>
#include <minizip/unzip.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// 1 << 16 is 65536 bytes per read and per write.
constexpr size_t kChunk = 1 << 16;

// The search starts at index 1, so a leading '/' never asks mkdir for an empty path. Errors such
// as an existing folder are ignored. For "out/a/b.txt" it makes "out", then "out/a".
void makeParents(const std::string& path)
{
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        mkdir(path.substr(0, slash).c_str(), 0777);
    }
}

int withLibzip(const char* archive, const std::string& folder)
{
    int error = 0;
    zip_t* zip = zip_open(archive, ZIP_RDONLY, &error);
    if (zip == nullptr)
        return 9;
    std::vector<char> buffer(kChunk);
    zip_int64_t count = zip_get_num_entries(zip, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        std::string name = zip_get_name(zip, static_cast<zip_uint64_t>(i), 0);
        std::string path = folder + "/" + name;
        makeParents(path);
        // A name ending in '/' is a folder, and makeParents has already created it.
        if (name.back() == '/')
            continue;
        zip_file_t* member = zip_fopen_index(zip, static_cast<zip_uint64_t>(i), 0);
        if (member == nullptr)
            return 2;
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        zip_int64_t got = 0;
        // zip_fread gives 0 at the end and -1 on error, and both end the loop. The error is
        // checked only after the member and file are closed.
        while ((got = zip_fread(member, buffer.data(), buffer.size())) > 0) {
            if (write(fd, buffer.data(), static_cast<size_t>(got)) != got)
                return 50;
        }
        close(fd);
        zip_fclose(member);
        if (got < 0)
            return 2;
    }
    // zip_discard closes the archive without writing anything back, which suits the read-only
    // open.
    zip_discard(zip);
    return 0;
}

int withMinizip(const char* archive, const std::string& folder)
{
    unzFile zip = unzOpen64(archive);
    if (zip == nullptr)
        return 9;
    std::vector<char> buffer(kChunk);
    // After the last member unzGoToNextFile stops returning UNZ_OK, which ends the loop.
    for (int more = unzGoToFirstFile(zip); more == UNZ_OK; more = unzGoToNextFile(zip)) {
        char name[4096];
        unz_file_info64 info;
        // The name, with its terminator, must fit 4096 bytes or the call fails and the program
        // returns 3.
        if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) !=
            UNZ_OK)
            return 3;
        std::string path = folder + "/" + name;
        makeParents(path);
        // The path ends with the member name, so this is the same folder test as in withLibzip.
        if (path.back() == '/')
            continue;
        if (unzOpenCurrentFile(zip) != UNZ_OK)
            return 2;
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int got = 0;
        while ((got = unzReadCurrentFile(zip, buffer.data(),
                                         static_cast<unsigned>(buffer.size()))) > 0) {
            if (write(fd, buffer.data(), static_cast<size_t>(got)) != got)
                return 50;
        }
        close(fd);
        // unzCloseCurrentFile also reports a CRC mismatch once the whole member has been read.
        if (got < 0 || unzCloseCurrentFile(zip) != UNZ_OK)
            return 2;
    }
    unzClose(zip);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s libzip|minizip ARCHIVE FOLDER\n", argv[0]);
        return 2;
    }
    // Any first argument other than "libzip" selects minizip.
    mkdir(argv[3], 0777);
    if (std::strcmp(argv[1], "libzip") == 0)
        return withLibzip(argv[2], argv[3]);
    return withMinizip(argv[2], argv[3]);
}
