#!/usr/bin/env bash
# Compares the launcher's silent extraction with Info-ZIP's unzip on the
# same package: about 200 MB in 2,000 files of mixed compressibility.
#
#   bash bench/extract_bench.sh [BUILD_DIR] [RUNS]
#
# Prints wall time (s) and peak memory (KB) of each run and the ratios.
set -eu
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-3}
pakbuild=$build/tools/pakbuild
pakrun=$build/pakbin/pakrun
for tool in "$pakbuild" "$pakrun" /usr/bin/time unzip; do
  command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bash bench/make_payload.sh "$work/payload"
"$pakbuild" --payload "$work/payload" --out "$work/Pkg" --launcher "$pakrun"
echo "payload: $(du -sb "$work/payload" | cut -f1) bytes in $(find "$work/payload" -type f | wc -l) files;" \
     "package: $(stat -c %s "$work/Pkg") bytes"

measure() {  # label, then the command; prints "seconds kilobytes"
  local label=$1
  shift
  rm -rf "$work/out"
  /usr/bin/time -f '%e %M' -o "$work/time" "$@" >/dev/null 2>&1
  diff -r "$work/payload" "$work/out" >/dev/null || { echo "$label: output differs" >&2; exit 1; }
  cat "$work/time"
}

best() {  # the smallest time and largest memory of the runs
  sort -n | awk 'NR == 1 { t = $1 } { if ($2 > m) m = $2 } END { print t, m }'
}

ours=$(for ((i = 0; i < runs; i++)); do
  measure pakrun env SYSTEMDRIVE="$work/sys" TEMP="$work/tmp" LANG=C "$work/Pkg" /s "/e=$work/out"
done | best)
theirs=$(for ((i = 0; i < runs; i++)); do
  measure unzip unzip -o -q "$work/Pkg" -d "$work/out"
done | best)

read -r ourTime ourMemory <<<"$ours"
read -r theirTime theirMemory <<<"$theirs"
printf '%-28s %8s s %8s KB\n' "pakrun /s /e=DIR" "$ourTime" "$ourMemory"
printf '%-28s %8s s %8s KB\n' "unzip -o -q PKG -d DIR" "$theirTime" "$theirMemory"
awk -v a="$ourTime" -v b="$theirTime" -v c="$ourMemory" -v d="$theirMemory" \
  'BEGIN { printf "time ratio (pakrun / unzip): %.2f   memory ratio: %.2f\n", a / b, c / d }'
