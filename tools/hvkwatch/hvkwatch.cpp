// hvkwatch: the noise-mitigation library's client, written the way a
// platform program uses it: the public header, dlopen and dlsym, and the
// named change event, glibc's named semaphore, waited on with
// sem_timedwait. It links neither the library nor the OS layer, only the
// layer's opening of a semaphore file, so that the file it checks is the
// one it uses.
//
//   hvkwatch [--library PATH] [--events N] [--timeout SECONDS]
//
// Standard output holds only "api-version V", "channel HZ BANDWIDTH" lines
// and, at a timeout, "timeout", each flushed as it is written, so that a
// reader at the other end of a pipe sees every change when it happens.
// Errors go to standard error.
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

#include "tools/hvkwatch/channel_event.h"
#include "tools/hvkwatch/hushmod_client.h"
#include "tools/hvkwatch/watch_options.h"

namespace {

constexpr int kExitDone = 0;
constexpr int kExitTimeout = 1;
constexpr int kExitUsage = 2;
constexpr int kExitFailure = 3;

int fail(const std::string& message)
{
    std::fprintf(stderr, "hvkwatch: %s\n", message.c_str());
    return kExitFailure;
}

// False when standard output is gone or full; the run cannot go on then.
bool printLine(const std::string& line)
{
    return std::fputs(line.c_str(), stdout) >= 0 && std::fputc('\n', stdout) != EOF &&
           std::fflush(stdout) == 0;
}

std::optional<std::string> channelLine(const hvkwatch::HushmodClient& library)
{
    const std::optional<sHVKRequestedChannel> channel = library.requestedChannel();
    if (!channel) {
        return std::nullopt;
    }
    return "channel " + std::to_string(channel->centerFrequencyHz) + " " +
           std::to_string(channel->bandwidthHz);
}

int watch(const hvkwatch::WatchOptions& options)
{
    hvkwatch::ChannelEvent::Deadline deadline;
    if (options.timeout) {
        deadline = std::chrono::steady_clock::now() + *options.timeout;
    }
    std::string error;
    hvkwatch::HushmodClient library;
    if (!library.load(options.library, error)) {
        return fail(error);
    }
    const std::optional<uint32_t> version = library.apiVersion();
    if (!version) {
        return fail("HVKGetCommApiVersion refused to answer");
    }
    // The event is open before the first read: a change after that read
    // leaves a signal for the first wait, so none is missed.
    hvkwatch::ChannelEvent event;
    if (!event.open(error)) {
        return fail(error);
    }
    if (!printLine("api-version " + std::to_string(*version))) {
        return fail("cannot write to standard output");
    }
    for (uint64_t seen = 0;; ++seen) {
        const std::optional<std::string> line = channelLine(library);
        if (!line) {
            return fail("HVKGetRequestedChannel refused to answer");
        }
        if (!printLine(*line)) {
            return fail("cannot write to standard output");
        }
        if (options.events && seen >= *options.events) {
            return kExitDone;
        }
        switch (event.wait(deadline, error)) {
        case hvkwatch::EventWait::Signalled:
            break;
        case hvkwatch::EventWait::Timeout:
            return printLine("timeout") ? kExitTimeout : fail("cannot write to standard output");
        case hvkwatch::EventWait::Failed:
            return fail(error);
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::string error;
    const std::optional<hvkwatch::WatchOptions> options =
        hvkwatch::parseWatchOptions(argc, argv, error);
    if (!options) {
        std::fprintf(stderr, "hvkwatch: %s\n%s", error.c_str(), hvkwatch::kUsage);
        return kExitUsage;
    }
    if (options->help) {
        std::fputs(hvkwatch::kUsage, stdout);
        return kExitDone;
    }
    return watch(*options);
}
