#!/bin/bash
# Builds the libFuzzer targets (fuzz/*.cc) against the sources of the engine
# foundations, the storage engine and the archive store with ASan and UBSan.
# Not part of the CMake build or of CI.
# A target whose first line reads "// with: <pkg-config module|source folder>..." is
# also built with those modules' flags and the folders' *.cc files.
#   bash fuzz/build.sh [target...]  -> fuzz/out/<target> (all targets by default)
#   fuzz/out/ppmd_decode -max_total_time=180 -rss_limit_mb=2048
set -euo pipefail
cd "$(dirname "$0")/.."
out=fuzz/out
mkdir -p "$out/obj"
flags=(-std=c++20 -O1 -g -I. -fsanitize=address,undefined -fno-sanitize-recover=undefined
       -fno-omit-frame-pointer -fconstexpr-steps=100000000)
shopt -s nullglob  # a source folder without subfolders adds nothing
srcs=(common/*.cc common/crypto/*.cc platform/os/*.cc engine/base/*/*.cc
      engine/storage/*.cc engine/storage/*/*.cc archive/*.cc)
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
# The picture readers' targets (picture_*) build against the picture readers'
# sources, Qt's GUI library and OpenJPEG instead.
qtc=($(pkg-config --cflags Qt6Gui libopenjp2) -fPIC)
qtl=($(pkg-config --libs Qt6Gui libopenjp2))
if [[ " ${targets[*]} " == *" picture_"* ]]; then
  pobjs=()
  for s in platform/ui/pictures/imaging/*.cc; do
    o="$out/obj/$(echo "$s" | tr / _).o"
    [[ -f $o && ! $s -nt $o ]] || clang++ "${flags[@]}" "${qtc[@]}" -fsanitize=fuzzer-no-link -c "$s" -o "$o"
    pobjs+=("$o")
  done
  rm -f "$out/libpictures.a"
  ar rcs "$out/libpictures.a" "${pobjs[@]}"
fi
for n in "${targets[@]}"; do
  t=fuzz/$n.cc
  if [[ $n == picture_* ]]; then
    clang++ "${flags[@]}" -fsanitize=fuzzer "$t" "$out/libpictures.a" "${qtc[@]}" "${qtl[@]}" -o "$out/$n"
  else
    with=()
    first=$(head -1 "$t")
    if [[ $first == "// with: "* ]]; then
      mods=() dirs=()
      for w in ${first#// with: }; do
        if [[ $w == */* ]]; then dirs+=("$w"); else mods+=("$w"); fi
      done
      read -r -a cflags <<< "$(pkg-config --cflags "${mods[@]}")"
      read -r -a libs <<< "$(pkg-config --libs "${mods[@]}")"
      for d in "${dirs[@]}"; do
        for s in "$d"/*.cc; do
          o="$out/obj/pic_$(echo "$s" | tr / _).o"
          clang++ "${flags[@]}" -fPIC "${cflags[@]}" -fsanitize=fuzzer-no-link -c "$s" -o "$o"
          with+=("$o")
        done
      done
      with=(-fPIC "${cflags[@]}" "${with[@]}" "${libs[@]}")
    fi
    clang++ "${flags[@]}" -fsanitize=fuzzer "$t" "${with[@]}" "$out/libfound.a" -lz -lbz2 -o "$out/$n"
  fi
done
echo "built: ${targets[*]}"
