#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test: once in a normal
# build and once under AddressSanitizer and UndefinedBehaviorSanitizer; the
# threaded tests once more under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
jobs=$(nproc)

# Each stage says how long it took, and the run ends with all of them, so
# that a slow stage shows in the CI log.
timings=()
stage_began=0
begin_stage() {
  stage_name=$1
  stage_began=$SECONDS
  echo "=== stage: $stage_name"
}
end_stage() {
  local took=$((SECONDS - stage_began))
  timings+=("$(printf '%-40s %4d s' "$stage_name" "$took")")
  echo "=== stage: $stage_name took $took s"
}

begin_stage "plain build and tests"
cmake -S . -B build -G Ninja -DPAK_WERROR=ON
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"
# ctest's names come from one listing per build: they must be the same in
# every build for a failing case to be found again by name.
bash scripts/check-test-names.sh build
end_stage

begin_stage "fuzzing"
# libFuzzer targets: a clang build of their own that builds only the fuzz
# targets and what they need; each runs briefly from its seeds.
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DPAK_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build-fuzz -j "$jobs" --target signature_block_fuzz manifest_mapper_fuzz \
  service_message_fuzz pdb_row_fuzz pdb_formula_fuzz pdb_text_file_fuzz \
  bit_fields_fuzz data_parser_fuzz pack_parse_fuzz
fuzz_corpus=$(mktemp -d)
trap 'rm -rf "$fuzz_corpus"' EXIT
build-fuzz/platform/fuzz/signature_block_fuzz -max_total_time=30 "$fuzz_corpus" platform/fuzz/corpus
mkdir -p "$fuzz_corpus/manifest_mapper"
{ cat examples/payload/Zop.xml; printf '\0'; cat examples/payload/kiv.xml; printf '\0/s /drivers=/opt/d /l=/tmp/zop1A2B_tmp/zop3C4D.tmp'; } >"$fuzz_corpus/manifest_mapper/sample"
build-fuzz/pakbin/fuzz/manifest_mapper_fuzz -max_total_time=30 -dict=pakbin/fuzz/manifest.dict "$fuzz_corpus/manifest_mapper"
mkdir -p "$fuzz_corpus/service_message"
build-fuzz/core/fuzz/service_message_fuzz -max_total_time=30 "$fuzz_corpus/service_message" core/fuzz/corpus
# The protocol database: the row parsers and the table files start from the
# library's own tables.
for target in pdb_row_fuzz pdb_formula_fuzz pdb_text_file_fuzz; do
  mkdir -p "$fuzz_corpus/$target"
  build-fuzz/core/fuzz/$target -max_total_time=30 "$fuzz_corpus/$target" hushmod/database
done
# Message fields: the bit routines against a bit-by-bit reference; the
# parser and pack-then-parse on every entity of the library's tables and of
# the walk tables, from a few values of real messages.
mkdir -p "$fuzz_corpus/bit_fields_fuzz"
build-fuzz/core/fuzz/bit_fields_fuzz -max_total_time=30 "$fuzz_corpus/bit_fields_fuzz"
for target in data_parser_fuzz pack_parse_fuzz; do
  mkdir -p "$fuzz_corpus/$target"
  build-fuzz/core/fuzz/$target -max_total_time=30 "$fuzz_corpus/$target" core/fuzz/field_corpus
done
end_stage

begin_stage "sanitizer build and tests"
cmake -S . -B build-sanitize -G Ninja -DPAK_WERROR=ON -DPAK_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
cmake --build build-sanitize -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-sanitize --output-on-failure -j "$jobs"
end_stage

# ThreadSanitizer: the threaded code (the OS layer's threads, waits and
# devices, and the modem core) with its tests only; ctest runs the tests
# labelled "threaded".
begin_stage "ThreadSanitizer build and tests"
cmake -S . -B build-tsan -G Ninja -DPAK_WERROR=ON -DPAK_TSAN=ON -DCMAKE_BUILD_TYPE=Debug
cmake --build build-tsan -j "$jobs" --target platform_threads_tests core_tests \
  chushmod_modem_test library_lifecycle_test
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L threaded
end_stage

echo "=== all stages passed in $SECONDS s"
printf '%s\n' "${timings[@]}"
