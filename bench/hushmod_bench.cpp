// What the library costs: one request's round trip through the device
// channel and the modem stand-in, and one alertable wait that finds
// nothing to do, alone and with a read pending on a device, which is how a
// protocol server's worker spends its idle time.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench/zepmodem_stand_in.h"
#include "core/win_comm.h"
#include "platform/device_control.h"
#include "platform/events.h"
#include "platform/waits.h"

namespace {

using bench::StandIn;

// Counts the completions reported to it and keeps the byte count of the latest; one instance is
// given to SetCallbacks for reads and another for writes.
class Counter : public cWinCommCallback {
public:
    void OnComplete(uint32_t, uint32_t bytes) override
    {
        ++completions;
        lastBytes = bytes;
    }
    int completions = 0;
    uint32_t lastBytes = 0;
};

// The name buffer is zeroed and the call may fill at most 63 of its 64 bytes, so the name always
// ends in a zero; it is widened byte by byte, and when the call fills nothing the name is empty.
std::wstring pktDevice()
{
    const platform::ScopedHandle control(platform::openDevice(L"\\\\.\\hvkemu0_1", false));
    char name[64] = {};
    uint32_t returned = 0;
    platform::deviceControl(control.get(), 0x223430, "\x01", name, 63, &returned);
    return std::wstring(name, name + std::strlen(name));
}

// Has no timeout: it sleeps alertably until the count is reached, so a completion that never comes
// stops the benchmark here.
void awaitCount(const Counter& counter, int count)
{
    while (counter.completions < count) {
        platform::sleepAlertable(1000);
    }
}

void RequestRoundTrip(benchmark::State& state)
{
    StandIn standIn;
    if (!standIn.ready()) {
        state.SkipWithError("zepmodem did not start");
        return;
    }
    Counter rx;
    Counter tx;
    cWinComm channel;
    channel.SetCallbacks(&rx, &tx);
    const std::wstring name = pktDevice();
    if (!channel.Connect(name.c_str(), false)) {
        state.SkipWithError("cannot open the PKT device");
        return;
    }
    const uint8_t request[] = {0x00, 0x01, 0x00, 0x22, 0x00, 0x00, 0x00};
    std::vector<uint8_t> buffer(8192);
    for (auto _ : state) {
        // The read is posted before the request is written, so that the reply has a buffer
        // waiting; each wait's target is taken from its count before the wait starts.
        channel.RxData(buffer.data(), static_cast<uint32_t>(buffer.size()));
        channel.TxData(request, sizeof request);
        awaitCount(tx, tx.completions + 1);
        awaitCount(rx, rx.completions + 1);
        state.PauseTiming();
        standIn.drain();
        state.ResumeTiming();
    }
}
BENCHMARK(RequestRoundTrip)->Unit(benchmark::kMicrosecond);

void IdleAlertableWait(benchmark::State& state)
{
    const platform::ScopedHandle never(platform::createEvent(false, false));
    for (auto _ : state) {
        // With a timeout of 0 on an event that nothing signals, each iteration times the wait's
        // check alone.
        benchmark::DoNotOptimize(platform::waitForObject(never.get(), 0, true));
    }
}
BENCHMARK(IdleAlertableWait);

void IdleAlertableWaitWithAPendingRead(benchmark::State& state)
{
    StandIn standIn;
    Counter rx;
    Counter tx;
    cWinComm channel;
    channel.SetCallbacks(&rx, &tx);
    const std::wstring name = pktDevice();
    std::vector<uint8_t> buffer(8192);
    if (!standIn.ready() || !channel.Connect(name.c_str(), false) ||
        !channel.RxData(buffer.data(), static_cast<uint32_t>(buffer.size()))) {
        state.SkipWithError("no PKT device");
        return;
    }
    // The read posted above stays pending through the loop, so the difference from
    // IdleAlertableWait is what a pending read adds to an idle wait.
    const platform::ScopedHandle never(platform::createEvent(false, false));
    for (auto _ : state) {
        benchmark::DoNotOptimize(platform::waitForObject(never.get(), 0, true));
    }
}
BENCHMARK(IdleAlertableWaitWithAPendingRead);

}  // namespace

BENCHMARK_MAIN();
