#!/bin/bash
# Builds the libFuzzer targets (fuzz/*.cc) against the engine foundations'
# and the archive store's sources with ASan and UBSan; targets named
# wordprocessor_* link the word processor's codec and Qt instead. Not part of
# the CMake build or of CI.
#   bash fuzz/build.sh [target...]  -> fuzz/out/<target> (all targets by default)
#   fuzz/out/ppmd_decode -max_total_time=180 -rss_limit_mb=2048
set -euo pipefail
cd "$(dirname "$0")/.."
out=fuzz/out
mkdir -p "$out/obj"
flags=(-std=c++20 -O1 -g -I. -fsanitize=address,undefined -fno-sanitize-recover=undefined
       -fno-omit-frame-pointer -fconstexpr-steps=100000000)
srcs=(common/*.cc common/crypto/*.cc platform/os/*.cc engine/base/*.cc archive/*.cc)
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
# The word processor's codec needs Qt (position-independent code, as Qt wants).
qtflags=($(pkg-config --cflags Qt6Gui) -fPIC)
wpobjs=()
for s in platform/ui/wordprocessor/codec/*.cc; do
  o="$out/obj/$(echo "$s" | tr / _).o"
  if [[ ! -f $o || $s -nt $o ]]; then
    clang++ "${flags[@]}" "${qtflags[@]}" -fsanitize=fuzzer-no-link -c "$s" -o "$o" &
    while (( $(jobs -r | wc -l) >= ${JOBS:-3} )); do wait -n; done
  fi
  wpobjs+=("$o")
done
wait
rm -f "$out/libwp.a"
ar rcs "$out/libwp.a" "${wpobjs[@]}"
targets=("$@")
(( ${#targets[@]} )) || targets=($(ls fuzz/*.cc | xargs -n1 basename | sed 's/\.cc$//'))
for n in "${targets[@]}"; do
  t=fuzz/$n.cc
  if [[ $n == wordprocessor_* ]]; then
    clang++ "${flags[@]}" "${qtflags[@]}" -fsanitize=fuzzer "$t" "$out/libwp.a" \
      $(pkg-config --libs Qt6Gui) -o "$out/$n"
  else
    clang++ "${flags[@]}" -fsanitize=fuzzer "$t" "$out/libfound.a" -lz -lbz2 -o "$out/$n"
  fi
done
echo "built: ${targets[*]}"
