#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (build-fuzz) and runs every target
# for a fixed time, all at once, each on a scratch copy of its corpus. New
# inputs stay in the scratch copy; a finding is written to
# build-fuzz/findings/ and fails the run.
# #   fuzz/run.sh   (FUZZ_SECONDS: seconds per target, default 45)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
seconds="${FUZZ_SECONDS:-45}"
dir="$here/build-fuzz"
CC=clang CXX=clang++ cmake -S "$here" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZARN_FUZZ=ON \
  -DZARN_TESTS=OFF -DZARN_BENCH=OFF >/dev/null
cmake --build "$dir" -j"$(nproc)"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$dir/findings"
pids=()
names=()
for exe in "$dir"/fuzz/*_fuzz; do
  name=$(basename "$exe" _fuzz)
  mkdir -p "$scratch/$name"
  # Fatal exits leave what the process would free by ending: no leak check.
  "$exe" -max_total_time="$seconds" -detect_leaks=0 -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$dir/findings/$name-" "$scratch/$name" "$here/fuzz/corpus/$name" \
    >"$scratch/$name.log" 2>&1 &
  pids+=($!)
  names+=("$name")
done
failed=0
for i in "${!pids[@]}"; do
  name=${names[$i]}
  if wait "${pids[$i]}"; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$scratch/$name.log")
    cov=$(grep -o 'cov: [0-9]*' "$scratch/$name.log" | tail -n 1)
    echo "fuzz $name: ${seconds} s, ${runs:-?} runs, $cov"
  else
    echo "fuzz $name: FAILED"
    tail -n 40 "$scratch/$name.log"
    failed=1
  fi
done
exit "$failed"
