#!/usr/bin/env bash
# Prints the CRC-32 of a 100-byte buffer (bytes 0..99) enciphered under the
# password "Kelvorin" for each engine algorithm (rows 1..12) and mode
# (columns 0..3): the table ZYRCrypto.StoredBytesArePinned holds. Run it only
# after the oracle tests pass; a change of these values means databases
# written before can no longer be read.
# Usage: tools/crypto_pinned_vectors.sh [build dir, default build/release]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build/release}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat > "$work/pin.cc" <<'CC'
#include <zlib.h>
#include <cstdio>
#include <vector>
#include "engine/base/crypto/ZYRCrypto.h"
using namespace kv::engine;
int main() {
  for (int a = 1; a <= 12; ++a) {
    std::printf("      {");
    for (int m = 0; m < 4; ++m) {
      TZYRCryptoInfo info;
      info.CryptoAlgorithm = uint8_t(a);
      info.CryptoMode = uint8_t(m);
      info.Password = "Kelvorin";
      std::vector<uint8_t> b(100);
      for (int i = 0; i < 100; ++i) b[i] = uint8_t(i);
      EncryptBuffer(info, b.data(), 100);
      std::printf("0x%08lXu%s", crc32(0, b.data(), 100), m < 3 ? ", " : "");
    }
    std::printf("},\n");
  }
}
CC
g++ -std=c++20 -I"$top" "$work/pin.cc" "$build/engine/base/libkv_engine_base.a" \
    "$build/platform/os/libkv_platform_os.a" "$build/common/libkv_common.a" -lz -o "$work/pin"
"$work/pin"
