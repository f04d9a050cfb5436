#!/usr/bin/env bash
# Installs what is needed, builds pakrun and pakbuild, makes the sample
# package from examples/ and runs it as a silent update ("PKG /s"): the
# launcher checks the package, unpacks it into a private temporary folder,
# maps /s through the manifests, runs the sample installer and logs it all.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$(nproc)" --target pakrun pakbuild

# No "." or blank in the folder's name: the launcher does not use a TEMP that
# holds one.
work=$(mktemp -d "${TMPDIR:-/tmp}/pakrun-sample-XXXXXX")
package="$work/SamplePkg"
build/tools/pakbuild --payload examples/payload --resources examples/resources --out "$package"
echo "package: $package ($(stat -c %s "$package") bytes)"

# The default log goes below SYSTEMDRIVE and the temporary folder below
# TEMP: keep both in the work folder.
export SYSTEMDRIVE="$work/sys"
export TEMP="$work/tmp"
mkdir -p "$TEMP"
set +e
"$package" /s
code=$?
set -e
log=$(find "$SYSTEMDRIVE" -name 'SamplePkg.txt' | head -n 1)
echo "log: $log"
if [ -n "$log" ]; then
    echo "---- log (UTF-16LE, shown as UTF-8) ----"
    iconv -f UTF-16LE -t UTF-8 "$log" | tr -d '\r' | sed '/^$/d; s/^\xEF\xBB\xBF//'
    echo "----"
fi
echo "exit code: $code"
exit "$code"
