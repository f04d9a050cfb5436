// What a protocol server costs: requests per second through one server
// and the stand-in (each one a command to the worker, a write, the
// response read, logged and matched, and the notification), and the CPU
// time a started and connected server takes with nothing to do, beside
// that of a thread that does nothing but wake as often.
#include <benchmark/benchmark.h>

#include <sys/epoll.h>
#include <time.h>
#include <unistd.h>

#include <memory>

#include "bench/zepmodem_stand_in.h"
#include "core/protocol_notification.h"
#include "core/protocol_request.h"
#include "core/zep_protocol_server.h"
#include "core/zep_service_message.h"
#include "platform/threads.h"
#include "platform/waits.h"

namespace {

constexpr uint16_t kPacketServiceStatus = 34;

double processCpuSeconds()
{
    timespec used{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
    return static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) / 1e9;
}

// A PKT server started and connected to the stand-in.
class ConnectedServer {
public:
    ConnectedServer() : server_(eZEPServicePKT)
    {
        ok_ = standIn_.ready() && server_.Start() && server_.ConnectZEPService(L"hvkemu0_1");
    }
    bool ok() const { return ok_; }
    cZEPProtocolServer& server() { return server_; }
    bench::StandIn& standIn() { return standIn_; }

private:
    bench::StandIn standIn_;
    cZEPProtocolServer server_;
    bool ok_ = false;
};

// Waits for the request's final status; true for a response.
bool awaitResponse(cRequestNotificationQueue& queue, uint32_t& next)
{
    for (;;) {
        for (const uint32_t count = queue.GetCount(); next < count; ++next) {
            sRequestNotification report;
            if (queue.GetElement(next, report) && report.status != eProtocolRequestSent &&
                report.status != eProtocolRequestAuxChunkWritten) {
                ++next;
                return report.status == eProtocolRequestResponseReceived;
            }
        }
        if (platform::waitForObject(queue.GetEvent(), 10000).status !=
            platform::WaitStatus::Signalled) {
            return false;
        }
    }
}

void ServerRequestRoundTrip(benchmark::State& state)
{
    ConnectedServer connected;
    if (!connected.ok()) {
        state.SkipWithError("cannot connect a server to zepmodem");
        return;
    }
    const auto queue =
        std::make_shared<cRequestNotificationQueue>(kRequestNotificationCapacity, true);
    const cProtocolQueueNotification notifier(queue);
    const sProtocolRequest request(
        &notifier,
        MakeServiceMessage(0, eZEPServicePKT, kPacketServiceStatus, false, false, nullptr));
    uint32_t next = 0;
    for (auto _ : state) {
        if (connected.server().AddRequest(request) == 0 || !awaitResponse(*queue, next)) {
            state.SkipWithError("a request got no response");
            return;
        }
        state.PauseTiming();
        connected.standIn().drain();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(ServerRequestRoundTrip)
    ->Unit(benchmark::kMicrosecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

constexpr uint32_t kIdleMilliseconds = 10000;

// The process's CPU time over the idle span while `idle` runs, per minute.
template <class Idle>
void reportIdleCost(benchmark::State& state, Idle idle)
{
    double used = 0;
    for (auto _ : state) {
        const double before = processCpuSeconds();
        idle();
        used += processCpuSeconds() - before;
    }
    const double minutes = static_cast<double>(state.iterations()) * kIdleMilliseconds / 60000.0;
    state.counters["cpu_ms_per_minute"] = used * 1000.0 / minutes;
}

void IdleServer(benchmark::State& state)
{
    ConnectedServer connected;
    if (!connected.ok()) {
        state.SkipWithError("cannot connect a server to zepmodem");
        return;
    }
    reportIdleCost(state, [] { platform::sleepMilliseconds(kIdleMilliseconds); });
}
BENCHMARK(IdleServer)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The floor to compare with: a thread that only wakes every 100 ms, as the
// server's worker does, in one bare epoll_wait each time.
void IdleWakeUpsAlone(benchmark::State& state)
{
    reportIdleCost(state, [] {
        const int poller = epoll_create1(EPOLL_CLOEXEC);
        epoll_event events[1];
        for (uint32_t slept = 0; slept < kIdleMilliseconds; slept += 100) {
            epoll_wait(poller, events, 1, 100);
        }
        close(poller);
    });
}
BENCHMARK(IdleWakeUpsAlone)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
