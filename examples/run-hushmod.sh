#!/usr/bin/env bash
# Watches a modem through the noise-mitigation library: starts the modem
# stand-in zepmodem in a device folder of its own, has hvkwatch (the
# library's client) load libhushmod.so with the sample install folder,
# plays a short scenario on the modem (the data session up on a CDMA
# channel, a move to a UMTS channel, the session down) and shows each
# channel the library publishes.
#
# It installs what is needed and builds libhushmod.so, zepmodem and
# hvkwatch in build/. With HUSHMOD_DEMO_BUILD=DIR it builds nothing and
# takes them from the build folder DIR instead.
#
# Every wait is bounded: when a step does not happen in time the demo says
# which and ends with 1. Its folder, its processes and its named event are
# removed on every way out.
set -euo pipefail

build=${HUSHMOD_DEMO_BUILD:-}
if [ -n "$build" ]; then
    build=$(realpath -- "$build")
fi
cd "$(dirname "$0")/.."
if [ -z "$build" ]; then
    bash scripts/install-deps.sh
    cmake -S . -B build -G Ninja >/dev/null
    cmake --build build -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" --target hushmod zepmodem hvkwatch
    build=$PWD/build
fi

zepmodem=$build/tools/zepmodem
hvkwatch=$build/tools/hvkwatch
library=$build/hushmod/libhushmod.so
program_files=$PWD/examples/program-files
# Generous for a loaded machine: the library polls every 100 ms.
wait_seconds=10

fail() {
    echo "run-hushmod: $*" >&2
    exit 1
}

for program in "$zepmodem" "$hvkwatch"; do
    [ -x "$program" ] || fail "no program $program (build it, or leave HUSHMOD_DEMO_BUILD unset)"
done
[ -f "$library" ] || fail "no library $library (build it, or leave HUSHMOD_DEMO_BUILD unset)"

# No "." in the folder's name: it ends the event's tag below.
work=$(mktemp -d "${TMPDIR:-/tmp}/hushmod-demo-XXXXXX")
devices=$work/devices
# An event of this run's own, so that other runs and the tests beside it
# are not woken by its changes.
tag=demo-${work##*-}
event_file=/dev/shm/sem.HVK_WWAN_CHANNEL_REQUEST_NOTIFICATION.$(id -u).$tag
zep_pid=
watch_pid=

# Ends a process of ours: asked first, killed when it does not end.
stop_process() {
    local pid=$1
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 50); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}

cleanup() {
    local code=$?
    trap - EXIT INT TERM HUP
    [ -z "$watch_pid" ] || stop_process "$watch_pid"
    [ -z "$zep_pid" ] || stop_process "$zep_pid"
    rm -f "$event_file"
    rm -rf "$work"
    exit "$code"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# Reads the next line of the stream on fd $1 into `line`, waiting until
# the deadline $2 (microseconds, as now_us gives them); the status is
# read's: above 128 when the time ran out, 1 at the stream's end.
now_us() {
    echo "${EPOCHREALTIME//[!0-9]/}"
}
read_until() {
    local left=$(($2 - $(now_us)))
    [ "$left" -gt 10000 ] || left=10000
    IFS= read -r -t "$((left / 1000000)).$(printf '%06d' $((left % 1000000)))" -u "$1" line
}

# Reads zepmodem's output until a line starting with $1; fails naming $2
# when none comes in time.
zep_expect() {
    local deadline=$(($(now_us) + wait_seconds * 1000000)) status line
    while true; do
        status=0
        read_until "$zep_out" "$deadline" || status=$?
        if [ "$status" -gt 128 ]; then
            fail "no sign within $wait_seconds s that $2"
        elif [ "$status" -ne 0 ]; then
            fail "zepmodem ended while waiting to see that $2"
        fi
        case $line in
        "$1"*) return 0 ;;
        error*) fail "zepmodem refused a command: $line" ;;
        esac
    done
}

zep_command() {
    printf '%s\n' "$1" >&"$zep_in"
    zep_expect "ok $1" "zepmodem acknowledged \"$1\""
}

