#!/usr/bin/env bash
# Installs what is needed, builds pakrun and pakbuild, makes the sample
# package from examples/ and runs it silently.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$(nproc)"

work=$(mktemp -d)
package="$work/SamplePkg"
build/tools/pakbuild --payload examples/payload --resources examples/resources --out "$package"
echo "package: $package ($(stat -c %s "$package") bytes)"

# The logs go below SYSTEMDRIVE; keep them in the work folder.
export SYSTEMDRIVE="$work/sys"
set +e
"$package" /s /e="$work/extracted"
code=$?
set -e
echo "exit code: $code"
echo "log: $(find "$SYSTEMDRIVE" -name '*.txt' | head -n 1)"
echo "extracted into $work/extracted:"
find "$work/extracted" -type f 2>/dev/null | sort | sed 's/^/  /'
exit "$code"
