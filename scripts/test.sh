#!/usr/bin/env bash
# Builds everything and runs every test. With SANITIZE=1 the build uses
# AddressSanitizer and UndefinedBehaviorSanitizer, in its own build folder.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
if [ "${SANITIZE:-0}" = 1 ]; then
  dir="$here/build-asan"
  cmake -S "$here" -B "$dir" -DCMAKE_BUILD_TYPE=Debug -DZARN_SANITIZE=ON -DZARN_TESTS=ON -DZARN_BENCH=OFF >/dev/null
else
  dir="$here/build"
  cmake -S "$here" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DZARN_TESTS=ON >/dev/null
fi
cmake --build "$dir" -j"$(nproc)"
cd "$dir" && ctest --output-on-failure -j"$(nproc)"
