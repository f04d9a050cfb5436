#!/usr/bin/env bash
# Writes a protocol database of the size the modem's full tables have
# (428 Field, about 570 Struct, 582 Entity, 79 Enum and 468 EnumEntry rows) into
# a folder, as the five table files. The rows are made up but valid: every
# entity's struct exists, every field and enumeration it names exists, and
# a third of the structs hold an array of another struct counted by a field.
#
#   bash bench/make_full_database.sh FOLDER
set -eu
out=${1:?usage: make_full_database.sh FOLDER}
mkdir -p "$out"

awk -v out="$out" 'BEGIN {
  enums = 79; entries = 468; fields = 428; structs = 190; entities = 582
  for (e = 0; e < enums; e++)
    printf "%d^\"Bench Enum %d\"^-1^0\n", 60000 + e, e > out "/Enum.txt"
  for (n = 0; n < entries; n++)
    printf "%d^%d^\"Entry %d\"\n", 60000 + n % enums, int(n / enums), n > out "/EnumEntry.txt"
  for (f = 0; f < fields; f++) {
    if (f % 5 == 4)
      printf "%d^\"Field %d\"^8^1^%d^0\n", 70000 + f, f, 60000 + f % enums > out "/Field.txt"
    else if (f % 5 == 3)
      printf "%d^\"Field %d\"^64^0^9^0\n", 70000 + f, f > out "/Field.txt"
    else
      printf "%d^\"Field %d\"^%d^0^%d^%d\n", 70000 + f, f, 8 * 2 ^ (f % 3), 2 + 2 * (f % 3), f % 2 > out "/Field.txt"
  }
  rows = 0
  for (s = 0; s < structs; s++) {
    a = 70000 + (3 * s) % fields; b = 70000 + (3 * s + 1) % fields
    printf "%d^0^0^%d^\"\"^-1^0^\"\"\n", 80000 + s, a > out "/Struct.txt"
    printf "%d^1^0^%d^\"\"^-1^0^\"\"\n", 80000 + s, b > out "/Struct.txt"
    rows += 2
    if (s % 3 == 0 && s > 0) {
      printf "%d^2^1^%d^\"Element\"^-1^2^\"%d\"\n", 80000 + s, 80000 + s - 1, a > out "/Struct.txt"
      rows++
    } else if (rows < 569 - (structs - s - 1) * 2) {
      printf "%d^2^0^%d^\"\"^-1^0^\"\"\n", 80000 + s, 70000 + (3 * s + 2) % fields > out "/Struct.txt"
      rows++
    }
  }
  for (n = 0; n < entities; n++) {
    type = 12 + n % 36
    printf "%d^\"%d,%d\"^\"Service %d/Message %d/Item %d\"^%d^-1\n", type, 1 + int(n / 36), 1 + n % 7, type, 1 + int(n / 36), n, 80000 + n % structs > out "/Entity.txt"
  }
}'
