// How soon a client learns of a change: the time from a command to the
// modem stand-in (an RF info indication naming the other of two channels)
// until the library's named event ends the client's wait, over many
// changes. The library reads the modem's indications when its worker
// polls, 100 ms after the end of the last poll, so that pause sets the
// floor; each change comes after a random pause of up to 100 ms, at a
// random moment of the library's cycle, as a modem's changes do.
//
//   build/bench/hushmod_latency_bench [CHANGES]     (1000 by default)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_statistics.h"
#include "bench/library_host.h"
#include "bench/zepmodem_stand_in.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kChangeWait = 10s;
constexpr int kBucketMilliseconds = 10;
constexpr int kBuckets = 12;

struct Channel {
    const char* command;
    uint32_t hz;
};
// CDMA2000 1x, band class 0, channel 1; UMTS, WCDMA 2100, channel 10700.
constexpr Channel kChannels[] = {{"rf 1 0 1", 870030000}, {"rf 5 80 10700", 2140000000}};

int fail(const std::string& what)
{
    std::fprintf(stderr, "hushmod_latency_bench: %s\n", what.c_str());
    return 1;
}

// Ends once a signal has come and the library publishes `hz`.
bool awaitChange(bench::LibraryHost& library, uint32_t hz)
{
    const Clock::time_point deadline = Clock::now() + kChangeWait;
    do {
        if (!library.awaitSignal(deadline)) {
            return false;
        }
    } while (library.centerFrequency() != hz);
    return true;
}

void report(std::vector<double> latencies)
{
    std::sort(latencies.begin(), latencies.end());
    double sum = 0;
    for (double latency : latencies) {
        sum += latency;
    }
    std::printf("indication -> named event, %zu changes, in ms:\n", latencies.size());
    std::printf("  min %.1f  p50 %.1f  p90 %.1f  p99 %.1f  max %.1f  mean %.1f\n",
                latencies.front(), bench::percentile(latencies, 50),
                bench::percentile(latencies, 90), bench::percentile(latencies, 99),
                latencies.back(), sum / static_cast<double>(latencies.size()));
    std::vector<size_t> buckets(kBuckets + 1);
    for (double latency : latencies) {
        ++buckets[std::min<size_t>(static_cast<size_t>(latency / kBucketMilliseconds), kBuckets)];
    }
    for (int i = 0; i <= kBuckets; ++i) {
        const size_t width = buckets[i] * 100 / latencies.size();
        if (i < kBuckets) {
            std::printf("  %3d-%3d ms %5zu %s\n", i * kBucketMilliseconds,
                        (i + 1) * kBucketMilliseconds, buckets[i], std::string(width, '#').c_str());
        } else {
            std::printf("  %3d+    ms %5zu %s\n", i * kBucketMilliseconds, buckets[i],
                        std::string(width, '#').c_str());
        }
    }
    std::printf("p99 <= 110 ms: %s\n", bench::percentile(latencies, 99) <= 110 ? "yes" : "no");
}

}  // namespace

int main(int argc, char** argv)
{
    const long changes = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 1000;
    if (argc > 2 || changes < 1) {
        std::fputs("usage: hushmod_latency_bench [CHANGES]\n", stderr);
        return 2;
    }
    bench::StandIn standIn;
    if (!standIn.ready()) {
        return fail("zepmodem did not start");
    }
    bench::LibraryHost library;
    if (!library.ok()) {
        return fail(library.error());
    }
    // The connect ends with the RF info query; then the session comes up
    // on the second channel, so that the first change is to the first.
    if (!standIn.awaitLine("request 3 49 ") || !standIn.command("status 2") ||
        !standIn.command(kChannels[1].command) || !awaitChange(library, kChannels[1].hz)) {
        return fail("the library did not connect and publish a first channel");
    }
    std::mt19937 random(20240601);
    std::uniform_int_distribution<int> pause(0, 100000);
    std::vector<double> latencies;
    for (long i = 0; i < changes; ++i) {
        const Channel& next = kChannels[i % 2];
        std::this_thread::sleep_for(std::chrono::microseconds(pause(random)));
        standIn.drain();
        library.discardSignals();
        const Clock::time_point start = Clock::now();
        if (!standIn.command(next.command) || !awaitChange(library, next.hz)) {
            return fail("change " + std::to_string(i + 1) + " was not published in time");
        }
        latencies.push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    report(std::move(latencies));
    return 0;
}
