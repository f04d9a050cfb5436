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
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
# A listing takes well under a second; a program that hangs instead fails.
list_bound=60s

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
  # gtest prints a parameter it has no printer for as "N-byte object <..>",
  # and names a case without a name generator by its index.
  if grep -E -e '-byte object <' -e '^  [0-9]+  # GetParam\(\)' "$listings/$name.1" >"$listings/$name.bad"; then
    echo "$name: cases named by index or parameters printed as raw bytes:"
    cat "$listings/$name.bad"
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
echo "test names: ${#programs[@]} programs, each listed twice, the same both times"
