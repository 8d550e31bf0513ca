#!/usr/bin/env bash
# `cpack -G DEB` makes the Debian package zarn: its control fields name the
# package, version, section, maintainer and the runtime libraries it needs;
# it holds both programs and both manual pages under /usr; and the programs
# unpacked from it run. Skipped (status 77) without cpack or dpkg-deb.
#
# Environment (set by CTest): BUILD_DIR, ZARN_PROGRAM_LINK.
set -euo pipefail
for tool in cpack dpkg-deb; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed: no package built"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if ! (cd "$BUILD_DIR" && cpack -G DEB -B "$work/out") >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  exit 1
fi
debs=("$work/out"/zarn_*.deb)
[ -f "${debs[0]}" ] || { echo "cpack made no zarn_*.deb:" >&2; cat "$work/cpack.log" >&2; exit 1; }
deb=${debs[0]}

failed=0
expect_field() {  # expect_field FIELD PATTERN
  local value
  value=$(dpkg-deb -f "$deb" "$1")
  # shellcheck disable=SC2053  # the right side is a pattern on purpose
  if [[ "$value" != $2 ]]; then
    echo "control field $1 is '$value', not $2" >&2
    failed=1
  fi
}
expect_field Package zarn
expect_field Version 3.3
expect_field Section utils
expect_field Maintainer "Zarn maintainers <maintainers@localhost>"
# How the programs were linked (ZARN_LINK; the sanitizer build links
# shared): linked "shared" they need the C and C++ runtime libraries;
# "runtime" has the C++ runtime inside them and needs only the C library;
# "static" needs nothing.
case ${ZARN_PROGRAM_LINK:-shared} in
  shared) expect_field Depends "*libc6*"; expect_field Depends "*libstdc++6*" ;;
  runtime) expect_field Depends "*libc6*"
           [[ $(dpkg-deb -f "$deb" Depends) != *libstdc++* ]] ||
             { echo "Depends names libstdc++ though the C++ runtime is linked in" >&2; failed=1; } ;;
  static) [[ -z $(dpkg-deb -f "$deb" Depends) ]] ||
            { echo "Depends is not empty though the programs are linked static" >&2; failed=1; } ;;
esac
expect_field Description "file cipher, signing and LUC key generation*"
if command -v dpkg >/dev/null; then
  expect_field Architecture "$(dpkg --print-architecture)"
fi

dpkg-deb -c "$deb" >"$work/contents"
for file in usr/bin/Zarn usr/bin/Morvet usr/share/man/man1/Zarn.1 usr/share/man/man1/Morvet.1; do
  grep -q " \./$file\$" "$work/contents" || { echo "the package lacks /$file" >&2; failed=1; }
done

# The unpacked programs: a key pair, and a message signed with it that
# verifies.
dpkg-deb -x "$deb" "$work/root"
bin="$work/root/usr/bin"
mkdir "$work/run" && cd "$work/run"
unset PIN SENDER NO_PIN_MARKER
"$bin/Morvet" g packed /h </dev/null >"$work/run.log" 2>&1
printf 'from the package\n' >NOTE.TXT
PIN=7316 "$bin/Zarn" -st NOTE.TXT packed </dev/null >>"$work/run.log" 2>&1
rm NOTE.TXT
PIN=7316 "$bin/Zarn" NOTE </dev/null >>"$work/run.log" 2>&1 || {
  echo "the unpacked Zarn did not verify its own message:" >&2
  tr -d '\r' <"$work/run.log" >&2
  failed=1
}
[ "$(cat NOTE.ZAD 2>/dev/null)" = "from the package" ] || { echo "NOTE.ZAD differs" >&2; failed=1; }
[ "$failed" -eq 0 ] && echo "package $(basename "$deb"): fields, contents and programs as expected"
exit "$failed"
