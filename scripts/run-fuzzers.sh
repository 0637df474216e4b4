#!/usr/bin/env bash
# Runs every fuzz_* binary in DIR within a fixed total of TOTAL_SECONDS of
# wall time: the targets share it, as many at once as there are cores, so
# adding a target shortens each one's turn instead of lengthening the gate.
# Any crash or sanitizer report fails the run.
set -euo pipefail
dir=$1; total=$2
jobs=${FUZZ_JOBS:-$(nproc)}
shopt -s nullglob
fuzzers=()
for fuzzer in "$dir"/fuzz_*; do
  [ -x "$fuzzer" ] && fuzzers+=("$fuzzer")
done
count=${#fuzzers[@]}
[ "$count" -gt 0 ] || { echo "no fuzz targets found in $dir" >&2; exit 1; }
rounds=$(( (count + jobs - 1) / jobs ))
seconds=$(( total / rounds ))
[ "$seconds" -ge 5 ] || seconds=5
echo "fuzzing $count targets for ${seconds}s each, $jobs at once (about ${total}s in all)"

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
run_one() {
  local fuzzer=$1 name corpus
  name=$(basename "$fuzzer")
  corpus=$(mktemp -d)
  if "$fuzzer" -max_total_time="$seconds" -max_len=4096 -print_final_stats=0 "$corpus" >"$logs/$name.log" 2>&1; then
    echo "$name: $(grep -E '^(#|Done)' "$logs/$name.log" | tail -n 1)"
  else
    echo "$name: FAILED"; tail -n 40 "$logs/$name.log"; rm -rf "$corpus"; return 1
  fi
  rm -rf "$corpus"
}
failed=0
pids=()
for fuzzer in "${fuzzers[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || failed=1; done
  run_one "$fuzzer" &
done
while [ "$(jobs -rp | wc -l)" -gt 0 ]; do wait -n || failed=1; done
exit $failed
