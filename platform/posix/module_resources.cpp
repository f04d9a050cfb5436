// Reading a module's resources from its own file. The table lies behind the
// executable part; the image directory record says where.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>

#include "platform/image_file.h"
#include "platform/last_error.h"
#include "platform/resources.h"
#include "platform/text_encoding.h"

// Defined in image_directory.cpp. Read below so that every program that
// reads its resources also links the record that says where they are: an
// object of a static library is linked only when something refers to it.
extern "C" const unsigned char pak_image_directory[];

namespace platform {

namespace {

// A table larger than this is not one our tools wrote; refusing it keeps a
// damaged record from making us allocate the whole file.
constexpr uint64_t kLargestResourceTable = uint64_t{256} << 20;

std::optional<std::string> readRange(const std::wstring& path, uint64_t offset, uint64_t size)
{
    const int fd = open(toUtf8(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        setLastError(static_cast<uint32_t>(errno));
        return std::nullopt;
    }
    std::optional<std::string> result;
    struct stat status {};
    if (fstat(fd, &status) == 0 && offset <= static_cast<uint64_t>(status.st_size) &&
        size <= static_cast<uint64_t>(status.st_size) - offset) {
        std::string bytes(static_cast<size_t>(size), '\0');
        uint64_t done = 0;
        while (done < size) {
            const ssize_t got = pread(fd, bytes.data() + done, static_cast<size_t>(size - done),
                                      static_cast<off_t>(offset + done));
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                break;
            }
            done += static_cast<uint64_t>(got);
        }
        if (done == size) {
            result = std::move(bytes);
        }
    }
    close(fd);
    return result;
}

std::optional<ResourceTable> readModuleTable(const std::wstring& path)
{
    std::optional<ImageLayout> layout = readImageLayoutOfFile(path);
    if (!layout || layout->directory.resourceOffset == 0) {
        return std::nullopt;
    }
    const ImageDirectory& directory = layout->directory;
    if (directory.resourceSize > kLargestResourceTable) {
        return std::nullopt;
    }
    std::optional<std::string> bytes =
        readRange(path, directory.resourceOffset, directory.resourceSize);
    if (!bytes) {
        return std::nullopt;
    }
    return ResourceTable::parse(*bytes);
}

}  // namespace

const ResourceTable* moduleResources(const Module& module)
{
    (void)*static_cast<const volatile unsigned char*>(pak_image_directory);

    static std::mutex lock;
    static std::map<std::wstring, std::optional<ResourceTable>> tables;
    std::lock_guard<std::mutex> guard(lock);
    auto found = tables.find(module.path);
    if (found == tables.end()) {
        found = tables.emplace(module.path, readModuleTable(module.path)).first;
    }
    return found->second ? &*found->second : nullptr;
}

std::optional<std::string> loadResource(const Module& module, const ResourceId& type,
                                        const ResourceId& name)
{
    const ResourceTable* table = moduleResources(module);
    if (table == nullptr) {
        return std::nullopt;
    }
    const ResourceEntry* entry = table->find(type, name);
    if (entry == nullptr) {
        return std::nullopt;
    }
    return entry->data;
}

std::optional<std::string> loadResource(const Module& module, const ResourceId& type,
                                        const ResourceId& name, uint16_t language)
{
    const ResourceTable* table = moduleResources(module);
    if (table == nullptr) {
        return std::nullopt;
    }
    const ResourceEntry* entry = table->find(type, name, language);
    if (entry == nullptr) {
        return std::nullopt;
    }
    return entry->data;
}

}  // namespace platform
