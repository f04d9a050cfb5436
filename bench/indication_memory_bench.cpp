// Whether the library's memory stays flat however many indications pass
// through it: RF info indications sent through zepmodem in rounds of 200,
// each round ending with a channel the library must publish before the
// next round starts, so that every indication was received and read.
// After 1,000, 10,000 and 100,000 indications it shows the heap (this
// program's allocator, which the library's operator new reaches as well:
// in use and at its peak), the C allocator's bytes in use, which count the
// C library's own allocations too, and the process's resident memory (now
// and at its peak).
//
//   build/bench/hushmod_memory_bench [INDICATIONS]   (100000 by default)
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "bench/heap_counters.h"
#include "bench/library_host.h"
#include "bench/zepmodem_stand_in.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Within what the library's protocol log keeps between two polls (512),
// and what the modem's socket queues while the library is busy.
constexpr long kRound = 200;
constexpr auto kRoundWait = 10s;
// CDMA2000 1x, band class 0, channel 1; UMTS, WCDMA 2100, channel 10700:
// the rounds end on them in turn. The other indications name 1x channels
// 3 to 799.
constexpr const char* kMarkers[] = {"rf 1 0 1", "rf 5 80 10700"};
constexpr uint32_t kMarkerHz[] = {870030000, 2140000000};

struct Reading {
    double heapInUse;
    double heapPeak;
    double mallocInUse;
    double rss;
    double peakRss;
};

// A "Vm...:  N kB" line of /proc/self/status, in KiB.
double statusKilobytes(const std::string& key)
{
    std::ifstream status("/proc/self/status");
    std::string word;
    while (status >> word) {
        if (word == key) {
            double value = 0;
            status >> value;
            return value;
        }
    }
    return 0;
}

Reading read()
{
    return Reading{heapInUse / 1024.0, heapPeak / 1024.0, mallinfo2().uordblks / 1024.0,
                   statusKilobytes("VmRSS:"), statusKilobytes("VmHWM:")};
}

void show(long indications, const Reading& r)
{
    std::printf("%11ld %11.1f %11.1f %13.1f %11.0f %11.0f\n", indications, r.heapInUse, r.heapPeak,
                r.mallocInUse, r.rss, r.peakRss);
}

int fail(const std::string& what)
{
    std::fprintf(stderr, "hushmod_memory_bench: %s\n", what.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    const long total = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 100000;
    if (argc > 2 || total < kRound || total % kRound != 0) {
        std::fputs("usage: hushmod_memory_bench [INDICATIONS] (a multiple of 200)\n", stderr);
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
    if (!standIn.awaitLine("request 3 49 ") || !standIn.command("status 2")) {
        return fail("the library did not connect to zepmodem");
    }
    std::printf("%11s %11s %11s %13s %11s %11s\n", "indications", "heap KiB", "heap peak",
                "malloc in use", "RSS KiB", "peak RSS");
    Reading first{};
    Reading last{};
    long channel = 0;
    for (long sent = 0; sent < total;) {
        const int marker = static_cast<int>((sent / kRound) % 2);
        std::string lines;
        for (long i = 1; i < kRound; ++i) {
            lines += "rf 1 0 " + std::to_string(3 + channel++ % 797) + "\n";
        }
        lines += std::string(kMarkers[marker]) + "\n";
        if (!standIn.send(lines) ||
            !library.awaitFrequency(kMarkerHz[marker], Clock::now() + kRoundWait)) {
            return fail("the round after " + std::to_string(sent) + " indications was not read");
        }
        standIn.drain();
        sent += kRound;
        if (sent == 1000 || sent == 10000 || sent == 100000 || sent == total) {
            last = read();
            show(sent, last);
            if (sent == 1000) {
                first = last;
            }
        }
    }
    if (total > 1000) {
        std::printf("after %ld against after 1,000: heap peak %.3f, peak RSS %.3f\n", total,
                    last.heapPeak / first.heapPeak, last.peakRss / first.peakRss);
    }
    return 0;
}
