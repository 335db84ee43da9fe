#!/usr/bin/env bash
# Installs what the project needs, builds it in Release and starts the organizer.
# Kelvorin, Varnoth and kv_xls_reader are built into one folder, bin/, where
# they find each other.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/deps.sh"
cmake -S "$top" -B "$top/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKV_TESTS=OFF -DKV_BENCH=OFF
cmake --build "$top/build/release" -j "$(nproc)" --target Kelvorin Varnoth kv_xls_reader
exec "$top/build/release/bin/Kelvorin" "$@"