# The next line hvkwatch prints, into `watched`; fails naming $1 when none
# comes in time.
watch_line() {
    local status=0 line
    read_until "$watch_out" $(($(now_us) + wait_seconds * 1000000)) || status=$?
    if [ "$status" -gt 128 ]; then
        fail "no sign within $wait_seconds s that $1"
    elif [ "$status" -ne 0 ]; then
        fail "hvkwatch ended while waiting to see that $1"
    fi
    watched=$line
}

# Waits for a process of ours to end by itself; its exit code in `ended`.
wait_for_end() {
    local pid=$1
    for _ in $(seq $((wait_seconds * 10))); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$pid" 2>/dev/null && fail "$2 did not end within $wait_seconds s"
    ended=0
    wait "$pid" || ended=$?
}

# "869.700 MHz, 1.25 MHz wide" for "869700000 1250000".
readable_channel() {
    local hz=$1 bandwidth=$2 khz fraction
    if [ "$hz" = 0 ] && [ "$bandwidth" = 0 ]; then
        echo "no channel"
        return
    fi
    khz=$(((hz + 500) / 1000))
    fraction=$(printf '%06d' $((bandwidth % 1000000)))
    while [[ $fraction == *0 ]]; do
        fraction=${fraction%0}
    done
    printf '%d.%03d MHz, %d%s MHz wide\n' $((khz / 1000)) $((khz % 1000)) \
        $((bandwidth / 1000000)) "${fraction:+.$fraction}"
}

# Reads the next published channel, shows it and checks it is $1 $2.
expect_channel() {
    local word hz bandwidth
    watch_line "the library published a change"
    read -r word hz bandwidth <<<"$watched"
    [ "$word" = channel ] || fail "hvkwatch printed \"$watched\""
    echo "  published: $(readable_channel "$hz" "$bandwidth")"
    if [ "$hz $bandwidth" != "$1 $2" ]; then
        fail "the library published $hz Hz, $bandwidth Hz wide; expected $1 Hz, $2 Hz wide"
    fi
}

mkdir "$devices"
coproc zep { exec "$zepmodem" --dir "$devices"; }
zep_pid=$zep_PID
zep_out=${zep[0]}
zep_in=${zep[1]}
zep_expect ready "zepmodem was ready"
echo "zepmodem: modem hvkemu0 is ready"

mkfifo "$work/watch"
HUSHMOD_DEVICE_DIR=$devices ProgramFiles=$program_files HUSHMOD_EVENT_TAG=$tag \
    "$hvkwatch" --library "$library" --events 3 --timeout 60 >"$work/watch" &
watch_pid=$!
exec {watch_out}<"$work/watch"
watch_line "hvkwatch loaded the library"
echo "hvkwatch: libhushmod.so loaded, $watched"
expect_channel 0 0

# The library's connect ends by asking for the RF info (NET, message 49).
zep_expect "request 3 49 " "the library connected to the modem"
echo "the library has connected to the modem"

echo "> rf 1 0 1013      CDMA2000 1x, band class 0, channel 1013, while the data session is down"
zep_command "rf 1 0 1013"
echo "> status 2         the data session comes up"
zep_command "status 2"
expect_channel 869700000 1250000
echo "> rf 5 80 10700    the modem moves to UMTS, WCDMA 2100, channel 10700"
zep_command "rf 5 80 10700"
expect_channel 2140000000 5000000
echo "> status 1         the data session goes down"
zep_command "status 1"
expect_channel 0 0

# hvkwatch ends after its three changes, and unloads the library as it goes.
wait_for_end "$watch_pid" hvkwatch
watch_pid=
[ "$ended" = 0 ] || fail "hvkwatch ended with $ended"
printf 'quit\n' >&"$zep_in"
wait_for_end "$zep_pid" zepmodem
zep_pid=
[ "$ended" = 0 ] || fail "zepmodem ended with $ended"
echo "done: three changes published"
