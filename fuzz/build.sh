#!/bin/bash
# Builds the libFuzzer targets (fuzz/*.cc) with ASan and UBSan. Not part of the
# CMake build or of CI.
#   bash fuzz/build.sh [target...]  -> fuzz/out/<target> (all targets by default)
#   fuzz/out/ppmd_decode -max_total_time=180 -rss_limit_mb=2048
# Targets link the engine's and the archive's sources, except those of a
# visual component's readers (the kits below: picture_*, sheet_grid_*,
# wordprocessor_*), which link that component's sources and its libraries. A
# target whose first line reads "// with: <pkg-config module|source folder>..."
# is also built with those modules and the folders' *.cc files.
set -euo pipefail
cd "$(dirname "$0")/.."
out=fuzz/out
mkdir -p "$out/obj"
flags=(-std=c++20 -O1 -g -I. -fsanitize=address,undefined -fno-sanitize-recover=undefined
       -fno-omit-frame-pointer -fconstexpr-steps=100000000)
shopt -s nullglob  # a source folder without subfolders adds nothing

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

compile_all objs -- common/*.cc common/crypto/*.cc platform/os/*.cc engine/base/*/*.cc \
  engine/storage/*.cc engine/storage/*/*.cc engine/sql/*/*.cc engine/sql/*/*/*.cc archive/*.cc
rm -f "$out/libfound.a"
ar rcs "$out/libfound.a" "${objs[@]}"

targets=("$@")
(( ${#targets[@]} )) || targets=($(ls fuzz/*.cc | xargs -n1 basename | sed 's/\.cc$//'))

# Kits of the visual components: prefix, pkg-config modules, source folders.
declare -A kit_modules=(
  [picture_]="Qt6Gui libopenjp2"
  [sheet_grid_]="Qt6Core libzip freexl libgsf-1"
  [wordprocessor_]="Qt6Gui"
)
declare -A kit_dirs=(
  [picture_]="platform/ui/pictures/imaging"
  [sheet_grid_]="platform/ui/sheetgrid/codec platform/ui/sheetgrid/import"
  [wordprocessor_]="platform/ui/wordprocessor/codec"
)

for n in "${targets[@]}"; do
  t=fuzz/$n.cc
  linked=("$out/libfound.a" -lz -lbz2)
  for prefix in "${!kit_modules[@]}"; do
    [[ $n == "$prefix"* ]] || continue
    read -r -a kflags <<< "$(pkg-config --cflags ${kit_modules[$prefix]}) -fPIC"
    read -r -a klibs <<< "$(pkg-config --libs ${kit_modules[$prefix]})"
    srcs=()
    for d in ${kit_dirs[$prefix]}; do srcs+=("$d"/*.cc); done
    compile_all kobjs "${kflags[@]}" -- "${srcs[@]}"
    linked=("${kflags[@]}" "${kobjs[@]}" "${klibs[@]}")
  done
  first=$(head -1 "$t")
  if [[ $first == "// with: "* ]]; then
    mods=() dirs=()
    for w in ${first#// with: }; do
      if [[ $w == */* ]]; then dirs+=("$w"); else mods+=("$w"); fi
    done
    cflags=(-fPIC) libs=()
    if (( ${#mods[@]} )); then
      read -r -a cflags <<< "$(pkg-config --cflags "${mods[@]}") -fPIC"
      read -r -a libs <<< "$(pkg-config --libs "${mods[@]}")"
    fi
    srcs=()
    for d in "${dirs[@]}"; do srcs+=("$d"/*.cc); done
    compile_all wobjs "${cflags[@]}" -- "${srcs[@]}"
    linked=("${cflags[@]}" "${wobjs[@]}" "${libs[@]}" "${linked[@]}")
  fi
  clang++ "${flags[@]}" -fsanitize=fuzzer "$t" "${linked[@]}" -o "$out/$n"
done
echo "built: ${targets[*]}"
