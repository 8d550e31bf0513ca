#!/usr/bin/env bash
# Whole-process timing of key generation: `Morvet g NAME /kBITS /h` (no seed
# option: the system's random source) beside `openssl genrsa BITS`, both at
# 512 and 1024 bits, interleaved run by run so that both meet the same machine
# state. Prints the median wall time of each and the ratio Morvet / openssl.
#
# usage: bench/morvet_bench.sh [build-dir] [runs]    (defaults: build, 21)
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
runs=${2:-21}
morvet=$build/Morvet
[[ -x $morvet ]] || { echo "no Morvet at $morvet (build first)" >&2; exit 1; }
command -v openssl >/dev/null || { echo "openssl not found" >&2; exit 1; }
(( runs >= 20 )) || { echo "at least 20 runs" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Microseconds of one run of the command given.
time_us() {
  local start=$EPOCHREALTIME
  "$@" </dev/null >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
  local end=$EPOCHREALTIME
  echo $(( (${end/./} - ${start/./}) ))
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

declare -A samples
for (( i = 0; i < runs; i++ )); do
  for bits in 512 1024; do
    samples[morvet_$bits]+="$(time_us "$morvet" g "$work/K$bits" "/k$bits" /h) "
    samples[openssl_$bits]+="$(time_us openssl genrsa -out "$work/rsa$bits.pem" "$bits") "
  done
done

printf '%-6s %14s %14s %8s   (%d runs, medians)\n' bits "Morvet ms" "openssl ms" ratio "$runs"
for bits in 512 1024; do
  m=$(tr ' ' '\n' <<<"${samples[morvet_$bits]}" | grep . | median)
  o=$(tr ' ' '\n' <<<"${samples[openssl_$bits]}" | grep . | median)
  awk -v b="$bits" -v m="$m" -v o="$o" 'BEGIN { printf "%-6s %14.2f %14.2f %8.2f\n", b, m / 1000, o / 1000, m / o }'
done
