#!/bin/bash
# Builds the libFuzzer targets (fuzz/*.cc) against the engine foundations'
# and the archive store's sources with ASan and UBSan; the sheet_grid_* targets
# against the sheet grid's readers, Qt Core, libzip and libfreexl. Not part of the CMake build or of CI.
#   bash fuzz/build.sh [target...]  -> fuzz/out/<target> (all targets by default)
#   fuzz/out/ppmd_decode -max_total_time=180 -rss_limit_mb=2048
set -euo pipefail
cd "$(dirname "$0")/.."
out=fuzz/out
mkdir -p "$out/obj"
flags=(-std=c++20 -O1 -g -I. -fsanitize=address,undefined -fno-sanitize-recover=undefined
       -fno-omit-frame-pointer -fconstexpr-steps=100000000)
# compile_all OUT_VAR EXTRA_FLAGS... -- SOURCES...: object files of the
# sources (rebuilt when older than their source), in the named array.
compile_all() {
  local -n result=$1; shift
  local extra_flags=()
  while [[ $1 != -- ]]; do extra_flags+=("$1"); shift; done; shift
  result=()
  for s in "$@"; do
    o="$out/obj/$(echo "$s" | tr / _).o"
    if [[ ! -f $o || $s -nt $o ]]; then
      extra=("${extra_flags[@]}")
      [[ $s == common/PpmdModel.cc ]] && extra+=(-fno-strict-aliasing)
      clang++ "${flags[@]}" -fsanitize=fuzzer-no-link "${extra[@]}" -c "$s" -o "$o" &
      while (( $(jobs -r | wc -l) >= ${JOBS:-3} )); do wait -n; done
    fi
    result+=("$o")
  done
  wait
}
compile_all objs -- common/*.cc common/crypto/*.cc platform/os/*.cc engine/base/*.cc archive/*.cc
rm -f "$out/libfound.a"
ar rcs "$out/libfound.a" "${objs[@]}"
# The sheet grid's readers: position-independent, as Qt requires.
sheet_flags=($(pkg-config --cflags Qt6Core libzip freexl) -fPIC)
sheet_libs=($(pkg-config --libs Qt6Core libzip freexl))
compile_all sheet_objs "${sheet_flags[@]}" -- platform/ui/sheetgrid/codec/*.cc platform/ui/sheetgrid/import/*.cc
rm -f "$out/libsheet.a"
ar rcs "$out/libsheet.a" "${sheet_objs[@]}"
targets=("$@")
(( ${#targets[@]} )) || targets=($(ls fuzz/*.cc | xargs -n1 basename | sed 's/\.cc$//'))
for n in "${targets[@]}"; do
  t=fuzz/$n.cc
  if [[ $n == sheet_grid_* ]]; then
    clang++ "${flags[@]}" "${sheet_flags[@]}" -fsanitize=fuzzer "$t" "$out/libsheet.a" "${sheet_libs[@]}" -o "$out/$n"
  else
    clang++ "${flags[@]}" -fsanitize=fuzzer "$t" "$out/libfound.a" -lz -lbz2 -o "$out/$n"
  fi
done
echo "built: ${targets[*]}"
