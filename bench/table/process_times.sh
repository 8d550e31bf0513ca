#!/usr/bin/env bash
# Whole-process timings for the benchmark table, written as lines
# "key seconds peak_kib" to standard output:
#   Zarn -sctb, Zarn -sct and the decipher of each on a 64 MiB random file,
#   beside `openssl enc -des-cbc` (legacy provider) enciphering and
#   deciphering the same file, the binary decipher also with ZARN_THREADS=1;
#   the start-up: `Zarn -sctb` on a 1 KiB file beside `openssl enc` of it and
#   beside the same Zarn linked shared and linked static (SHARED_ZARN and
#   STATIC_ZARN, when given) and an earlier Zarn (BASE_ZARN, when given),
#   and the usage screen beside /bin/true; `Morvet g` at 512 and 1024 bits beside
#   `openssl genrsa` of the same size.
# Each round runs every command once, ours and the peer's back to back, so
# that both meet the same state of the machine; the caller takes medians.
# The files lie on tmpfs (/dev/shm, or FAST_DIR), so that the figures are the
# programs' own work; the start-up pair against the earlier Zarn runs once
# more in a folder on the disk's filesystem (DISK_DIR, default /var/tmp),
# where a durable write's fsyncs count.
#
#   bench/table/process_times.sh BUILD_DIR ZARN_ROUNDS KEYGEN_ROUNDS [STARTUP_ROUNDS [SHARED_ZARN [STATIC_ZARN [BASE_ZARN]]]]
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=$1
zarn_rounds=$2
keygen_rounds=$3
startup_rounds=${4:-201}
shared_zarn=${5:-}
static_zarn=${6:-}
base_zarn=${7:-}
zarn=$build/Zarn
morvet=$build/Morvet
for exe in "$zarn" "$morvet"; do
  [[ -x $exe ]] || { echo "no program at $exe" >&2; exit 1; }
done
[[ -x /usr/bin/time ]] || { echo "/usr/bin/time is needed for peak memory" >&2; exit 1; }

fast_dir=${FAST_DIR:-/dev/shm}
[[ -d $fast_dir && -w $fast_dir ]] || fast_dir=${TMPDIR:-/tmp}
disk_dir=${DISK_DIR:-/var/tmp}
[[ -d $disk_dir && -w $disk_dir ]] || disk_dir=${TMPDIR:-/tmp}
work=$(mktemp -d -p "$fast_dir")
disk=$(mktemp -d -p "$disk_dir")
trap 'rm -rf "$work" "$disk"' EXIT
cd "$work"
unset SENDER
cp "$here/tests/data/fixtures/"{ALICE,BOB}.{LUC,LUV} .
head -c $((64 << 20)) /dev/urandom >BIG.DAT

ossl=(openssl enc -des-cbc -provider legacy -provider default -nosalt
      -K 0123456789ABCDEF -iv 0000000000000000)

# One run: wall seconds from the shell's clock, peak resident KiB from
# /usr/bin/time (the same small wrapper around ours and the peer's).
run() {
  local key=$1; shift
  local start=$EPOCHREALTIME
  /usr/bin/time -f %M -o rss.out "$@" </dev/null >/dev/null 2>&1 ||
    { echo "failed: $*" >&2; exit 1; }
  local end=$EPOCHREALTIME
  printf '%s %s %s\n' "$key" \
    "$(awk -v a="$start" -v b="$end" 'BEGIN {printf "%.6f", b - a}')" "$(tail -n 1 rss.out)"
}

# One short run, timed without the /usr/bin/time wrapper (whose own start
# would be most of a millisecond run): wall seconds, 0 for the memory.
run_quick() {
  local key=$1 status=$2; shift 2
  local start=$EPOCHREALTIME rc=0
  "$@" </dev/null >/dev/null 2>&1 || rc=$?
  local end=$EPOCHREALTIME
  [[ $rc == "$status" ]] || { echo "exit $rc, not $status: $*" >&2; exit 1; }
  printf '%s %s 0\n' "$key" "$(awk -v a="$start" -v b="$end" 'BEGIN {printf "%.6f", b - a}')"
}

head -c 1024 /dev/urandom >SMALL.DAT
export PIN=bobpin12
for ((i = 0; i < startup_rounds; i++)); do
  run_quick zarn_small 0 "$zarn" -sctb SMALL.DAT ALICE BOB
  run_quick openssl_small 0 "${ossl[@]}" -e -in SMALL.DAT -out SMALL.OSL
  if [[ -n $shared_zarn ]]; then
    run_quick zarn_small_shared 0 "$shared_zarn" -sctb SMALL.DAT ALICE BOB
  fi
  if [[ -n $static_zarn ]]; then
    run_quick zarn_small_static 0 "$static_zarn" -sctb SMALL.DAT ALICE BOB
  fi
  if [[ -n $base_zarn ]]; then
    run_quick zarn_small_base 0 "$base_zarn" -sctb SMALL.DAT ALICE BOB
  fi
  run_quick zarn_usage 2 "$zarn"
  run_quick true 0 /bin/true
done
if [[ -n $base_zarn ]]; then
  cp ALICE.* BOB.* SMALL.DAT "$disk/"
  cd "$disk"
  for ((i = 0; i < startup_rounds; i++)); do
    run_quick zarn_small_disk 0 "$zarn" -sctb SMALL.DAT ALICE BOB
    run_quick zarn_small_base_disk 0 "$base_zarn" -sctb SMALL.DAT ALICE BOB
  done
  cd "$work"
fi
unset PIN
rm -f SMALL.DAT SMALL.ZAR SMALL.OSL

for ((i = 0; i < zarn_rounds; i++)); do
  run openssl_enc "${ossl[@]}" -e -in BIG.DAT -out BIG.OSL
  run zarn_sctb env PIN=bobpin12 "$zarn" -sctb BIG.DAT ALICE BOB
  mv BIG.ZAR BIN.ZAR
  run openssl_dec "${ossl[@]}" -d -in BIG.OSL -out BIG.OUT
  run zarn_dec_b env PIN= "$zarn" BIN.ZAR
  cmp -s BIN.ZAD BIG.DAT || { echo "binary round trip differs" >&2; exit 1; }
  run openssl_dec_1 "${ossl[@]}" -d -in BIG.OSL -out BIG.OUT
  run zarn_dec_b1 env PIN= ZARN_THREADS=1 "$zarn" BIN.ZAR
  cmp -s BIN.ZAD BIG.DAT || { echo "binary round trip (one thread) differs" >&2; exit 1; }
  run zarn_sct env PIN=bobpin12 "$zarn" -sct BIG.DAT ALICE BOB
  mv BIG.ZAR ARM.ZAR
  run openssl_dec_a "${ossl[@]}" -d -in BIG.OSL -out BIG.OUT
  run zarn_dec_a env PIN= "$zarn" ARM.ZAR
  cmp -s ARM.ZAD BIG.DAT || { echo "armoured round trip differs" >&2; exit 1; }
  rm -f BIN.ZAD ARM.ZAD BIN.ZAR ARM.ZAR BIG.OSL BIG.OUT
done
rm -f BIG.DAT

for ((i = 0; i < keygen_rounds; i++)); do
  for bits in 512 1024; do
    run "morvet_$bits" "$morvet" g "K$bits" "/k$bits" /h
    run "genrsa_$bits" openssl genrsa -out "rsa$bits.pem" "$bits"
    rm -f "K$bits.LUC" "K$bits.LUV" "rsa$bits.pem"
  done
done
