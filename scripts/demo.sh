#!/usr/bin/env bash
# Builds the programs and runs the demonstration, non-interactively: two key
# pairs (made with Morvet when it works, else the fixture keys of the
# tests), a sample file signed by BOB and enciphered for ALICE, deciphered and
# verified, and the deciphered file compared with the sample.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
# Configure build/ as the tests do, leaving its cached options alone; only a
# machine without the test libraries gets a configuration without tests.
cmake -S "$here" -B "$here/build" -DCMAKE_BUILD_TYPE=Release >/dev/null 2>&1 ||
  cmake -S "$here" -B "$here/build" -DCMAKE_BUILD_TYPE=Release -DZARN_TESTS=OFF -DZARN_BENCH=OFF >/dev/null
cmake --build "$here/build" -j"$(nproc)" --target Zarn >/dev/null
cmake --build "$here/build" -j"$(nproc)" --target Morvet >/dev/null 2>&1 || true

# ZARN_PROGRAM_DIR may name a folder of launchers to run instead of the
# built programs (scripts/valgrind.sh).
programs=${ZARN_PROGRAM_DIR:-$here/build}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
unset PIN SENDER NO_PIN_MARKER

# Key pairs. Morvet without a seed option takes its seed from the clock and
# asks nothing; with /h it does not display the search.
bob_pin=""
if [ -x "$programs/Morvet" ] &&
   timeout 120 "$programs/Morvet" g ALICE /h </dev/null >morvet.log 2>&1 &&
   timeout 120 "$programs/Morvet" g BOB /h </dev/null >>morvet.log 2>&1 &&
   [ -s ALICE.LUC ] && [ -s ALICE.LUV ] && [ -s BOB.LUC ] && [ -s BOB.LUV ]; then
  echo "== key pairs ALICE and BOB made with Morvet"
else
  rm -f ALICE.* BOB.*
  cp "$here/tests/data/fixtures/"{ALICE,BOB}.{LUC,LUV} .
  bob_pin=bobpin12
  echo "== Morvet not available: using the fixture keys ALICE and BOB"
fi

printf 'A sample file for the demonstration.\nIt ends in a zero byte:\0' >SAMPLE.TXT
head -c 100000 /dev/urandom >>SAMPLE.TXT
cp SAMPLE.TXT ORIGINAL.TXT

echo "== Zarn -sct SAMPLE.TXT ALICE BOB   (sign as BOB, encipher for ALICE)"
# BOB's PIN comes from the environment; keys without a PIN take the marker.
PIN=${bob_pin:-7316} "$programs/Zarn" -sct SAMPLE.TXT ALICE BOB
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
