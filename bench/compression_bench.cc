// libs: kv_engine_base
// Buffer compression and decompression per algorithm and mode, on text and on
// binary data, in blocks of 1 MiB as BLOB blocks and backups use them. Prints
// the throughput of the uncompressed bytes and the ratio (compressed / input).
// KV_BENCH_TEXT=<file> replaces the generated text, so that PPM can be set
// beside other PPMd coders on the same text.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "engine/base/compression/ZYRCompression.h"

namespace {

using namespace kv::engine;

constexpr size_t kBlock = 1 << 20;

const std::vector<uint8_t>& TextData() {
  static const std::vector<uint8_t> data = [] {
    std::vector<uint8_t> out;
    if (const char* path = std::getenv("KV_BENCH_TEXT")) {
      std::ifstream f(path, std::ios::binary);
      out.assign(std::istreambuf_iterator<char>(f), {});
      if (out.size() > kBlock) out.resize(kBlock);
      if (!out.empty()) return out;
    }
    // Words of a Zipf-like vocabulary with punctuation and line breaks.
    std::mt19937 rng(11);
    std::vector<std::string> words;
    for (int i = 0; i < 4000; i++) {
      std::string w;
      for (int k = 0, n = 2 + rng() % 8; k < n; k++) w += "etaoinshrdlcumwfgypbvkjxqz"[std::min<unsigned>(rng() % 26, rng() % 26)];
      words.push_back(w);
    }
    while (out.size() < kBlock) {
      const std::string& w = words[std::min<unsigned>(rng() % 4000, rng() % 4000)];
      out.insert(out.end(), w.begin(), w.end());
      out.push_back(rng() % 15 == 0 ? '\n' : rng() % 9 == 0 ? ',' : ' ');
    }
    out.resize(kBlock);
    return out;
  }();
  return data;
}

// Records of a table: counters, small integers, doubles and short codes.
const std::vector<uint8_t>& BinaryData() {
  static const std::vector<uint8_t> data = [] {
    std::vector<uint8_t> out;
    std::mt19937 rng(12);
    for (uint32_t id = 1; out.size() < kBlock; id++) {
      const double price = (rng() % 100000) / 100.0;
      const uint16_t qty = static_cast<uint16_t>(rng() % 50);
      const char code[4] = {char('A' + rng() % 6), char('0' + rng() % 10), char('0' + id % 10), 0};
      const auto* p = reinterpret_cast<const uint8_t*>(&id);
      out.insert(out.end(), p, p + 4);
      p = reinterpret_cast<const uint8_t*>(&price);
      out.insert(out.end(), p, p + 8);
      p = reinterpret_cast<const uint8_t*>(&qty);
      out.insert(out.end(), p, p + 2);
      out.insert(out.end(), code, code + 4);
    }
    out.resize(kBlock);
    return out;
  }();
  return data;
}

const std::vector<uint8_t>& Data(int64_t kind) { return kind == 0 ? TextData() : BinaryData(); }

void BM_Compress(benchmark::State& state) {
  const auto algorithm = static_cast<uint8_t>(state.range(0));
  const auto mode = static_cast<uint8_t>(state.range(1));
  const std::vector<uint8_t>& in = Data(state.range(2));
  std::vector<uint8_t> out;
  for (auto _ : state) {
    if (!CompressBuffer(algorithm, mode, in.data(), in.size(), out)) state.SkipWithError("compression failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * in.size());
  state.counters["ratio"] = static_cast<double>(out.size()) / in.size();
  state.SetLabel(CompressionAlgorithmToName(algorithm) + (state.range(2) == 0 ? " text" : " binary"));
}

void BM_Decompress(benchmark::State& state) {
  const auto algorithm = static_cast<uint8_t>(state.range(0));
  const auto mode = static_cast<uint8_t>(state.range(1));
  const std::vector<uint8_t>& in = Data(state.range(2));
  std::vector<uint8_t> packed, out;
  if (!CompressBuffer(algorithm, mode, in.data(), in.size(), packed)) {
    state.SkipWithError("compression failed");
    return;
  }
  for (auto _ : state) {
    int64_t size = in.size();
    if (!DecompressBuffer(algorithm, packed.data(), packed.size(), size, out)) state.SkipWithError("decompression failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * in.size());
  state.counters["ratio"] = static_cast<double>(packed.size()) / in.size();
  state.SetLabel(CompressionAlgorithmToName(algorithm) + (state.range(2) == 0 ? " text" : " binary"));
}

void Modes(benchmark::internal::Benchmark* b) {
  for (int kind = 0; kind < 2; kind++)
    for (int algorithm = caZLIB; algorithm <= caPPM; algorithm++)
      for (int mode = 1; mode <= 9; mode++) b->Args({algorithm, mode, kind});
  b->ArgNames({"alg", "mode", "binary"})->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Compress)->Apply(Modes);
BENCHMARK(BM_Decompress)->Apply(Modes);

// A long text through PPM in one piece (mode 5: order 7, 30 MiB of model), as
// a large value compressed whole makes it; the bytes must come back.
void BM_PpmLongTextRoundTrip(benchmark::State& state) {
  std::vector<uint8_t> in;
  while (in.size() < (10u << 20)) in.insert(in.end(), TextData().begin(), TextData().end());
  for (size_t i = 0; i < in.size(); i += 4099) in[i] = uint8_t('a' + i % 23);  // no exact repeats
  std::vector<uint8_t> packed, out;
  for (auto _ : state) {
    int64_t size = int64_t(in.size());
    if (!CompressBuffer(caPPM, 5, in.data(), size, packed) ||
        !DecompressBuffer(caPPM, packed.data(), packed.size(), size, out) || out != in) {
      state.SkipWithError("round trip failed");
      return;
    }
  }
  state.SetBytesProcessed(state.iterations() * int64_t(in.size()));
  state.counters["ratio"] = static_cast<double>(packed.size()) / in.size();
}
BENCHMARK(BM_PpmLongTextRoundTrip)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
