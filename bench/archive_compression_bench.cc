// libs: kv_archive
// Compressing and decompressing one block of each archive compression level,
// on text and on binary data: bytes per second and the ratio reached
// (counter "ratio" = compressed / uncompressed).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "archive/KBXCompression.h"

namespace {

using namespace kv::archive;

// Strings words together by a generator with a fixed seed, so each run compresses the same bytes
// and results can be compared.
std::vector<uint8_t> TextBlock(size_t n) {
  static const std::string words[] = {"node ", "tree ", "archive ", "folder ", "picture ",
                                      "sheet\n", "document ", "the ", "of ", "2026 "};
  std::vector<uint8_t> v;
  uint32_t x = 11;
  while (v.size() < n) {
    x = x * 1103515245u + 12345u;
    // Takes the upper bits, as the low bits of such a generator repeat quickly. The first step
    // gives 54149, and 54149 % 10 = 9 picks "2026 ".
    const std::string& w = words[(x >> 16) % 10];
    v.insert(v.end(), w.begin(), w.end());
  }
  // The last word may overshoot n, so it is cut.
  v.resize(n);
  return v;
}

// Binary: a table of little-endian records with small counters and noise.
std::vector<uint8_t> BinaryBlock(size_t n) {
  std::vector<uint8_t> v(n);
  uint32_t x = 3;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1664525u + 1013904223u;
    // In each 16-byte record, four bytes repeat the low byte of the record number, four are zero
    // and eight are noise from 0 to 31. Record 5 starts at byte 80 with 5, 5, 5, 5.
    v[i] = (i % 16 < 4) ? uint8_t(i / 16) : (i % 16 < 8) ? 0 : uint8_t(x >> 27);
  }
  return v;
}

// Builds a block on first use and keeps it, sized to the level's own block size. The array bounds
// limit kind to 0 and 1 and level to 0 through 9, which is what Levels passes.
const std::vector<uint8_t>& Input(int kind, int level) {
  static std::vector<uint8_t> cache[2][10];
  auto& v = cache[kind][level];
  if (v.empty()) {
    size_t n = size_t(GetCompressionBlockSize(uint8_t(level)));
    v = kind == 0 ? TextBlock(n) : BinaryBlock(n);
  }
  return v;
}

void BM_Compress(benchmark::State& state) {
  const int level = int(state.range(0)), kind = int(state.range(1));
  const auto& in = Input(kind, level);
  std::vector<uint8_t> out;
  TKBXBlockHeader header;
  for (auto _ : state) {
    if (!KBXCompressBuffer(in.data(), int32_t(in.size()), out, uint8_t(level), header))
      state.SkipWithError("compression failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
  // Read after the loop, so it reflects the header of the last compression.
  state.counters["ratio"] = double(header.CompressedSize) / double(in.size());
  state.SetLabel(kind == 0 ? "text" : "binary");
}

void BM_Decompress(benchmark::State& state) {
  const int level = int(state.range(0)), kind = int(state.range(1));
  const auto& in = Input(kind, level);
  std::vector<uint8_t> packed, out;
  TKBXBlockHeader header;
  // Packed once outside the timed loop, so only decompression is measured.
  KBXCompressBuffer(in.data(), int32_t(in.size()), packed, uint8_t(level), header);
  for (auto _ : state) {
    int32_t size = int32_t(in.size());
    if (!KBXDecompressBuffer(packed.data(), int32_t(packed.size()), out, uint8_t(level), size))
      state.SkipWithError("decompression failed");
    benchmark::DoNotOptimize(out.data());
  }
  // Counts uncompressed bytes, as BM_Compress does, which keeps the two rates comparable.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
  state.SetLabel(kind == 0 ? "text" : "binary");
}

void Levels(benchmark::internal::Benchmark* b) {
  // Registers 20 pairs; their order must match range(0) as level and range(1) as kind.
  for (int level = 0; level <= 9; ++level)
    for (int kind = 0; kind < 2; ++kind) b->Args({level, kind});
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Compress)->Apply(Levels);
BENCHMARK(BM_Decompress)->Apply(Levels);

}  // namespace
