#!/usr/bin/env bash
# Runs the quick start of README.md as written and compares the output.
#
# The quick start lies between the lines "<!-- quick start: begin -->" and
# "<!-- quick start: end -->". In its ```console blocks a line beginning with
# "$ " is a command and the lines up to the next command are its output.
# Each command runs with bash in one fresh directory, in order, with the
# built programs first on PATH and standard input empty; it must exit with 0,
# and its output must match line for line, where "..." in a shown line stands
# for any text. Blank lines, trailing blanks and carriage returns are not
# compared.
#
# Environment (set by CTest): SOURCE_DIR, ZARN_EXE, MORVET_EXE.
set -euo pipefail
readme="$SOURCE_DIR/README.md"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/run" "$work/steps"

# Split the quick start into steps/N.cmd and steps/N.out.
awk -v dir="$work/steps" '
  /^<!-- quick start: begin -->$/ { inside = 1; next }
  /^<!-- quick start: end -->$/   { inside = 0; next }
  !inside { next }
  /^```console$/ { block = 1; next }
  /^```$/        { block = 0; next }
  !block { next }
  /^\$ / { n++; printf "%s\n", substr($0, 3) > (dir "/" n ".cmd"); printf "" > (dir "/" n ".out"); next }
  n > 0  { print > (dir "/" n ".out") }
' "$readme"

steps=$(find "$work/steps" -name '*.cmd' | wc -l)
if [ "$steps" -lt 5 ]; then
  echo "README.md: the quick start holds only $steps commands; are its markers in place?" >&2
  exit 1
fi

# Lines to compare: no carriage returns, progress pairs, trailing blanks or
# blank lines.
normalise() { tr -d '\r' | sed 's/\*\x08//g; s/[[:space:]]*$//' | grep -v '^$' || true; }

# A shown line as a pattern: glob characters taken literally, "..." as "*".
pattern_of() {
  local s=$1 out="" c
  while [ -n "$s" ]; do
    if [ "${s:0:3}" = "..." ]; then out+="*"; s=${s:3}; continue; fi
    c=${s:0:1}
    case "$c" in '*' | '?' | '[' | ']' | '\') out+="\\$c" ;; *) out+="$c" ;; esac
    s=${s:1}
  done
  printf '%s' "$out"
}

unset PIN SENDER NO_PIN_MARKER
export PATH="$(dirname "$ZARN_EXE"):$(dirname "$MORVET_EXE"):$PATH"
failed=0
for i in $(seq 1 "$steps"); do
  cmd=$(cat "$work/steps/$i.cmd")
  status=0
  (cd "$work/run" && bash -c "$cmd") </dev/null >"$work/raw" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    echo "step $i: '$cmd' exited with $status:" >&2
    cat "$work/raw" >&2
    failed=1
    continue
  fi
  normalise <"$work/raw" >"$work/got"
  normalise <"$work/steps/$i.out" >"$work/want"
  mapfile -t got <"$work/got"
  mapfile -t want <"$work/want"
  ok=1
  if [ "${#got[@]}" -ne "${#want[@]}" ]; then
    ok=0
  else
    for j in "${!want[@]}"; do
      pattern=$(pattern_of "${want[$j]}")
      # shellcheck disable=SC2053  # the right side is a pattern on purpose
      if [[ "${got[$j]}" != $pattern ]]; then ok=0; break; fi
    done
  fi
  if [ "$ok" -eq 0 ]; then
    echo "step $i: '$cmd': the output differs from README.md" >&2
    diff "$work/want" "$work/got" >&2 || true
    failed=1
  fi
done
[ "$failed" -eq 0 ] && echo "quick start: $steps commands as README.md shows them"
exit "$failed"
