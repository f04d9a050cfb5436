// What the library costs: one request's round trip through the device
// channel and the modem stand-in, and one alertable wait that finds
// nothing to do, alone and with a read pending on a device, which is how a
// protocol server's worker spends its idle time.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/win_comm.h"
#include "platform/device_control.h"
#include "platform/events.h"
#include "platform/waits.h"

extern char** environ;

namespace {

// zepmodem in a folder of its own, for the life of one benchmark.
class StandIn {
public:
    StandIn()
    {
        char pattern[] = "/tmp/hushmod-bench-XXXXXX";
        folder_ = mkdtemp(pattern);
        setenv("HUSHMOD_DEVICE_DIR", folder_.c_str(), 1);
        int toChild[2];
        int fromChild[2];
        if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
        std::string program = ZEPMODEM_PATH;
        std::string dirOption = "--dir";
        std::vector<char*> argv{program.data(), dirOption.data(), folder_.data(), nullptr};
        posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(toChild[0]);
        close(fromChild[1]);
        input_ = toChild[1];
        output_ = fromChild[0];
        // Its first line is "ready".
        pollfd entry{output_, POLLIN, 0};
        char line[64];
        ready_ = poll(&entry, 1, 10000) > 0 && read(output_, line, sizeof line) > 0;
        // Its "request" lines are not read: a fat pipe would fill, so it
        // gets a quiet one after start.
    }
    ~StandIn()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        close(input_);
        close(output_);
        std::filesystem::remove_all(folder_);
    }
    bool ready() const { return ready_; }
    // Keeps its standard output flowing.
    void drain() const
    {
        char buffer[65536];
        while (poll(std::vector<pollfd>{{output_, POLLIN, 0}}.data(), 1, 0) > 0 &&
               read(output_, buffer, sizeof buffer) > 0) {
        }
    }

private:
    std::string folder_;
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    bool ready_ = false;
};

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

std::wstring pktDevice()
{
    const platform::ScopedHandle control(platform::openDevice(L"\\\\.\\hvkemu0_1", false));
    char name[64] = {};
    uint32_t returned = 0;
    platform::deviceControl(control.get(), 0x223430, "\x01", name, 63, &returned);
    return std::wstring(name, name + std::strlen(name));
}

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
    const platform::ScopedHandle never(platform::createEvent(false, false));
    for (auto _ : state) {
        benchmark::DoNotOptimize(platform::waitForObject(never.get(), 0, true));
    }
}
BENCHMARK(IdleAlertableWaitWithAPendingRead);

}  // namespace

BENCHMARK_MAIN();
