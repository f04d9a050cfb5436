#!/usr/bin/env bash
# Writes the seeds of payload_extraction_fuzz into pakbin/fuzz/payload_corpus:
# payloads as pakbuild packs them (its launcher image cut away with
# `zip -J`, which also makes the offsets count from the archive's start),
# and a few archives that Info-ZIP's zip makes for what pakbuild never
# writes: stored members, links, folders without entries, empty members, an
# encrypted member, zip64 records, a count lower than the members.
#
#   bash pakbin/fuzz/make_payload_corpus.sh build
#
# The first argument is a plain build folder holding pakbuild and pakrun.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:?give the build folder}
corpus=pakbin/fuzz/payload_corpus
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$corpus"

# Fixed times and modes, so that the seeds come out the same on every run
# (but for the encrypted one, whose header zip fills with random bytes).
fix_times() { find "$1" -exec touch -h -d '2024-01-01 12:00:00' {} +; }

packaged() {
  local name=$1 payload=$2
  fix_times "$payload"
  "$build/tools/pakbuild" --payload "$payload" --out "$work/$name.pkg" \
    --launcher "$build/pakbin/pakrun" >/dev/null
  zip -q -J "$work/$name.pkg"
  install -m 0644 "$work/$name.pkg" "$corpus/$name.zip"
}

# What the launcher's tests unpack: an installer, folders with their own
# modes, a private file and a link inside the payload.
sample=$work/sample
mkdir -p "$sample/manifests/deep"
printf '#!/bin/sh\nexit 0\n' >"$sample/setup.sh"
printf '<zop/>\n' >"$sample/manifests/zop.xml"
printf 'k' >"$sample/manifests/deep/private.key"
chmod 0755 "$sample/setup.sh"
chmod 0600 "$sample/manifests/deep/private.key"
chmod 0750 "$sample/manifests/deep"
ln -s manifests/zop.xml "$sample/zop-link.xml"
packaged packaged_sample "$sample"

# The shipped example payload: the manifests and the installer.
cp -r examples/payload "$work/example"
packaged packaged_example "$work/example"

# Hand-made edge cases, one archive each.
edge=$work/edge
mkdir -p "$edge/a/b/c/d" "$edge/empty-folder"
printf 'stored member\n' >"$edge/stored.txt"
head -c 3000 /dev/zero | tr '\0' 'z' >"$edge/deflated.txt"
printf 'deep\n' >"$edge/a/b/c/d/file"
: >"$edge/empty.txt"
ln -s a/b/c/d/file "$edge/link-to-file"
ln -s b/c "$edge/a/link-to-folder"
chmod 0555 "$edge/a/b"
fix_times "$edge"
(
  cd "$edge"
  zip -q -X -0 "$work/stored.zip" stored.txt empty.txt
  zip -q -X -9 "$work/deflated.zip" deflated.txt empty.txt
  zip -q -X -y -r "$work/links.zip" link-to-file a
  zip -q -X -r "$work/nested_folders.zip" a empty-folder
  zip -q -X -D -r "$work/files_without_folder_entries.zip" a stored.txt
  zip -q -X -P secret "$work/encrypted.zip" stored.txt
  zip -q -X -fz "$work/zip64_records.zip" deflated.txt stored.txt
)
chmod 0755 "$edge/a/b"
# Five members whose end record (the last 22 bytes, no comment) counts
# three: the directory goes on past its count.
for n in 1 2 3 4 5; do printf '%s\n' "$n" >"$edge/member$n"; done
fix_times "$edge"
(cd "$edge" && zip -q -X -0 "$work/count_set_too_low.zip" member1 member2 member3 member4 member5)
size=$(stat -c %s "$work/count_set_too_low.zip")
printf '\003\000\003\000' |
  dd of="$work/count_set_too_low.zip" bs=1 seek=$((size - 22 + 8)) conv=notrunc status=none
for seed in stored deflated links nested_folders files_without_folder_entries encrypted \
  zip64_records count_set_too_low; do
  install -m 0644 "$work/$seed.zip" "$corpus/$seed.zip"
done
ls -l "$corpus"
