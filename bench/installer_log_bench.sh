#!/usr/bin/env bash
# Copying the installer's log: "PKG /s" with an installer that writes a
# small log, and with one that writes a large UTF-16LE log (100 MB by
# default), each run $RUNS times. Prints the wall time and the peak memory
# of each, and the ratio of the peaks: the copy streams line by line, so the
# large log should cost time but next to no memory.
#
#   bash bench/installer_log_bench.sh [BUILD_DIR] [RUNS] [LOG_MB]
set -eu
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-3}
megabytes=${3:-100}
pakbuild=$build/tools/pakbuild
pakrun=$build/pakbin/pakrun
for tool in "$pakbuild" "$pakrun" /usr/bin/time iconv; do
  command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 2; }
done

# No "." in the folder's name: the launcher does not use a TEMP that holds one.
work=$(mktemp -d "${TMPDIR:-/tmp}/pakrun-logbench-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tmp" "$work/sys" "$work/payload"
export SYSTEMDRIVE="$work/sys" TEMP="$work/tmp" LANG=C

# The installer appends the file named by BENCH_INSTALLER_LOG to its log.
cat >"$work/payload/Setup" <<'SH'
#!/bin/sh
for option in "$@"; do
  case $option in /l=*) log=${option#/l=} ;; esac
done
cat "$BENCH_INSTALLER_LOG" >>"$log"
SH
chmod 755 "$work/payload/Setup"
cp examples/payload/Zop.xml examples/payload/kiv.xml "$work/payload/"
"$pakbuild" --payload "$work/payload" --out "$work/Pkg" --launcher "$pakrun" >/dev/null

# Lines of 80 characters with CR LF, as an installer writes them.
line=$(printf '%078d' 0 | tr 0 x)
printf '%s\r\n' "small log line $line" | head -c 82 | iconv -f UTF-8 -t UTF-16LE >"$work/small.log"
yes "$(printf '%s\r' "$line")" | head -c $((megabytes * 1024 * 1024 / 2)) |
  iconv -f UTF-8 -t UTF-16LE >"$work/large.log"

measure() {  # the log file; prints "seconds kilobytes"
  local start end
  start=$EPOCHREALTIME
  BENCH_INSTALLER_LOG=$1 /usr/bin/time -f '%M' -o "$work/memory" "$work/Pkg" /s >/dev/null 2>&1 ||
    { echo "failed with $1" >&2; exit 1; }
  end=$EPOCHREALTIME
  awk -v s="$start" -v e="$end" -v m="$(tail -n 1 "$work/memory")" 'BEGIN { printf "%.3f %s\n", e - s, m }'
}

repeat() {  # the log file, run $runs times: the smallest time, the largest memory
  for ((i = 0; i < runs; i++)); do
    measure "$1"
  done | sort -n | awk 'NR == 1 { t = $1 } { if ($2 > m) m = $2 } END { print t, m }'
}

read -r smallTime smallMemory <<<"$(repeat "$work/small.log")"
read -r largeTime largeMemory <<<"$(repeat "$work/large.log")"
logSize=$(du -b "$work/sys/Vantor/DriverPackage/Log/Pkg.txt" | awk '{ printf "%.1f MB", $1 / 1e6 }')

printf '%-22s %9s %11s\n' "installer log" "time (s)" "peak (KB)"
printf '%-22s %9s %11s\n' "82 bytes" "$smallTime" "$smallMemory"
printf '%-22s %9s %11s\n' "$megabytes MiB" "$largeTime" "$largeMemory"
echo "launcher log after the large run: $logSize"
awk -v s="$smallMemory" -v l="$largeMemory" 'BEGIN { printf "peak memory, large log / small log: %.2f\n", l / s }'
