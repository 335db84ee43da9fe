#!/usr/bin/env bash
# Installs what the project needs, builds everything (the benchmarks included,
# so CI sees that they compile) with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test. bench/run builds the
# benchmarks in Release for real figures. KV_JOBS=<n> sets the parallel jobs
# of the build and the tests (default: every core).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/deps.sh"

jobs=${KV_JOBS:-$(nproc)}
# clang compiles the sanitizer build in about half GCC's time; the program
# itself (scripts/start.sh) is built with the default compiler.
cmake -S "$top" -B "$top/build/test" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKV_SANITIZE=ON -DKV_BENCH=ON -DKV_UNITY=ON \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
cmake --build "$top/build/test" -j "$jobs"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1
export LSAN_OPTIONS=suppressions=$top/tools/lsan.supp
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Scratch files of the tests go to memory where there is a tmpfs with room
# (4 GiB; a container's is often 64 MiB): the crash tests sync at every
# commit, and waiting for the disk was most of their time.
shm_free=$(df -Pk /dev/shm 2>/dev/null | awk 'NR == 2 { print $4 }')
if [ -z "${TMPDIR:-}" ] && [ -w /dev/shm ] && [ "${shm_free:-0}" -ge 4194304 ]; then
  TMPDIR=$(mktemp -d /dev/shm/kvtest.XXXXXX)
  # Open to every user as /tmp is: some tests run a part as an ordinary user.
  chmod 1777 "$TMPDIR"
  export TMPDIR
  trap 'rm -rf "$TMPDIR"' EXIT
fi
ctest --test-dir "$top/build/test" -j "$jobs" --output-on-failure --timeout 900
