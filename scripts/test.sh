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
# libFuzzer targets, in a clang build of their own (build-fuzz): the inputs
# that once failed, then a fixed number of inputs from a fixed seed, so that
# one commit tries the same inputs on every machine. The targets are listed
# in scripts/fuzz-targets.sh, one line each.
bash scripts/fuzz-check.sh "$jobs"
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
