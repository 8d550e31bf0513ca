#!/usr/bin/env bash
# The worked examples of docs/formats.md are what the programs make.
#
# The page's "<!-- commands -->" block is run first, in a fresh directory
# with the built programs on PATH. Then each block after a marker is checked:
#   <!-- file: NAME -->        the block is the file NAME, byte for byte;
#   <!-- file: NAME od -->     the block is `od -A x -t x1z -v NAME`;
#   <!-- deciphers: NAME to PLAIN -->  the block, saved as NAME beside the
#       key pairs, deciphers with status 0 into PLAIN's bytes and its
#       signature verifies (for a message whose session key is new each run).
#
# Environment (set by CTest): SOURCE_DIR, ZARN_EXE, MORVET_EXE.
set -euo pipefail
page="$SOURCE_DIR/docs/formats.md"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/run" "$work/blocks"

# blocks/N.marker holds the marker's words, blocks/N the block's lines.
awk -v dir="$work/blocks" '
  match($0, /^<!-- (commands|file: [^ ]+( od)?|deciphers: [^ ]+ to [^ ]+) -->$/) {
    n++; marker = substr($0, 6, length($0) - 9)
    print marker > (dir "/" n ".marker"); want = 1; next
  }
  want && /^```/ { want = 0; inside = 1; printf "" > (dir "/" n); next }
  inside && /^```$/ { inside = 0; next }
  inside { print > (dir "/" n) }
' "$page"

count=$(find "$work/blocks" -name '*.marker' | wc -l)
[ "$count" -ge 5 ] || { echo "docs/formats.md: only $count marked blocks" >&2; exit 1; }

unset PIN SENDER NO_PIN_MARKER
export PATH="$(dirname "$ZARN_EXE"):$(dirname "$MORVET_EXE"):$PATH"
commands=$(grep -lx commands "$work/blocks/"*.marker | head -n 1)
[ -n "$commands" ] || { echo "docs/formats.md: no commands block" >&2; exit 1; }
if ! (cd "$work/run" && bash -eo pipefail "${commands%.marker}") </dev/null >"$work/commands.log" 2>&1; then
  echo "the commands of docs/formats.md failed:" >&2
  tr -d '\r' <"$work/commands.log" >&2
  exit 1
fi

failed=0
for i in $(seq 1 "$count"); do
  read -r kind name extra target <"$work/blocks/$i.marker"
  block="$work/blocks/$i"
  case "$kind" in
    file:)
      if [ "$extra" = od ]; then
        (cd "$work/run" && od -A x -t x1z -v "$name") >"$work/actual"
      else
        cp "$work/run/$name" "$work/actual"
      fi
      if ! cmp -s "$block" "$work/actual"; then
        echo "docs/formats.md: the example $name $extra differs from what the programs made:" >&2
        diff "$block" "$work/actual" >&2 || true
        failed=1
      fi
      ;;
    deciphers:)
      mkdir "$work/decipher"
      cp "$work/run/"*.LUV "$work/run/"*.LUC "$work/decipher/"
      cp "$block" "$work/decipher/$name"
      status=0
      (cd "$work/decipher" && PIN=7316 Zarn "$name") </dev/null >"$work/decipher.log" 2>&1 || status=$?
      zad="$work/decipher/${name%.*}.ZAD"
      if [ "$status" -ne 0 ] || ! grep -qa "Signature  Verified" "$work/decipher.log" ||
         ! cmp -s "$zad" "$work/run/$target"; then
        echo "docs/formats.md: the example $name does not decipher into $target (status $status):" >&2
        tr -d '\r' <"$work/decipher.log" >&2
        failed=1
      fi
      ;;
  esac
done
[ "$failed" -eq 0 ] && echo "docs/formats.md: $count marked blocks as the programs make them"
exit "$failed"
