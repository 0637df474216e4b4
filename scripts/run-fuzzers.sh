#!/usr/bin/env bash
# Runs every fuzz_* binary in DIR for SECONDS each; any crash or sanitizer
# report fails the run.
set -euo pipefail
dir=$1; seconds=$2
shopt -s nullglob
found=0
for fuzzer in "$dir"/fuzz_*; do
  [ -x "$fuzzer" ] || continue
  found=1
  corpus=$(mktemp -d)
  echo "fuzzing $(basename "$fuzzer") for ${seconds}s"
  "$fuzzer" -max_total_time="$seconds" -max_len=4096 -print_final_stats=0 "$corpus" 2>&1 | tail -n 3
  rm -rf "$corpus"
done
[ $found -eq 1 ] || { echo "no fuzz targets found in $dir" >&2; exit 1; }
