#!/usr/bin/env bash
# Open-ended fuzzing, outside CI: every target of scripts/fuzz-targets.sh for
# a while from a random seed, over its checked-in seeds. What it finds is for
# review. An input that makes a target fail is written into the target's
# regressions folder, where scripts/fuzz-check.sh will run it on every
# commit: commit it with the fix of its cause. Inputs that reach what the
# checked-in seeds do not are left in build-fuzz/finds/<target>/, to be
# copied into a corpus folder where they are worth keeping.
#
# Usage: scripts/fuzz-explore.sh [seconds per target, default 600]
#                                [targets at a time, default nproc]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/fuzz-targets.sh
seconds=${1:-600}
jobs=${2:-$(nproc)}

fuzz_explore() {
  local name=$1 folder=$2 seeds=$4
  shift 4
  local binary=build-fuzz/$folder/$name work=build-fuzz/explore/$name
  local regressions=$folder/regressions/$name finds=build-fuzz/finds/$name
  local seed_inputs=() status=0 seed count=0
  rm -rf "$work" "$finds"
  mkdir -p "$work/new" "$work/known" "$work/failed" "$finds"
  if fuzz_seed_list "$seeds" "$work/seeds"; then
    seed_inputs=(-seed_inputs=@"$work/seeds")
  fi
  # A seed of 0 has libFuzzer take a new one; it prints which.
  "$binary" -seed=0 -max_total_time="$seconds" -timeout=$fuzz_input_bound_seconds \
    -artifact_prefix="$work/failed/" "${seed_inputs[@]}" "$@" "$work/new" || status=$?
  if [ -n "$(ls "$work/failed")" ]; then
    mkdir -p "$regressions"
    mv "$work/failed"/* "$regressions/"
    echo "Kept in $regressions: $(ls "$regressions" | paste -sd' ')"
  fi
  # Of the new inputs, those that reach more than the seeds together.
  while read -r seed; do
    count=$((count + 1))
    cp "$seed" "$work/known/seed-$count"
  done < <(fuzz_inputs "$seeds")
  ls "$work/known" | sort >"$work/before"
  "$binary" -merge=1 "$@" "$work/known" "$work/new"
  ls "$work/known" | sort | comm -13 "$work/before" - | while read -r find; do
    mv "$work/known/$find" "$finds/"
  done
  echo "Done: $(ls "$finds" | wc -l) new inputs in $finds"
  return $status
}

fuzz_build "$jobs"
fuzz_each "$jobs" fuzz_explore
