#!/usr/bin/env bash
# Runs the end-to-end tests (those that run the built Zarn and Morvet) and
# the demonstration with both programs under valgrind's memcheck, and fails
# on any error it reports.
#
#   scripts/valgrind.sh   (reuses build/, as scripts/test.sh configures it)
#
# The tests find the programs through ZARN_PROGRAM_DIR (tests/programs.h);
# this script puts launchers there that run the built programs under
# valgrind, each process with its own log. What counts as an error:
# - any memcheck error (invalid reads and writes, uses of uninitialised
#   values, bad frees), and
# - memory "definitely lost". Fatal exits end the process with its
#   allocations still held, by design, so memory still reachable (or only
#   possibly lost through an interior pointer) at exit is not an error.
# A process with an error ends with status 97, a status neither program
# uses, so the test that ran it fails too; the logs are the main check, since
# a test may expect any status (and a run that the test kills or limits
# cannot end by itself).
#
# The stress test runs ZARN_STRESS_RUNS (default 15) runs per message
# instead of all of them. JOBS sets how many tests run side by side
# (default: the number of processors).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
dir="$here/build"
valgrind=$(command -v valgrind) || {
  echo "valgrind is not installed" >&2
  exit 1
}
cmake -S "$here" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DZARN_TESTS=ON >/dev/null
cmake --build "$dir" -j"$(nproc)" --target Zarn Morvet test_cipher test_keygen test_stress

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/programs" "$work/logs"
for program in Zarn Morvet; do
  # Absolute paths throughout: the tests run the programs with a PATH of
  # their own, or none.
  cat >"$work/programs/$program" <<EOF
#!/bin/sh
exec "$valgrind" --tool=memcheck -q --vgdb=no --error-exitcode=97 --read-inline-info=no \\
  --leak-check=full --show-leak-kinds=definite --errors-for-leak-kinds=definite \\
  --log-file="$work/logs/$program.%p.log" "$dir/$program" "\$@"
EOF
  chmod +x "$work/programs/$program"
done
export ZARN_PROGRAM_DIR="$work/programs"
export ZARN_STRESS_RUNS="${ZARN_STRESS_RUNS:-15}" ZARN_STRESS_SECONDS=60

# The tests that run the programs, through ctest, side by side. Left out,
# to keep the run within a few minutes (a run under valgrind takes about a
# second of processor time, most of it valgrind's own start):
# - Refused.Damaged* and MorvetDisplay.RandomAndCut*, a few hundred runs on
#   randomly damaged files: the stress test below does that for messages,
#   with fewer runs, and the fuzz targets do it under the sanitizers;
# - RoundTrip.EveryModeFormAlgorithmAndInput (192 runs): its modes and forms
#   are written and read here by Written.*, Fixtures.*, Refused.* and the
#   other round trips;
# - Terminal.Keystroke* and Terminal.ThirtyTwo*, which time keystrokes to a
#   few hundred milliseconds that a program slowed down this much cannot
#   follow.
include='^(Fixtures|ZarnCommandLine|ZarnTerminal|Written|Refused|Streams|RoundTrip|Terminal|Morvet[A-Za-z]*|MessageStress|Faults)\.'
exclude='^(Refused\.Damaged|MorvetDisplay\.RandomAndCut|RoundTrip\.EveryMode|Terminal\.Keystroke|Terminal\.ThirtyTwo)'
start=$SECONDS
status=0
if ! (cd "$dir" && ctest -j"${JOBS:-$(nproc)}" -R "$include" -E "$exclude" --output-on-failure >"$work/ctest.out" 2>&1); then
  status=1
fi
grep -E "tests passed|tests failed|Failed|\*\*\*" "$work/ctest.out" || true
grep -h "tried" "$dir/Testing/Temporary/LastTest.log" || true
if [ "$status" != 0 ]; then
  tail -n 80 "$work/ctest.out"
fi
if bash "$here/scripts/demo.sh" >"$work/demo.out" 2>&1; then
  echo "valgrind: demo passed"
else
  echo "valgrind: demo FAILED"
  tail -n 40 "$work/demo.out"
  status=1
fi

runs=$(find "$work/logs" -name '*.log' | wc -l)
bad=$(find "$work/logs" -name '*.log' -size +0 | sort)
if [ -n "$bad" ]; then
  for log in $bad; do
    echo "== $(basename "$log")"
    head -n 80 "$log"
  done
  echo "valgrind: errors in $(echo "$bad" | wc -l) of $runs program runs"
  status=1
else
  echo "valgrind: $runs program runs, no errors ($((SECONDS - start)) s)"
fi
exit "$status"
