#!/usr/bin/env bash
# Builds the programs and runs the demonstration: until the flows exist it
# shows Zarn's usage screen.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cmake -S "$here" -B "$here/build" -DCMAKE_BUILD_TYPE=Release -DZARN_TESTS=OFF -DZARN_BENCH=OFF >/dev/null
cmake --build "$here/build" -j"$(nproc)" --target Zarn >/dev/null
"$here/build/Zarn" || true
