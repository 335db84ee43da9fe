#!/usr/bin/env bash
# Installs what the project needs, builds it in Release and starts the organizer.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/deps.sh"
cmake -S "$top" -B "$top/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKV_TESTS=OFF
cmake --build "$top/build/release" -j "$(nproc)"
if [ -x "$top/build/release/organizer/Kelvorin" ]; then
  exec "$top/build/release/organizer/Kelvorin"
fi
echo "Built everything; the organizer program is not part of this build yet."
