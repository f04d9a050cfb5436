#!/usr/bin/env bash
# The launcher's own cost in a silent update: the wall time of "PKG /s"
# minus that of running the sample installer directly, next to the silent
# extraction of the same package, for a payload of about 1 MB and one of
# about 200 MB, with the peak memory of each.
#
#   bash bench/update_bench.sh [BUILD_DIR] [RUNS]
#
# The overhead should be the extraction's and little else: nothing but the
# unpacking grows with the payload.
set -eu
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-3}
pakbuild=$build/tools/pakbuild
pakrun=$build/pakbin/pakrun
for tool in "$pakbuild" "$pakrun" /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 2; }
done

# No "." in the folder's name: the launcher does not use a TEMP that holds one.
work=$(mktemp -d "${TMPDIR:-/tmp}/pakrun-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tmp" "$work/sys"
export SYSTEMDRIVE="$work/sys" TEMP="$work/tmp" LANG=C

measure() {  # the command; prints "seconds kilobytes" (time to the microsecond)
  local start end
  start=$EPOCHREALTIME
  /usr/bin/time -f '%M' -o "$work/memory" "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
  end=$EPOCHREALTIME
  awk -v s="$start" -v e="$end" -v m="$(tail -n 1 "$work/memory")" 'BEGIN { printf "%.3f %s\n", e - s, m }'
}

best() {  # the smallest time and the largest memory of the runs
  sort -n | awk 'NR == 1 { t = $1 } { if ($2 > m) m = $2 } END { print t, m }'
}

repeat() {  # the command, run $runs times
  for ((i = 0; i < runs; i++)); do
    rm -rf "$work/out" "$work/tmp"/*
    measure "$@"
  done | best
}

printf '%-8s %-26s %9s %11s\n' payload run "time (s)" "peak (KB)"
for files in 14 2000; do
  payload=$work/payload$files
  bash bench/make_payload.sh "$payload" "$files"
  cp examples/payload/Setup examples/payload/Zop.xml examples/payload/kiv.xml "$payload/"
  "$pakbuild" --payload "$payload" --out "$work/Pkg" --launcher "$pakrun" >/dev/null
  size=$(du -sb "$payload" | awk '{ printf "%.1fMB", $1 / 1e6 }')

  read -r direct directMemory <<<"$(repeat "$payload/Setup" "/l=$work/direct.log" /s)"
  read -r update updateMemory <<<"$(repeat "$work/Pkg" /s)"
  read -r extract extractMemory <<<"$(repeat "$work/Pkg" /s "/e=$work/out")"
  # The update run also removes what it unpacked; extraction alone does not.
  read -r unpack unpackMemory <<<"$(repeat bash -c '"$0" /s "/e=$1" && rm -rf "$1"' "$work/Pkg" "$work/out")"
  ls "$work/tmp" | grep -q . && { echo "temporary folder left behind" >&2; exit 1; }

  printf '%-8s %-26s %9s %11s\n' "$size" "Setup /l=LOG /s (direct)" "$direct" "$directMemory"
  printf '%-8s %-26s %9s %11s\n' "$size" "PKG /s" "$update" "$updateMemory"
  printf '%-8s %-26s %9s %11s\n' "$size" "PKG /s /e=DIR" "$extract" "$extractMemory"
  printf '%-8s %-26s %9s %11s\n' "$size" "PKG /s /e=DIR; rm -rf DIR" "$unpack" "-"
  awk -v u="$update" -v d="$direct" -v e="$extract" -v r="$unpack" -v s="$size" 'BEGIN {
    o = u - d
    printf "%-8s overhead of PKG /s: %.3f s = %.2f x extraction, %.2f x extraction and removal\n", s, o, (e > 0 ? o / e : 0), (r > 0 ? o / r : 0)
  }'
  rm -rf "$payload"
done
