#!/usr/bin/env bash
# `cmake --install` into a temporary prefix puts both programs in bin/ and
# the manual pages in share/man/man1/, and the installed programs make key
# pairs, sign and encipher, decipher and verify without any keystroke, as a
# script would run them (PIN from the environment, Zarn -t, Morvet /h).
#
# Environment (set by CTest): BUILD_DIR.
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
cmake --install "$BUILD_DIR" --prefix "$prefix" >"$work/install.log" 2>&1 || {
  cat "$work/install.log" >&2
  exit 1
}

for file in bin/Zarn bin/Morvet share/man/man1/Zarn.1 share/man/man1/Morvet.1 \
            share/doc/zarn/README.md share/doc/zarn/formats.md; do
  [ -s "$prefix/$file" ] || { echo "not installed: $file" >&2; exit 1; }
done
for program in Zarn Morvet; do
  [ -x "$prefix/bin/$program" ] || { echo "not executable: bin/$program" >&2; exit 1; }
done

# Only the installed programs are on PATH.
export PATH="$prefix/bin:/usr/bin:/bin"
unset PIN SENDER NO_PIN_MARKER
mkdir "$work/run" && cd "$work/run"
run() {  # run EXPECTED-STATUS COMMAND...: the status must be the expected one
  local want=$1 status=0
  shift
  "$@" </dev/null >>"$work/run.log" 2>&1 || status=$?
  if [ "$status" -ne "$want" ]; then
    echo "'$*' ended with $status, not $want:" >&2
    tr -d '\r' <"$work/run.log" >&2
    exit 1
  fi
}
run 0 Morvet g alice /h
PIN=bobs-pin run 0 Morvet g bob /h /p "/cinstalled"
printf 'installed programs\n\0' >letter.txt
head -c 5000 /dev/urandom >>letter.txt
cp letter.txt original
PIN=bobs-pin run 0 Zarn -sct letter.txt alice bob
rm letter.txt
PIN=7316 run 0 Zarn letter
cmp LETTER.ZAD original
grep -qa "Signature  Verified" "$work/run.log"

# A changed body character is found: status 2, " NOT ".
# The second character of the first body line becomes another one.
body=$(( $(grep -n -m1 '^$' LETTER.ZAR | cut -d: -f1) + 1 ))
line=$(sed -n "${body}p" LETTER.ZAR)
other=a; [ "${line:1:1}" = a ] && other=b
awk -v n="$body" -v c="$other" 'NR == n { $0 = substr($0, 1, 1) c substr($0, 3) } { print }' \
  LETTER.ZAR >TAMPERED.ZAR
: >"$work/run.log"
PIN=7316 run 2 Zarn tampered
grep -qa "NOT" "$work/run.log"

# The key display and the public key's round trip through .LUX.
run 0 Morvet d bob
grep -qa "Comments installed" "$work/run.log"
run 0 Zarn -x bob
mkdir other && (cd other && run 0 Zarn -n ../BOB.LUX)
cmp <(head -c 69 BOB.LUC) other/BOB.LUC
echo "installed into $prefix: programs, manual pages, round trip"
