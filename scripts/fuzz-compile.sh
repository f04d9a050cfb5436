#!/usr/bin/env bash
# The compiler launcher of the fuzz build (-DPAK_FUZZ=ON sets it): compiles
# with the checkout's paths given relative to the build folder, so that a
# target holds no path of the checkout and tries the same inputs from every
# one. The sanitizers keep the names of sources and headers, and the place
# of every lambda, as the compiler was given them, in the target's
# read-only data; an absolute name there would move the target's globals
# with the length of the checkout's path. clang's prefix maps leave those
# names alone.
#
# Usage: fuzz-compile.sh TOP-OF-TREE [LAUNCHER...] COMPILER ARGUMENTS...
# (CMake runs every compile from the top of the build folder.)
set -euo pipefail
top=$1
shift
here=$PWD
# The build folder lies in the tree: the tree is "..", ".." and so on.
relative=.
while [[ $here != "$top" ]]; do
  if [[ $here != "$top"/* ]]; then
    # A build folder outside the tree names the tree as it is.
    relative=$top
    break
  fi
  here=${here%/*}
  if [[ $relative == . ]]; then relative=..; else relative=../$relative; fi
done

arguments=()
for argument; do
  for option in -I -isystem -iquote ''; do
    path=${argument#"$option"}
    [[ $argument == "$option"* ]] || continue
    if [[ $path == "$PWD" ]]; then
      argument=$option.
    elif [[ $path == "$PWD"/* ]]; then
      argument=$option${path#"$PWD"/}
    elif [[ $path == "$top" ]]; then
      argument=$option$relative
    elif [[ $path == "$top"/* ]]; then
      argument=$option$relative/${path#"$top"/}
    else
      continue
    fi
    break
  done
  arguments+=("$argument")
done
exec "${arguments[@]}"
