#!/usr/bin/env bash
# Times Zarn on a 64 MiB random file beside OpenSSL's DES-CBC of the same
# file: sign and cipher in the binary form (-sctb) and armoured (-sct), and
# the decipher and verify of each; runs interleaved, medians reported, with
# the ratios to OpenSSL and Zarn's peak resident memory.
#
#   bash bench/zarn_bench.sh [rounds]      (default 5; builds build/Zarn first)
#
# With "small" first it times start-up instead: a 1 KiB file signed and
# enciphered (-sctb) beside openssl enc of it and, when given, another Zarn
# (an older build, say), interleaved run by run.
#
#   bash bench/zarn_bench.sh small [rounds] [other-Zarn]   (default 200 rounds)
#
# The work folder is made under TMPDIR (/tmp by default): TMPDIR=/dev/shm
# times the programs on tmpfs, where the fsyncs of a durable write cost
# nothing.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
small=0
if [ "${1:-}" = small ]; then
  small=1
  shift
fi
rounds=${1:-5}
other=${2:-}
# Configure build/ as the tests do, leaving its cached options alone; only a
# machine without the test libraries gets a configuration without tests.
cmake -S "$here" -B "$here/build" -DCMAKE_BUILD_TYPE=Release >/dev/null 2>&1 ||
  cmake -S "$here" -B "$here/build" -DCMAKE_BUILD_TYPE=Release -DZARN_TESTS=OFF -DZARN_BENCH=OFF >/dev/null
cmake --build "$here/build" -j"$(nproc)" --target Zarn >/dev/null
zarn="$here/build/Zarn"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
unset SENDER NO_PIN_MARKER
cp "$here/tests/data/fixtures/"{ALICE,BOB}.{LUC,LUV} .

median() { tr ' ' '\n' <<<"$1" | grep . | sort -g | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }

if [ "$small" = 1 ]; then
  [ -n "${1:-}" ] || rounds=200
  head -c 1024 /dev/urandom >SMALL.DAT
  # Each run is spawned directly (no shell between) and timed from spawn to
  # reap; the commands take turns, and each ratio is the median of the
  # ratios of the runs of one turn.
  PIN=bobpin12 python3 - "$rounds" "$zarn" "$other" <<'PY'
import os, statistics, sys, time
rounds, zarn, other = int(sys.argv[1]), sys.argv[2], sys.argv[3]
commands = {
    "Zarn -sctb": [zarn, "-sctb", "SMALL.DAT", "ALICE", "BOB"],
    "openssl enc -des-cbc": ["/usr/bin/openssl", "enc", "-des-cbc", "-provider", "legacy",
                             "-provider", "default", "-nosalt", "-K", "0123456789ABCDEF",
                             "-iv", "0000000000000000", "-e", "-in", "SMALL.DAT", "-out", "SMALL.OSL"],
}
if other:
    commands[other] = [other, "-sctb", "SMALL.DAT", "ALICE", "BOB"]
null = os.open(os.devnull, os.O_RDWR)
actions = [(os.POSIX_SPAWN_DUP2, null, fd) for fd in (0, 1, 2)]
def run(argv):
    start = time.perf_counter_ns()
    pid = os.posix_spawn(argv[0], argv, os.environ, file_actions=actions)
    os.waitpid(pid, 0)
    return (time.perf_counter_ns() - start) / 1e6
times = {name: [] for name in commands}
for name, argv in commands.items():
    run(argv)  # one run each not counted
for _ in range(rounds):
    for name, argv in commands.items():
        times[name].append(run(argv))
z = times["Zarn -sctb"]
print(f"1 KiB, {rounds} turns, wall time from spawn to reap, medians")
for name, t in times.items():
    line = f"  {name:<36} {statistics.median(t):7.3f} ms"
    if name != "Zarn -sctb":
        ratios = sorted(a / b for a, b in zip(z, t))
        line += f"   Zarn {statistics.median(ratios):.2f}x of it [{ratios[0]:.2f}-{ratios[-1]:.2f}]"
    print(line)
PY
  exit 0
fi

head -c $((64 << 20)) /dev/urandom >BIG.DAT

ossl=(openssl enc -des-cbc -provider legacy -provider default -nosalt
      -K 0123456789ABCDEF -iv 0000000000000000)

# seconds and peak resident KiB of one command: "secs kib"
measure() {
  /usr/bin/time -f "%e %M" -o time.out "$@" >/dev/null 2>&1 </dev/null
  cat time.out
}

declare -A secs rss
add() { secs[$1]+="$2 "; rss[$1]=$3; }

for ((i = 0; i < rounds; i++)); do
  read -r s k < <(measure "${ossl[@]}" -e -in BIG.DAT -out BIG.OSL); add openssl "$s" "$k"
  read -r s k < <(measure env PIN=bobpin12 "$zarn" -sctb BIG.DAT ALICE BOB); add sctb "$s" "$k"
  mv BIG.ZAR BIN.ZAR
  read -r s k < <(measure "${ossl[@]}" -d -in BIG.OSL -out BIG.OUT); add openssl_d "$s" "$k"
  read -r s k < <(measure env PIN= "$zarn" BIN.ZAR); add dec_b "$s" "$k"
  cmp -s BIN.ZAD BIG.DAT || { echo "binary round trip differs" >&2; exit 1; }
  read -r s k < <(measure env PIN=bobpin12 "$zarn" -sct BIG.DAT ALICE BOB); add sct "$s" "$k"
  mv BIG.ZAR ARM.ZAR
  read -r s k < <(measure env PIN= "$zarn" ARM.ZAR); add dec_a "$s" "$k"
  cmp -s ARM.ZAD BIG.DAT || { echo "armoured round trip differs" >&2; exit 1; }
  rm -f BIN.ZAD ARM.ZAD
done

o=$(median "${secs[openssl]}")
od=$(median "${secs[openssl_d]}")
printf '64 MiB, %d rounds, medians in seconds\n' "$rounds"
printf '  %-36s %7.3f\n' "openssl enc -des-cbc (encipher)" "$o"
printf '  %-36s %7.3f\n' "openssl enc -des-cbc -d (decipher)" "$od"
row() {  # label key reference reference-label goal
  local m; m=$(median "${secs[$2]}")
  awk -v l="$1" -v m="$m" -v o="$3" -v ol="$4" -v g="$5" -v k="${rss[$2]}" \
    'BEGIN {printf "  %-36s %7.3f   %5.2fx %s (goal <= %s)   peak RSS %d KiB\n", l, m, m / o, ol, g, k}'
}
row "Zarn -sctb (sign, cipher, binary)" sctb "$o" "openssl enc" 1.1
row "Zarn -sct (sign, cipher, armoured)" sct "$o" "openssl enc" 1.3
row "Zarn decipher+verify, binary" dec_b "$od" "openssl enc -d" 1.1
row "Zarn decipher+verify, armoured" dec_a "$od" "openssl enc -d" 1.1
