#!/bin/bash
# Builds the libFuzzer targets (fuzz/*.cc) against the engine foundations',
# the storage engine's and the archive store's sources with ASan and UBSan. Not part of the CMake build or of CI.
#   bash fuzz/build.sh [target...]  -> fuzz/out/<target> (all targets by default)
#   fuzz/out/ppmd_decode -max_total_time=180 -rss_limit_mb=2048
set -euo pipefail
cd "$(dirname "$0")/.."
out=fuzz/out
mkdir -p "$out/obj"
flags=(-std=c++20 -O1 -g -I. -fsanitize=address,undefined -fno-sanitize-recover=undefined
       -fno-omit-frame-pointer -fconstexpr-steps=100000000)
srcs=(common/*.cc common/crypto/*.cc platform/os/*.cc engine/base/*/*.cc engine/storage/*.cc engine/storage/*/*.cc archive/*.cc)
objs=()
for s in "${srcs[@]}"; do
  o="$out/obj/$(echo "$s" | tr / _).o"
  if [[ ! -f $o || $s -nt $o ]]; then
    extra=()
    [[ $s == common/PpmdModel.cc ]] && extra=(-fno-strict-aliasing)
    clang++ "${flags[@]}" -fsanitize=fuzzer-no-link "${extra[@]}" -c "$s" -o "$o" &
    while (( $(jobs -r | wc -l) >= ${JOBS:-3} )); do wait -n; done
  fi
  objs+=("$o")
done
wait
rm -f "$out/libfound.a"
ar rcs "$out/libfound.a" "${objs[@]}"
targets=("$@")
(( ${#targets[@]} )) || targets=($(ls fuzz/*.cc | xargs -n1 basename | sed 's/\.cc$//'))
for n in "${targets[@]}"; do
  t=fuzz/$n.cc
  clang++ "${flags[@]}" -fsanitize=fuzzer "$t" "$out/libfound.a" -lz -lbz2 -o "$out/$n"
done
echo "built: ${targets[*]}"
