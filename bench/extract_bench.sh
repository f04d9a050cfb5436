#!/usr/bin/env bash
# Compares the launcher's silent extraction with Info-ZIP's unzip on the
# same package: about 200 MB in 2,000 files of mixed compressibility.
#
#   bash bench/extract_bench.sh [BUILD_DIR] [RUNS]
#
# Prints the best wall time (s) of the runs, with the user and system CPU
# time of that run, the peak memory (KB) of each command, and the ratios.
# Where strace is installed, one more run of each counts its system calls
# and the reads among them. Run it as `taskset -c 0,1 bash ...` to hold
# both to two cores.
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

ours=(env SYSTEMDRIVE="$work/sys" TEMP="$work/tmp" LANG=C "$work/Pkg" /s "/e=$work/out")
theirs=(unzip -o -q "$work/Pkg" -d "$work/out")

measure() {  # label, then the command; prints "seconds kilobytes user system"
  local label=$1
  shift
  rm -rf "$work/out"
  /usr/bin/time -f '%e %M %U %S' -o "$work/time" "$@" >/dev/null 2>&1
  diff -r "$work/payload" "$work/out" >/dev/null || { echo "$label: output differs" >&2; exit 1; }
  cat "$work/time"
}

best() {  # the fastest run with its CPU times, and the largest memory of all
  sort -n | awk 'NR == 1 { t = $1; u = $3; s = $4 } { if ($2 > m) m = $2 } END { print t, m, u, s }'
}

syscalls() {  # the command; prints "calls reads" of one run
  rm -rf "$work/out"
  strace -f -c -o "$work/strace" "$@" >/dev/null 2>&1
  awk '$NF == "total" { calls = $(NF - 2) } $NF ~ /^(p?read(64)?|readv|preadv2?)$/ { reads += $4 }
       END { print calls, reads + 0 }' "$work/strace"
}

oursBest=$(for ((i = 0; i < runs; i++)); do measure pakrun "${ours[@]}"; done | best)
theirsBest=$(for ((i = 0; i < runs; i++)); do measure unzip "${theirs[@]}"; done | best)

read -r ourTime ourMemory ourUser ourSystem <<<"$oursBest"
read -r theirTime theirMemory theirUser theirSystem <<<"$theirsBest"
printf '%-28s %8s s (user %s s, system %s s) %8s KB\n' "pakrun /s /e=DIR" "$ourTime" \
  "$ourUser" "$ourSystem" "$ourMemory"
printf '%-28s %8s s (user %s s, system %s s) %8s KB\n' "unzip -o -q PKG -d DIR" "$theirTime" \
  "$theirUser" "$theirSystem" "$theirMemory"
awk -v a="$ourTime" -v b="$theirTime" -v c="$ourMemory" -v d="$theirMemory" \
  'BEGIN { printf "time ratio (pakrun / unzip): %.2f   memory ratio: %.2f\n", a / b, c / d }'
if command -v strace >/dev/null; then
  read -r ourCalls ourReads <<<"$(syscalls "${ours[@]}")"
  read -r theirCalls theirReads <<<"$(syscalls "${theirs[@]}")"
  echo "system calls: pakrun $ourCalls ($ourReads reads), unzip $theirCalls ($theirReads reads)"
fi
