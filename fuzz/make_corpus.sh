#!/usr/bin/env bash
# Rebuilds the seed corpora of fuzz/corpus/ from files the built programs
# write: messages of every option combination with keys of several sizes,
# key pairs of several sizes with and without a PIN, expanded public keys,
# and a few command lines. Files found by fuzzing (regress-*) are kept.
#   fuzz/make_corpus.sh [build directory, default build]
set -euo pipefail
src="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$src/build}" && pwd)"
zarn="$build/Zarn"
morvet="$build/Morvet"
corpus="$src/fuzz/corpus"
fixtures="$src/tests/data/fixtures"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
cp "$fixtures"/*.LUC "$fixtures"/*.LUV "$fixtures"/ALICE.LUX .

# The seeds of sign_key (keys whose primes split n unevenly, which the key
# generator never makes) are not made here and are kept as they are.
for t in decipher armour_decode zarn_command_line key_load lux_contract morvet_command_line key_display; do
  mkdir -p "$corpus/$t"
  find "$corpus/$t" -type f ! -name 'regress-*' -delete
done

# Key pairs of Morvet: sizes across the byte form, the word form and the
# engine's limit, with and without a PIN (single and triple DES).
gen() {  # name bits pin(or -)
  if [ "$3" = - ]; then
    "$morvet" g "$1" "/k$2" "/cseed key $2" > /dev/null </dev/null
  else
    PIN="$3" "$morvet" g "$1" "/k$2" /p > /dev/null </dev/null
  fi
}
gen K18 18 -
gen K100 100 pin100
gen K256 256 -
gen K600 600 triple-des-pin
gen K1120 1120 -

# Messages: ALICE (512 bits, no PIN), CAROL (1024 bits, word form), K256.
printf 'Hello fuzz\0z' > HELLO.TXT
printf '' > EMPTY.TXT
head -c 300 /dev/urandom > NOISE.TXT
printf 'ends in zero\0' > ZERO.TXT
n=0
for opts in -sc -c -s -scb -cb -sb -scr -cbr -sbr; do
  for recv in ALICE CAROL; do
    for input in HELLO.TXT EMPTY.TXT NOISE.TXT ZERO.TXT; do
      n=$((n + 1))
      [ $((n % 3)) = 0 ] || [ "$input" = HELLO.TXT ] || continue
      PIN=bobpin12 "$zarn" "$opts"t "$input" "$recv" BOB > /dev/null </dev/null
      mv "${input%.TXT}.ZAR" "$corpus/decipher/${opts#-}-$recv-${input%.TXT}.zar"
    done
  done
done
PIN=7316 "$zarn" -sct HELLO.TXT K256 ALICE > /dev/null </dev/null
mv HELLO.ZAR "$corpus/decipher/sc-K256-HELLO.zar"
for f in MSG1 MSG2 MSG3 MSG4 BAD1; do cp "$fixtures/$f.ZAR" "$corpus/decipher/fixture-$f.zar"; done

# Key loading: mode byte (see key_load_fuzz.cpp) then the file.
key_seed() {  # mode file name
  { printf "\\x$1"; cat "$2"; } > "$corpus/key_load/$3"
}
key_seed 00 ALICE.LUC public-ALICE
key_seed 00 CAROL.LUC public-CAROL
key_seed 00 K18.LUC public-K18
key_seed 00 K1120.LUC public-K1120
key_seed 07 ALICE.LUV private-ALICE-marker
key_seed 01 ALICE.LUV private-ALICE-prompt
key_seed 0f BOB.LUV private-BOB-pin
key_seed 17 CAROL.LUV private-CAROL-pin
key_seed 03 K256.LUV private-K256-empty-pin
key_seed 01 K1120.LUV private-K1120
{ printf '\x05\x06pin100'; cat K100.LUV; } > "$corpus/key_load/private-K100-pin"
{ printf '\x05\x0etriple-des-pin'; cat K600.LUV; } > "$corpus/key_load/private-K600-pin"

# Expanded public keys.
cp ALICE.LUX "$corpus/lux_contract/fixture-ALICE.lux"
for k in K18 K256 K600 K1120 CAROL; do
  "$zarn" -x "$k" > /dev/null </dev/null
  mv "$k.LUX" "$corpus/lux_contract/$k.lux"
done
{ printf 'From: someone\nSubject: my key\n\n'; cat "$corpus/lux_contract/K256.lux"; } > "$corpus/lux_contract/mail-K256.lux"

# Key display: the size of the .LUC (two bytes, little-endian), the .LUC,
# the .LUV.
display_seed() {  # name file-stem
  size=$(stat -c %s "$2.LUC")
  { printf "\\x$(printf %02x $((size % 256)))\\x$(printf %02x $((size / 256)))"; cat "$2.LUC" "$2.LUV"; } \
    > "$corpus/key_display/$1"
}
for k in ALICE BOB CAROL K18 K100 K1120; do display_seed "$k" "$k"; done
{ printf '\xff\xff'; cat K600.LUV; } > "$corpus/key_display/no-public-K600"

# Command lines, arguments separated by zero bytes; "=" first gives SENDER.
cl() { printf -- "$2" > "$corpus/$1/$3"; }
cl zarn_command_line '-sc\0Plain.Txt\0Alice\0Bob' sign-cipher
cl zarn_command_line '=alice\0-s\0file\0bob' sender-env
cl zarn_command_line '/SC\0-b\0a\0b\0c\0d' four-names
cl zarn_command_line '-xn\0key' contract
cl zarn_command_line '-oq\0/usr/local/file.txt' absolute-path
cl zarn_command_line '-s\0--\0-odd.txt\0--help\0bob' double-dash
cl zarn_command_line '-sc\0--version\0--sign' long-words
cl morvet_command_line 'g\0mykey\0/k100\0/cMixed Case\0/hps' generate
cl morvet_command_line 'Display\0key\0bad' display
cl morvet_command_line 'g\0k\0/k-5\0/rs\0/sr\0/p\0/h\0/x' many
cl morvet_command_line 'gen\0k\0/k99999' large
cl morvet_command_line 'g\0seed1.luc\0/k0x200\0--\0--help' long-words

# The decoder: flag byte (bit 0 armoured, bit 1 lead) then the text.
printf '\x03 baqa\n \n' > "$corpus/armour_decode/armoured-lead"
printf '\x01baqa\n \nabcdefgh\n \n' > "$corpus/armour_decode/armoured-no-lead"
printf '\x00\x03\x01\x00\x01\x02\xff\xff' > "$corpus/armour_decode/binary"
sed -n '4,6p' "$corpus/decipher/sc-ALICE-HELLO.zar" | { printf '\x03'; cat; } > "$corpus/armour_decode/session-key"
echo "corpora written to $corpus"
