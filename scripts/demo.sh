#!/usr/bin/env bash
# Builds the programs and runs the demonstration, non-interactively: two key
# pairs made with Morvet, a sample file signed by BOB and enciphered for
# ALICE, deciphered and verified, and the deciphered file compared with the
# sample. Any step that fails ends the demonstration with a non-zero status.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
# Configure build/ as the tests do, leaving its cached options alone; only a
# machine without the test libraries gets a configuration without tests.
echo "== configuring the build in build/"
cmake -S "$here" -B "$here/build" -DCMAKE_BUILD_TYPE=Release >/dev/null 2>&1 ||
  cmake -S "$here" -B "$here/build" -DCMAKE_BUILD_TYPE=Release -DZARN_TESTS=OFF -DZARN_BENCH=OFF >/dev/null
# The first build takes a few minutes (one file of the prime search alone
# takes about two): its progress lines show that it is working.
echo "== building Zarn and Morvet (a few minutes the first time)"
cmake --build "$here/build" -j"$(nproc)" --target Zarn Morvet
echo "== Zarn and Morvet built"

# ZARN_PROGRAM_DIR may name a folder of launchers to run instead of the
# built programs (scripts/valgrind.sh).
programs=${ZARN_PROGRAM_DIR:-$here/build}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
unset PIN SENDER NO_PIN_MARKER

# Key pairs. Morvet without a seed option takes its seed from the system's
# random source and asks nothing; with /h it does not display the search.
# Neither pair has a PIN.
for name in ALICE BOB; do
  echo "== making the key pair $name with Morvet (a few seconds)"
  if ! timeout 120 "$programs/Morvet" g "$name" /h </dev/null >>morvet.log 2>&1 ||
     [ ! -s "$name.LUC" ] || [ ! -s "$name.LUV" ]; then
    echo "== Morvet could not make the key pair $name:" >&2
    cat morvet.log >&2
    exit 1
  fi
done
echo "== key pairs ALICE and BOB made with Morvet"

printf 'A sample file for the demonstration.\nIt ends in a zero byte:\0' >SAMPLE.TXT
head -c 100000 /dev/urandom >>SAMPLE.TXT
cp SAMPLE.TXT ORIGINAL.TXT

echo "== Zarn -sct SAMPLE.TXT ALICE BOB   (sign as BOB, encipher for ALICE)"
# PIN=7316 (the no-PIN marker) from the environment unlocks a key without a
# PIN without asking; -t takes the session key from the random source.
PIN=7316 "$programs/Zarn" -sct SAMPLE.TXT ALICE BOB
echo
head -n 6 SAMPLE.ZAR
echo "   ..."
rm SAMPLE.TXT

echo "== Zarn SAMPLE   (decipher with ALICE's private key, verify BOB's signature)"
PIN=7316 "$programs/Zarn" SAMPLE
echo
if cmp -s SAMPLE.ZAD ORIGINAL.TXT; then
  echo "== SAMPLE.ZAD equals the sample file ($(wc -c <SAMPLE.ZAD) bytes)"
else
  echo "== SAMPLE.ZAD differs from the sample file" >&2
  exit 1
fi
