// What reading and building message fields costs: a received message split
// into TLVs and its wanted TLV parsed (the packet-service status report and
// RF info reports of 1, 2 and 255 instances), the enable request packed, and
// a navigation tree found in the cache against one built afresh. Each also
// reports the heap allocations one message takes, counted by the
// benchmark's own allocator.
#include <cstdlib>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/heap_counters.h"
#include "core/core_database.h"
#include "core/message_field_adapters.h"
#include "core/pdb_nav_tree.h"
#include "core/zep_service_message.h"

namespace {

// Buffer types of received messages, given to blockOf.
constexpr int32_t kPKTReceive = 10;
constexpr int32_t kNETReceive = 14;

// Loads the tables once, on the first call, and shares them among all the benchmarks; a failed
// load aborts the program, so every benchmark may take the tables as loaded. The tables are never
// deleted.
core::cCoreDatabase& database()
{
    static core::cCoreDatabase* const loaded = [] {
        auto* tables = new core::cCoreDatabase;
        if (!tables->LoadFromResources(platform::thisModule(), L"ZEPDB")) {
            std::abort();
        }
        return tables;
    }();
    return *loaded;
}

// Wraps the bytes as a message block of the given buffer type.
sProtocolBuffer blockOf(int32_t type, const std::vector<uint8_t>& bytes)
{
    return sProtocolBuffer(
        new sSharedBuffer(type, static_cast<uint32_t>(bytes.size()), bytes.data()));
}

// An RF info report of that many instances, each UMTS, band class 80,
// channel 10562.
std::vector<uint8_t> rfReport(int instances)
{
    // value is the length of the count byte and the five bytes of each instance, and area adds
    // three for the byte 0x11 and value's own two bytes; for 2 instances value is 11 and area 14,
    // each stored low byte first. The count is one byte, so 255 instances is the most it holds.
    const auto value = static_cast<uint16_t>(1 + 5 * instances);
    const auto area = static_cast<uint16_t>(value + 3);
    std::vector<uint8_t> bytes{0x04,
                               0x00,
                               0x00,
                               0x02,
                               0x00,
                               static_cast<uint8_t>(area & 0xFF),
                               static_cast<uint8_t>(area >> 8),
                               0x11,
                               static_cast<uint8_t>(value & 0xFF),
                               static_cast<uint8_t>(value >> 8),
                               static_cast<uint8_t>(instances)};
    for (int i = 0; i < instances; ++i) {
        bytes.insert(bytes.end(), {0x05, 0x50, 0x00, 0x42, 0x29});
    }
    return bytes;
}

void splitAndParse(benchmark::State& state, const sProtocolBuffer& message,
                   const core::sPDBEntityKey& key, size_t fields)
{
    core::cCoreDatabase& tables = database();
    // The first parse builds and caches the tree, as the library's first
    // message does.
    core::ParseTLVFields(key, core::SplitServiceMessage(message), tables, message);
    // Allocations are counted from here, after the warm-up parse, so the tree's one-time build is
    // left out of the per-message figure, which the counter divides by the iterations.
    const uint64_t before = heapAllocations;
    for (auto _ : state) {
        const std::vector<core::sParsedField> parsed =
            core::ParseTLVFields(key, core::SplitServiceMessage(message), tables, message);
        // fields is the count a full parse yields; any other count ends the benchmark with an
        // error.
        if (parsed.size() != fields) {
            state.SkipWithError("the message did not parse");
            return;
        }
        benchmark::DoNotOptimize(parsed.data());
    }
    state.counters["allocations_per_message"] = benchmark::Counter(
        static_cast<double>(heapAllocations - before), benchmark::Counter::kAvgIterations);
}

void StatusReport(benchmark::State& state)
{
    const sProtocolBuffer message = blockOf(
        kPKTReceive, {0x04, 0x00, 0x00, 0x22, 0x00, 0x05, 0x00, 0x01, 0x02, 0x00, 0x02, 0x00});
    splitAndParse(state, message, {14, 34, 1}, 2);
}

void RfInfoReport(benchmark::State& state)
{
    const auto instances = static_cast<int>(state.range(0));
    // An RF info report yields one field plus three per instance, so 255 instances yield 766.
    splitAndParse(state, blockOf(kNETReceive, rfReport(instances)), {20, 2, 17},
                  1 + 3 * static_cast<size_t>(instances));
}

void PackEnableRequest(benchmark::State& state)
{
    core::cCoreDatabase& tables = database();
    const std::vector<core::sPDBPackInput> inputs{core::MakeEnableInput({18, 2, 17})};
    // One pack before the count begins, as the warm-up parse does for the reads; a packed request
    // of any size but 11 bytes counts as a failure.
    sProtocolBuffer(core::PackServiceMessage(inputs, tables));
    const uint64_t before = heapAllocations;
    for (auto _ : state) {
        const sProtocolBuffer request(core::PackServiceMessage(inputs, tables));
        if (request.GetSize() != 11) {
            state.SkipWithError("the request did not pack");
            return;
        }
    }
    state.counters["allocations_per_message"] = benchmark::Counter(
        static_cast<double>(heapAllocations - before), benchmark::Counter::kAvgIterations);
}

void NavTreeCacheHit(benchmark::State& state)
{
    core::cCoreDatabase& tables = database();
    const core::sPDBEntityKey key{20, 2, 17};
    // Fills the cache before the loop, so every iteration times only the lookup.
    tables.GetNavTree(key);
    for (auto _ : state) {
        benchmark::DoNotOptimize(tables.GetNavTree(key));
    }
}

void NavTreeBuild(benchmark::State& state)
{
    core::cCoreDatabase& tables = database();
    const core::sPDBEntityKey key{20, 2, 17};
    for (auto _ : state) {
        // A new tree each iteration is built without the cache, which is the cost a cache hit
        // avoids.
        core::cPDBNavTree tree(tables);
        if (!tree.Build(key)) {
            state.SkipWithError("the tree did not build");
            return;
        }
        benchmark::DoNotOptimize(tree.GetFirstNode());
    }
}

BENCHMARK(StatusReport);
BENCHMARK(RfInfoReport)->Arg(1)->Arg(2)->Arg(255);
BENCHMARK(PackEnableRequest);
BENCHMARK(NavTreeCacheHit);
BENCHMARK(NavTreeBuild);

}  // namespace

BENCHMARK_MAIN();
