# The libFuzzer targets and what the fuzz scripts share; sourced by
# scripts/fuzz-check.sh (CI's fixed run) and scripts/fuzz-explore.sh (open
# exploration), from the top of the tree.
#
# One line a target:  name  source-folder  runs  seeds  [flags...]
#   name           the target, built as build-fuzz/<source-folder>/<name>
#   source-folder  the folder of its source; inputs that once made it fail
#                  are kept in <source-folder>/regressions/<name>/
#   runs           how many inputs the fixed run tries (see fuzz-check.sh):
#                  what the target got through in 30 s under `taskset -c 0`
#                  with the same flags, on the 8-core development machine at
#                  a load average of 3 (the manifest mapper, which writes two
#                  files an input and slows most under other file traffic,
#                  half of it)
#   seeds          checked-in corpus folders, comma-separated, or - for none
#   flags          anything else the target needs, passed to every run
fuzz_targets=(
  "signature_block_fuzz  platform/fuzz   510000  platform/fuzz/corpus"
  "manifest_mapper_fuzz  pakbin/fuzz      19000  build-fuzz/seeds/manifest_mapper  -dict=pakbin/fuzz/manifest.dict"
  "service_message_fuzz  core/fuzz      3900000  core/fuzz/corpus"
  "pdb_row_fuzz          core/fuzz        62000  hushmod/database"
  "pdb_formula_fuzz      core/fuzz      1700000  hushmod/database"
  "pdb_text_file_fuzz    core/fuzz      1200000  hushmod/database"
  "bit_fields_fuzz       core/fuzz      1400000  -"
  "data_parser_fuzz      core/fuzz       110000  core/fuzz/field_corpus"
  "pack_parse_fuzz       core/fuzz       210000  core/fuzz/field_corpus"
  "payload_extraction_fuzz  pakbin/fuzz  20000  pakbin/fuzz/payload_corpus  -dict=pakbin/fuzz/payload.dict"
)

# One input that takes this long has hung (they take milliseconds).
fuzz_input_bound_seconds=60

# Builds every target of the table with clang in build-fuzz, and the seeds
# made from other files of the tree.
fuzz_build() {
  local jobs=$1 names=() line
  for line in "${fuzz_targets[@]}"; do
    names+=("${line%% *}")
  done
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DPAK_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
  cmake --build build-fuzz -j "$jobs" --target "${names[@]}"
  # The mapper reads a mapping manifest, a NUL byte, an installer manifest,
  # a NUL byte and a command line: the example package's, so that its seed
  # follows the example.
  rm -rf build-fuzz/seeds
  mkdir -p build-fuzz/seeds/manifest_mapper
  {
    cat examples/payload/Zop.xml
    printf '\0'
    cat examples/payload/kiv.xml
    printf '\0/s /drivers=/opt/d /l=/tmp/zop1A2B_tmp/zop3C4D.tmp'
  } >build-fuzz/seeds/manifest_mapper/sample
}

# The input files below the given folders (comma-separated; - or a missing
# folder gives none), one a line, in one order on every machine: libFuzzer
# takes seeds in the order it is given them, and a folder's own order depends
# on its file system. A README.md says what a folder holds and is no input.
fuzz_inputs() {
  local folders=() folder
  IFS=, read -r -a folders <<<"$1"
  for folder in "${folders[@]}"; do
    if [ "$folder" != - ] && [ -d "$folder" ]; then
      find "$folder" -type f ! -name README.md
    fi
  done | LC_ALL=C sort
}

# Writes the inputs below the given folders as a list for libFuzzer's
# -seed_inputs=@file (comma-separated, with no line end, which it would take
# as part of the last name); fails when there are none.
fuzz_seed_list() {
  local folders=$1 list=$2 inputs
  inputs=$(fuzz_inputs "$folders" | paste -sd,)
  printf '%s' "$inputs" >"$list"
  [ -n "$inputs" ]
}

# Runs `function name source-folder runs seeds [flags...]` for every target,
# up to `jobs` at a time, each into its log in build-fuzz/logs; prints a
# target's log when it fails and libFuzzer's closing lines when it passes.
# Fails when any target failed, after all have run.
fuzz_each() {
  local jobs=$1 function=$2 line fields name pid status
  # fuzz_reap sees and changes these two.
  local -A running=()
  local failed=()
  rm -rf build-fuzz/logs
  mkdir -p build-fuzz/logs
  for line in "${fuzz_targets[@]}"; do
    while ((${#running[@]} >= jobs)); do
      fuzz_reap
    done
    read -r -a fields <<<"$line"
    "$function" "${fields[@]}" >"build-fuzz/logs/${fields[0]}.log" 2>&1 &
    running[$!]=${fields[0]}
  done
  while ((${#running[@]})); do
    fuzz_reap
  done
  if ((${#failed[@]})); then
    echo "=== fuzz targets failed: ${failed[*]}"
    return 1
  fi
}

# Waits for one target of fuzz_each's and reports it.
fuzz_reap() {
  status=0
  wait -n -p pid || status=$?
  name=${running[$pid]}
  unset "running[$pid]"
  if ((status)); then
    echo "=== $name failed (exit $status):"
    cat "build-fuzz/logs/$name.log"
    failed+=("$name")
  else
    echo "$name: $(grep -E '^(#[0-9]+[[:space:]]+DONE|Done)' "build-fuzz/logs/$name.log" | paste -sd' ')"
  fi
}
