#!/usr/bin/env bash
# CI's fuzzing, the same on every machine for one commit, as OSS-Fuzz's
# regression runs are: every target of scripts/fuzz-targets.sh first runs the
# inputs that once made it fail, each once as it is, then tries the table's
# number of inputs from a fixed seed over its checked-in seeds. libFuzzer
# repeats itself only in one process whose run no clock cuts short, so there
# are no workers, jobs or time limits here; the targets run side by side
# instead, one a core. Longer, random runs are scripts/fuzz-explore.sh's.
#
# Usage: scripts/fuzz-check.sh [targets at a time, default nproc]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/fuzz-targets.sh
jobs=${1:-$(nproc)}

# What every run starts from; a new seed makes every commit try new inputs.
fuzz_seed=1

# libFuzzer's choices also follow addresses. The stack's depth is one of the
# features it keeps inputs for, and a branch may take a pointer's side, so
# each run gets the same addresses: no address randomization, one
# environment, paths relative to the top of the tree. The build makes the
# same targets from every checkout (no path of it is compiled in, see
# fuzz-compile.sh), and no target reads where the checkout lies. The
# operands of the target's comparisons, which it would splice into inputs,
# are left out (-use_cmp=0): some are pointers, and where the heap and the
# libraries lie differs between kernels and their limits. fuzz-explore.sh
# keeps them.
repeatable() {
  env -i PATH=/usr/bin:/bin setarch "$(uname -m)" -R "$@"
}

fuzz_check() {
  local name=$1 folder=$2 runs=$3 seeds=$4
  shift 4
  local binary=build-fuzz/$folder/$name work=build-fuzz/work/$name
  local regressions=() seed_inputs=()
  mapfile -t regressions < <(fuzz_inputs "$folder/regressions/$name")
  if ((${#regressions[@]})); then
    repeatable "$binary" -timeout=$fuzz_input_bound_seconds "$@" "${regressions[@]}"
  fi
  # New inputs go to a working folder, never into the checked-in ones.
  rm -rf "$work" "$work.seeds"
  mkdir -p "$work" build-fuzz/artifacts
  if fuzz_seed_list "$seeds" "$work.seeds"; then
    seed_inputs=(-seed_inputs=@"$work.seeds")
  fi
  repeatable "$binary" -seed=$fuzz_seed -runs="$runs" -use_cmp=0 -reload=0 \
    -timeout=$fuzz_input_bound_seconds -artifact_prefix="build-fuzz/artifacts/$name-" \
    "${seed_inputs[@]}" "$@" "$work"
}

fuzz_build "$jobs"
fuzz_each "$jobs" fuzz_check
