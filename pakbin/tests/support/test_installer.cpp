/*
 * Writes the shell script that stands in for an installer, and reads back the record it leaves.
 * The script empties its record file, then appends one "key value" line per fact.
 * readInstallerRecord splits each line at its first space and files the value under its key.
 */
#include "test_installer.h"

#include <fstream>

#include "testing/file_bytes.h"

namespace fs = std::filesystem;

namespace pakbin::testing {

namespace {

// With PAKTEST_RECORD unset the record goes to /dev/null. The log name comes from the last "/l="
// or "LOGFILE=" argument, the second form cut at the first space, so the single argument
// "LOGFILE=a.log /q" gives "a.log". PAKTEST_LOG_AS acts after the log is written and replaces it.
// With PAKTEST_WAIT but no trap, the script execs sleep, so a signal reaches sleep itself. In the
// trap loop, a wait that returns without a newly counted signal means the 20 s sleep ran out, and
// the script exits with 99.
constexpr const char* kScript = R"SH(#!/bin/sh
record=${PAKTEST_RECORD:-/dev/null}
: >"$record"
for argument in "$@"; do printf 'arg %s\n' "$argument" >>"$record"; done
printf 'cwd %s\n' "$(pwd)" >>"$record"
printf 'mode %s\n' "$(stat -c %a .)" >>"$record"
for entry in * .[!.]*; do
    if [ -e "$entry" ]; then printf 'file %s\n' "$entry" >>"$record"; fi
done
printf 'path %s\n' "$PATH" >>"$record"

log=
for argument in "$@"; do
    case $argument in
        /l=*) log=${argument#/l=} ;;
        *LOGFILE=*) log=${argument#*LOGFILE=}; log=${log%% *} ;;
    esac
done
if [ -n "$log" ] && [ -n "$PAKTEST_LOG_LINES" ]; then
    printf '%s\n' "$PAKTEST_LOG_LINES" | tr '|' '\n' | while IFS= read -r line; do
        printf '%s\r\n' "$line"
    done | iconv -f UTF-8 -t UTF-16LE >>"$log"
fi
if [ -n "$log" ] && [ -n "$PAKTEST_LOG_FILE" ]; then
    cat "$PAKTEST_LOG_FILE" >>"$log"
fi
if [ -n "$log" ] && [ -n "$PAKTEST_LOG_AS" ]; then
    rm -f "$log"
    case $PAKTEST_LOG_AS in
        pipe) mkfifo "$log" ;;
        *) ln -s "$PAKTEST_LOG_AS" "$log" ;;
    esac
fi
if [ -n "$PAKTEST_WAIT" ] && [ -z "$PAKTEST_TRAP" ]; then
    printf 'waiting 0\n'
    exec sleep 20
fi
if [ -n "$PAKTEST_WAIT" ]; then
    told=0
    # The trap ends the sleeper, so that the wait returns whether the signal
    # came before it began or during it; with SIGKILL, which a sleeper that
    # has not yet become "sleep" cannot lose.
    trap 'told=$((told+1)); printf "told %s\n" "$PAKTEST_TRAP" >>"$record"; kill -KILL "$sleeper" 2>/dev/null' "$PAKTEST_TRAP"
    while [ "$told" -lt "${PAKTEST_TRAP_TIMES:-1}" ]; do
        before=$told
        sleep 20 </dev/null >/dev/null 2>&1 &
        sleeper=$!
        printf 'waiting %s\n' "$told"
        wait "$sleeper"
        [ "$told" -eq "$before" ] && exit 99
    done
fi
if [ -n "$PAKTEST_LINKS" ]; then
    printf '%s\n' "$PAKTEST_LINKS" | tr '|' '\n' | while IFS='=' read -r name target; do
        ln -s "$target" "$name"
    done
fi
if [ -n "$PAKTEST_LOCK" ]; then
    mkdir busy && mount --bind "$PAKTEST_LOCK" busy
fi
if [ -n "$PAKTEST_SIGNAL" ]; then
    kill -"$PAKTEST_SIGNAL" $$
fi
exit "${PAKTEST_EXIT:-0}"
)SH";

}  // namespace

void writeTestInstaller(const fs::path& path)
{
    test_support::writeBytes(path, kScript);
    // Gives mode 0755: the owner has every right, while group and others may read and execute.
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
}

InstallerRecord readInstallerRecord(const fs::path& record)
{
    InstallerRecord result;
    std::ifstream file(record);
    // A missing record file means the installer never started: ran stays false and every field
    // stays empty.
    if (!file) {
        return result;
    }
    result.ran = true;
    std::string line;
    while (std::getline(file, line)) {
        // Only the first space splits, so "cwd /a b" keeps "/a b". A line with no space gets an
        // empty value, and lines with unknown keys are skipped.
        const std::size_t blank = line.find(' ');
        const std::string key = line.substr(0, blank);
        const std::string value = blank == std::string::npos ? "" : line.substr(blank + 1);
        if (key == "arg") {
            result.arguments.push_back(value);
        } else if (key == "cwd") {
            result.currentFolder = value;
        } else if (key == "told") {
            result.told.push_back(value);
        } else if (key == "mode") {
            result.folderMode = value;
        } else if (key == "file") {
            result.files.push_back(value);
        } else if (key == "path") {
            result.path = value;
        }
    }
    return result;
}

}  // namespace pakbin::testing
