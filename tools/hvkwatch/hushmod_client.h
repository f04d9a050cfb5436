// The library as a client program reaches it: loaded with dlopen, its two
// exports found by name with dlsym, nothing linked.
#pragma once

#include <optional>
#include <string>

#include "hushmod/hushmod.h"

namespace hvkwatch {

class HushmodClient {
public:
    HushmodClient() = default;
    // Unloads the library, which stops its watch of the modem.
    ~HushmodClient();
    HushmodClient(const HushmodClient&) = delete;
    HushmodClient& operator=(const HushmodClient&) = delete;

    // Loads `path` (empty: the default search below) and finds both
    // exports; false with `error` set otherwise.
    bool load(const std::string& path, std::string& error);

    // The exports' answers; nothing when an export refused (it answers 1
    // only for a null pointer, so that means a broken library).
    std::optional<uint32_t> apiVersion() const;
    std::optional<sHVKRequestedChannel> requestedChannel() const;

private:
    void* handle_ = nullptr;
    int32_t (*getCommApiVersion_)(uint32_t*) = nullptr;
    int32_t (*getRequestedChannel_)(sHVKRequestedChannel*) = nullptr;
};

// The library a client loads by default: libhushmod.so beside this program
// (an installed pair), else ../hushmod/libhushmod.so from it (the build
// tree), else the bare name, which the dynamic loader looks up on its own
// path (LD_LIBRARY_PATH, the loader's cache, the system folders).
std::string defaultLibraryPath();

}  // namespace hvkwatch
