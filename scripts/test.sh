#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test: once in a normal
# build and once under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
jobs=$(nproc)

cmake -S . -B build -G Ninja -DPAK_WERROR=ON
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

cmake -S . -B build-sanitize -G Ninja -DPAK_WERROR=ON -DPAK_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
cmake --build build-sanitize -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-sanitize --output-on-failure -j "$jobs"

# A short run of the signature block fuzzer (clang, libFuzzer): only the
# fuzz target and the OS layer are built.
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DPAK_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build-fuzz -j "$jobs" --target signature_block_fuzz
fuzz_corpus=$(mktemp -d)
build-fuzz/platform/fuzz/signature_block_fuzz -max_total_time=30 "$fuzz_corpus" platform/fuzz/corpus
rm -rf "$fuzz_corpus"
