#!/usr/bin/env bash
# The one benchmark command: builds the release programs and benchmarks in
# build-bench/, runs every micro-benchmark (bench/*.cpp) with repetitions in
# random interleaving, times the whole programs beside openssl on the same
# data, and prints one table of medians: our figure, the peer's, the ratio,
# the goal and whether it is met. Raw results stay in build-bench/results/.
#
#   bash bench/run_all.sh            (about two minutes besides the build)
#
# Settings (environment): REPS micro-benchmark repetitions (9), MIN_TIME
# seconds per repetition (0.1), ZARN_ROUNDS rounds on the 64 MiB file (7),
# KEYGEN_ROUNDS key generations per size (61, since a prime search varies
# from run to run), STARTUP_ROUNDS rounds of the 1 KiB start-up rows (201),
# CPU the core every micro-benchmark is pinned to (2; empty for none),
# MARKDOWN=1 for a Markdown table. Needs cmake, a C++ compiler, Google
# Benchmark, GMP, OpenSSL (library and command, legacy provider), python3
# and /usr/bin/time; libgcrypt for its DES rows. The start-up rows compare
# the release link with the same Zarn linked shared and linked static, built
# in build-bench-shared/ and build-bench-static/, and with the Zarn of the
# commit BASE (708c828, before the start-up work), built from `git archive`
# in build-bench-base/ when the repository has that commit.
# Not part of CI.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$here/build-bench
results=$build/results
reps=${REPS:-9}
min_time=${MIN_TIME:-0.1}
zarn_rounds=${ZARN_ROUNDS:-7}
keygen_rounds=${KEYGEN_ROUNDS:-61}
startup_rounds=${STARTUP_ROUNDS:-201}
base=${BASE:-708c828}
cpu=${CPU-2}

for tool in cmake openssl python3; do
  command -v "$tool" >/dev/null || { echo "run_all: $tool is needed" >&2; exit 1; }
done

echo "building in $build ..." >&2
mkdir -p "$build"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DZARN_SANITIZE=OFF -DZARN_TESTS=OFF \
  -DZARN_BENCH=ON >"$build/configure.log" 2>&1 ||
  { cat "$build/configure.log" >&2; exit 1; }
cmake --build "$build" -j"$(nproc)" >"$build/build.log" 2>&1 || { tail -n 30 "$build/build.log" >&2; exit 1; }
# The same Zarn linked the two other ways, for the start-up rows.
for link in shared static; do
  dir=$here/build-bench-$link
  mkdir -p "$dir"
  { cmake -S "$here" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DZARN_SANITIZE=OFF -DZARN_TESTS=OFF \
      -DZARN_BENCH=OFF -DZARN_LINK=$link && cmake --build "$dir" -j"$(nproc)" --target Zarn; } \
    >"$dir/build.log" 2>&1 || { tail -n 30 "$dir/build.log" >&2; exit 1; }
done
# Zarn as it was at the commit BASE, for the start-up goal.
base_zarn=
if git -C "$here" cat-file -e "$base^{commit}" 2>/dev/null; then
  dir=$here/build-bench-base
  rm -rf "$dir"
  mkdir -p "$dir/src"
  { git -C "$here" archive "$base" | tar -x -C "$dir/src" &&
    cmake -S "$dir/src" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DZARN_SANITIZE=OFF -DZARN_TESTS=OFF \
      -DZARN_BENCH=OFF && cmake --build "$dir" -j"$(nproc)" --target Zarn; } >"$dir/build.log" 2>&1 &&
    base_zarn=$dir/Zarn || echo "run_all: Zarn at $base did not build; its row shows no data" >&2
fi
rm -rf "$results"
mkdir -p "$results"
load_start=$(cut -d' ' -f1-3 /proc/loadavg)

pin=()
if [[ -n $cpu ]] && command -v taskset >/dev/null && taskset -c "$cpu" true 2>/dev/null; then
  pin=(taskset -c "$cpu")
fi

for src in "$here"/bench/*.cpp; do
  name=$(basename "$src" .cpp)
  exe=$build/$name
  if [[ ! -x $exe ]]; then
    echo "run_all: $name was not built (Google Benchmark, GMP or OpenSSL missing?)" >&2
    continue
  fi
  echo "running $name ..." >&2
  # Rows named *_threaded use the machine's cores: they run apart, unpinned.
  "${pin[@]}" "$exe" --benchmark_repetitions="$reps" --benchmark_enable_random_interleaving=true \
    --benchmark_min_time="$min_time" --benchmark_color=false --benchmark_filter='-_threaded' \
    --benchmark_out="$results/$name.json" --benchmark_out_format=json >"$results/$name.log" 2>&1 || {
    # A benchmark that fails leaves its rows without data; the rest still count.
    echo "run_all: $name failed; its rows show no data (see $results/$name.log)" >&2
    rm -f "$results/$name.json"
  }
done
# Zarn's threaded deciphering body pass (symmetric_bench), with the cores
# this process may use and ZARN_THREADS as the caller sets it.
if [[ -x $build/symmetric_bench ]]; then
  echo "running symmetric_bench's threaded rows ..." >&2
  "$build/symmetric_bench" --benchmark_repetitions="$reps" --benchmark_enable_random_interleaving=true \
    --benchmark_min_time="$min_time" --benchmark_color=false --benchmark_filter='_threaded' \
    --benchmark_out="$results/symmetric_bench_threaded.json" --benchmark_out_format=json \
    >"$results/symmetric_bench_threaded.log" 2>&1 || {
    echo "run_all: the threaded rows failed; they show no data (see $results/symmetric_bench_threaded.log)" >&2
    rm -f "$results/symmetric_bench_threaded.json"
  }
fi

echo "timing the programs ($zarn_rounds rounds on 64 MiB, $startup_rounds on 1 KiB," \
  "$keygen_rounds key generations per size) ..." >&2
# The whole programs are not pinned: Zarn's body passes use the processors
# available (ZARN_THREADS), and one row runs it with one thread.
bash "$here/bench/table/process_times.sh" "$build" "$zarn_rounds" "$keygen_rounds" \
  "$startup_rounds" "$here/build-bench-shared/Zarn" "$here/build-bench-static/Zarn" "$base_zarn" >"$results/process.tsv" || echo "run_all: the program timings failed; their rows show no data" >&2

{
  echo "date:    $(date -u '+%Y-%m-%d %H:%M UTC')"
  echo "machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), $(nproc) cores," \
    "$(uname -sr)${pin[*]:+, micro-benchmarks pinned to core $cpu, programs not pinned}"
  echo "tools:   $(c++ --version | head -n 1); $(openssl version);" \
    "GMP $(dpkg-query -W -f='${Version}' libgmp10 2>/dev/null || echo '?');" \
    "libgcrypt $(dpkg-query -W -f='${Version}' libgcrypt20 2>/dev/null || echo '?')"
  echo "load:    $load_start at the start, $(cut -d' ' -f1-3 /proc/loadavg) at the end" \
    "(load averages over 1, 5, 15 min; the machine is shared)"
  echo "runs:    micro-benchmarks $reps repetitions x ${min_time} s, random interleaving;" \
    "programs interleaved with their peer; medians"
  echo
} | tee "$results/header.txt"
python3 "$here/bench/table/make_table.py" "$results" ${MARKDOWN:+--markdown} | tee "$results/table.txt"
