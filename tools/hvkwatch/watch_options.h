// hvkwatch's command line:
//
//   hvkwatch [--library PATH] [--events N] [--timeout SECONDS]
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace hvkwatch {

struct WatchOptions {
    // Empty: the default search (hushmod_client.h).
    std::string library;
    // Signals to wait for; nothing: no end but the timeout.
    std::optional<uint64_t> events;
    // The bound of the whole run from its start; nothing: none.
    std::optional<std::chrono::milliseconds> timeout;
    bool help = false;
};

// The options, or nothing with `error` saying what is wrong.
std::optional<WatchOptions> parseWatchOptions(int argc, char** argv, std::string& error);

extern const char kUsage[];

}  // namespace hvkwatch
