#!/usr/bin/env bash
# Checks that every test program of a build names its tests the same way
# every time it runs. ctest takes its names from one listing made when the
# program is built, so a name that changes from run to run (a parameter
# printed as raw bytes, holding a pointer or padding) is a different test in
# the next build and cannot be found again by name. Each program is listed
# twice and the two listings compared; a value-parameterized case must also
# have a name of its own (not its index) and a parameter that prints as
# something other than raw bytes, and ctest's name of it is gtest's alone.
#
# Usage: scripts/check-test-names.sh [build folder, default build]
#        scripts/check-test-names.sh --listing FILE
# The second form checks one saved listing (a program's --gtest_list_tests)
# for cases named by index and parameters printed as raw bytes.
set -euo pipefail
# A listing takes well under a second; a program that hangs instead fails.
list_bound=60s

# Prints the lines of the listing that name a value-parameterized case by
# its index or print its parameter as raw bytes; fails when there are any.
# gtest lists such a case as "  Name/<index>  # GetParam() = <parameter>"
# below its suite's line, and prints a parameter it has no printer for as
# "N-byte object <..>".
bad_listing_lines() {
  grep -E -e '-byte object <' -e '^  [^ ]+/[0-9]+  # GetParam\(\) = ' "$1"
}

check_listing() {
  local bad
  if bad=$(bad_listing_lines "$1"); then
    echo "$2: cases named by index or parameters printed as raw bytes:"
    printf '%s\n' "$bad"
    return 1
  fi
}

# The check must catch what it looks for: a listing as gtest writes it, with
# a case named by its index, fails, and the same case named passes.
self_check() {
  local sample
  sample=$(mktemp)
  printf '%s\n' 'Table/ConvertOptionTest.' '  Converts/0  # GetParam() = "/e=/x"' >"$sample"
  if ! bad_listing_lines "$sample" >/dev/null; then
    rm -f "$sample"
    echo "the check passes a case named by its index" >&2
    return 1
  fi
  printf '%s\n' 'Table/ConvertOptionTest.' '  Converts/SlasheEqSlashx  # GetParam() = "/e=/x"' >"$sample"
  if bad_listing_lines "$sample" >/dev/null; then
    rm -f "$sample"
    echo "the check fails a case with a name of its own" >&2
    return 1
  fi
  rm -f "$sample"
}
self_check

if [ "${1:-}" = --listing ]; then
  check_listing "$2" "$2"
  echo "test names: $2 names every case"
  exit 0
fi

cd "$(dirname "$0")/.."
build=${1:-build}
mapfile -t programs < <(ctest --test-dir "$build" -N -V |
  sed -n 's/^[0-9]*: Test command: \([^ ]*\) .*$/\1/p' | sort -u)
if ((${#programs[@]} == 0)); then
  echo "no test programs found in $build" >&2
  exit 1
fi

listings=$(mktemp -d)
trap 'rm -rf "$listings"' EXIT
failed=0
for program in "${programs[@]}"; do
  name=$(basename "$program")
  timeout "$list_bound" "$program" --gtest_list_tests >"$listings/$name.1"
  timeout "$list_bound" "$program" --gtest_list_tests >"$listings/$name.2"
  if ! diff -u "$listings/$name.1" "$listings/$name.2" >"$listings/$name.diff"; then
    echo "$name: two listings differ:"
    cat "$listings/$name.diff"
    failed=1
  fi
  if ! check_listing "$listings/$name.1" "$name"; then
    failed=1
  fi
done

# ctest's names are gtest's, with no printed parameter beside them.
if ctest --test-dir "$build" -N | grep -F 'GetParam() = ' >"$listings/ctest.bad"; then
  echo "ctest names carrying a printed parameter (a gtest_discover_tests without NO_PRETTY_VALUES):"
  cat "$listings/ctest.bad"
  failed=1
fi

if ((failed)); then
  echo "test names: unstable (see above)"
  exit 1
fi
echo "test names: ${#programs[@]} programs, each listed twice, the same both times, every case named"
