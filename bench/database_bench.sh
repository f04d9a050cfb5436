#!/usr/bin/env bash
# Load time and heap of the protocol database: the library's own tables and
# a made-up set of the full tables' size, each loaded from resources built
# into the benchmark. Prints the median of the runs, the peak heap during
# one load and the heap the loaded database keeps.
#
#   bash bench/database_bench.sh [BUILD_DIR] [RUNS]
set -eu
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-5}
cmake --build "$build" --target database_load_bench >/dev/null
"$build/bench/database_load_bench" --benchmark_repetitions="$runs" \
  --benchmark_report_aggregates_only=true 2>/dev/null | grep -E '^(Benchmark|-|[A-Za-z]+_(median|stddev))'
