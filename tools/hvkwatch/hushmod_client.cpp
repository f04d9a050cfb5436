/*
 * Finds the library file, loads it with dlopen and resolves its two exports with dlsym into
 * function pointers that apiVersion and requestedChannel call through. load must succeed before
 * either of those is called, since they use the pointers without checking them. The destructor
 * unloads the library only when a load opened a handle.
 */
#include "tools/hvkwatch/hushmod_client.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <filesystem>
#include <system_error>

namespace hvkwatch {

namespace {

constexpr char kLibraryName[] = "libhushmod.so";

bool isRegularFile(const std::filesystem::path& path)
{
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

std::string loaderError()
{
    const char* text = dlerror();
    return text != nullptr ? text : "unknown error";
}

}  // namespace

std::string defaultLibraryPath()
{
    std::error_code error;
    // The program's own path comes from /proc/self/exe; when that cannot be read, the search goes
    // straight to the bare name.
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        const std::filesystem::path folder = program.parent_path();
        for (const std::filesystem::path& candidate :
             {folder / kLibraryName, folder / ".." / "hushmod" / kLibraryName}) {
            if (isRegularFile(candidate)) {
                return candidate.lexically_normal().string();
            }
        }
    }
    return kLibraryName;
}

bool HushmodClient::load(const std::string& path, std::string& error)
{
    const std::string file = path.empty() ? defaultLibraryPath() : path;
    // RTLD_NOW resolves every symbol at load, so a library with unresolved dependencies fails here
    // and not at a later call; RTLD_LOCAL keeps its symbols out of later loads.
    handle_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        error = "cannot load " + file + ": " + loaderError();
        return false;
    }
    getCommApiVersion_ =
        reinterpret_cast<decltype(getCommApiVersion_)>(dlsym(handle_, "HVKGetCommApiVersion"));
    getRequestedChannel_ =
        reinterpret_cast<decltype(getRequestedChannel_)>(dlsym(handle_, "HVKGetRequestedChannel"));
    if (getCommApiVersion_ == nullptr || getRequestedChannel_ == nullptr) {
        // Only the first missing export is named: when both are absent, the message names
        // HVKGetCommApiVersion.
        error = file + " does not export " +
                (getCommApiVersion_ == nullptr ? "HVKGetCommApiVersion" : "HVKGetRequestedChannel");
        return false;
    }
    return true;
}

HushmodClient::~HushmodClient()
{
    if (handle_ != nullptr) {
        dlclose(handle_);
    }
}

std::optional<uint32_t> HushmodClient::apiVersion() const
{
    uint32_t version = 0;
    if (getCommApiVersion_(&version) != 0) {
        return std::nullopt;
    }
    return version;
}

std::optional<sHVKRequestedChannel> HushmodClient::requestedChannel() const
{
    sHVKRequestedChannel channel{};
    if (getRequestedChannel_(&channel) != 0) {
        return std::nullopt;
    }
    return channel;
}

}  // namespace hvkwatch
