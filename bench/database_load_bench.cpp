// How long cCoreDatabase::LoadFromResources takes, and how much heap it
// needs at its peak and keeps afterwards, for the library's own tables
// ("ZEPDB") and for a made-up set of the full tables' size ("ZEPDB_FULL",
// bench/make_full_database.sh).
#include <benchmark/benchmark.h>

#include "bench/heap_counters.h"
#include "core/core_database.h"

namespace {

void loadTables(benchmark::State& state, const wchar_t* type)
{
    for (auto _ : state) {
        core::cCoreDatabase database;
        if (!database.LoadFromResources(platform::thisModule(), type)) {
            state.SkipWithError("the tables did not load");
            return;
        }
        benchmark::DoNotOptimize(database.GetEntities().size());
    }

    const size_t before = heapInUse;
    heapPeak = before;
    core::cCoreDatabase database;
    database.LoadFromResources(platform::thisModule(), type);
    // Read before the counters themselves take heap.
    const size_t peak = heapPeak - before;
    const size_t held = heapInUse - before;
    const size_t rows = database.GetFields().size() + database.GetFragments().size() +
                        database.GetEntities().size() + database.GetEnums().size() +
                        database.GetEnumEntries().size();
    state.counters["peak_heap_KiB"] = static_cast<double>(peak) / 1024;
    state.counters["held_heap_KiB"] = static_cast<double>(held) / 1024;
    state.counters["rows"] = static_cast<double>(rows);
}

void LibraryTables(benchmark::State& state)
{
    loadTables(state, L"ZEPDB");
}

void FullSizeTables(benchmark::State& state)
{
    loadTables(state, L"ZEPDB_FULL");
}

BENCHMARK(LibraryTables)->Unit(benchmark::kMicrosecond);
BENCHMARK(FullSizeTables)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
