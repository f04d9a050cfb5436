#!/usr/bin/env bash
# Writes a benchmark payload into the folder $1: about 200 MB in 2,000
# files below 20 folders, a third each of random bytes (stored as they
# are), base64 text (deflates to about three quarters) and repeated lines
# (deflates to almost nothing). Sizes vary from 20 KB to 180 KB.
set -eu
out=$1
files=${2:-2000}
mkdir -p "$out"
lines=$(mktemp)
trap 'rm -f "$lines"' EXIT
seq -f "%06g driver information line for the modem card, section strings" 1 4000 >"$lines"
for ((i = 0; i < files; i++)); do
  folder="$out/folder$((i % 20))"
  mkdir -p "$folder"
  size=$((20000 + (i * 7919) % 160000))
  case $((i % 3)) in
    0) head -c "$size" /dev/urandom >"$folder/file$i.bin" ;;
    1) head -c $((size * 3 / 4)) /dev/urandom | base64 -w 76 | head -c "$size" >"$folder/file$i.txt" ;;
    2) head -c "$size" "$lines" >"$folder/file$i.inf" ;;
  esac
done
