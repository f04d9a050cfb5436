#!/usr/bin/env bash
# The measurement behind the launcher's zip library: extracts the benchmark
# package with libzip and with minizip (same streaming loop, 64 KB buffer)
# and prints the best wall time and the peak memory of each.
# Needs libzip-dev besides the project's own packages.
#
#   bash bench/zip_library_compare.sh [BUILD_DIR] [RUNS]
set -eu
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
g++ -O2 -std=c++20 bench/zip_library_compare.cpp -o "$work/compare" -lzip -lminizip
bash bench/make_payload.sh "$work/payload"
"$build/tools/pakbuild" --payload "$work/payload" --out "$work/Pkg" --launcher "$build/pakbin/pakrun"
for library in libzip minizip; do
  for ((i = 0; i < runs; i++)); do
    rm -rf "$work/out"
    /usr/bin/time -f '%e %M' -o "$work/time" "$work/compare" "$library" "$work/Pkg" "$work/out"
    cat "$work/time"
  done | sort -n | awk -v l="$library" 'NR == 1 { t = $1 } { if ($2 > m) m = $2 } END { printf "%-8s %6s s %6s KB\n", l, t, m }'
done
