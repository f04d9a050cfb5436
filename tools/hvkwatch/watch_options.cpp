/*
 * Turns hvkwatch's arguments into WatchOptions and holds the usage text shown for --help or a bad
 * command line. parseWatchOptions walks argv once and takes the argument after --library, --events
 * or --timeout as its value. It stops at the first unknown option, missing value or malformed
 * value. A repeated option keeps its last value.
 */
#include "tools/hvkwatch/watch_options.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

namespace hvkwatch {

const char kUsage[] =
    "usage: hvkwatch [--library PATH] [--events N] [--timeout SECONDS]\n"
    "Loads libhushmod.so as a client does, prints \"api-version V\" and the\n"
    "requested channel as \"channel HZ BANDWIDTH\", then the channel again after\n"
    "every signal of the library's named event.\n"
    "  --library PATH     the library; by default libhushmod.so beside hvkwatch,\n"
    "                     then ../hushmod/libhushmod.so (the build tree), then\n"
    "                     wherever the dynamic loader finds it. A PATH without\n"
    "                     '/' is looked up by the loader.\n"
    "  --events N         end with 0 after N signals (0: print once and end)\n"
    "  --timeout SECONDS  print \"timeout\" and end with 1 when the events have not\n"
    "                     come SECONDS after the start (a decimal number)\n"
    "Exit codes: 0 done, 1 timeout, 2 bad command line, 3 failure.\n";

namespace {

// About 31 years: any longer wait is no wait a person means.
constexpr double kMaxTimeoutSeconds = 1e9;

std::optional<uint64_t> parseCount(std::string_view text)
{
    uint64_t value = 0;
    // from_chars rejects empty text, a sign, or a value beyond uint64_t, and it stops at the first
    // non-digit; the end check then rejects trailing text such as "5x".
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// Digits with an optional fraction; no sign, exponent, "inf" or "nan".
std::optional<std::chrono::milliseconds> parseSeconds(std::string_view text)
{
    // Only digits and dots pass, which shuts out the sign, "inf" and "nan" that from_chars would
    // otherwise read; "." or "1.2.3" still fail below.
    if (text.empty() || text.find_first_not_of("0123456789.") != std::string_view::npos) {
        return std::nullopt;
    }
    double seconds = 0;
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), seconds, std::chars_format::fixed);
    if (error != std::errc{} || end != text.data() + text.size() || !std::isfinite(seconds) ||
        seconds > kMaxTimeoutSeconds) {
        return std::nullopt;
    }
    // Rounds to the nearest millisecond, so "1.0004" gives 1000 ms and "0.0005" gives 1 ms; the
    // 1e9 cap keeps the product well inside long long.
    return std::chrono::milliseconds(std::llround(seconds * 1000.0));
}

}  // namespace

std::optional<WatchOptions> parseWatchOptions(int argc, char** argv, std::string& error)
{
    WatchOptions options;
    for (int index = 1; index < argc; ++index) {
        const std::string_view option = argv[index];
        // Help is only flagged, so the arguments after it are still checked and a bad one still
        // fails the parse.
        if (option == "--help" || option == "-h") {
            options.help = true;
            continue;
        }
        if (option != "--library" && option != "--events" && option != "--timeout") {
            error = "unknown option \"" + std::string(option) + "\"";
            return std::nullopt;
        }
        if (index + 1 >= argc) {
            error = std::string(option) + " needs a value";
            return std::nullopt;
        }
        // The value is taken as given even when it starts with "--", so "--library --events" sets
        // the library to "--events".
        const std::string_view value = argv[++index];
        if (option == "--library") {
            if (value.empty()) {
                error = "--library needs a path";
                return std::nullopt;
            }
            options.library = value;
        } else if (option == "--events") {
            options.events = parseCount(value);
            if (!options.events) {
                error = "--events needs a whole number, not \"" + std::string(value) + "\"";
                return std::nullopt;
            }
        } else {
            options.timeout = parseSeconds(value);
            if (!options.timeout) {
                error = "--timeout needs a number of seconds, not \"" + std::string(value) + "\"";
                return std::nullopt;
            }
        }
    }
    return options;
}

}  // namespace hvkwatch
