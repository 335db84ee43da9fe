// libs: kv_engine_base
// Sequential and random reads of a 10 MiB BLOB value through the compressed
// BLOB stream, per algorithm (default block size of mode 1: 512 KiB), and
// writing it in the 100 KiB chunks of a whole-stream copy.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "engine/base/streams/ZYRCompressedBLOBStream.h"
#include "engine/base/compression/ZYRCompression.h"
#include "engine/base/streams/ZYRMemoryStream.h"

namespace {

using namespace kv::engine;

// StoredValue compresses one generated value per algorithm into a memory stream and keeps it, with
// its settings, for the rest of the run. The read benchmarks open streams over that shared copy,
// so they must leave it unchanged. The write benchmark decodes it once to get its input, then
// compresses that input into a new memory stream in each iteration.
constexpr int64_t kValueSize = 10 << 20;

struct Value {
  TZYRMemoryStream base;
  TZYRCompressedStreamSettings settings;
};

// A stored value of semi-structured text, built once per algorithm.
Value& StoredValue(uint8_t algorithm) {
  // The algorithm number is the index, so it must stay below 4; an algorithm with a higher number
  // needs a larger array.
  static std::unique_ptr<Value> values[4];
  if (!values[algorithm]) {
    values[algorithm] = std::make_unique<Value>();
    Value& v = *values[algorithm];
    TZYRCompressedStreamSettings s;
    s.CompressionAlgorithm = algorithm;
    s.CompressionMode = algorithm == caNone ? 0 : 1;
    std::mt19937 rng(3);
    std::vector<uint8_t> data(kValueSize);
    // About one byte in five is a random letter and the rest follow the ten-character pattern by
    // position, so i = 12 gives 'd' unless it is replaced. The fixed seed gives every algorithm
    // the same data.
    for (int64_t i = 0; i < kValueSize; i++) data[i] = static_cast<uint8_t>(rng() % 5 == 0 ? 'a' + rng() % 26 : "node;tree\n"[i % 10]);
    TZYRCompressedBLOBStream stream(v.base, true, s);
    stream.Write(data.data(), kValueSize);
    // Readers open the value with the settings the stream reports after the write, not with the
    // requested ones in s.
    v.settings = stream.Settings();
  }
  return *values[algorithm];
}

void BM_SequentialRead(benchmark::State& state) {
  Value& v = StoredValue(static_cast<uint8_t>(state.range(0)));
  const int64_t chunk = state.range(1);
  std::vector<uint8_t> buf(chunk);
  for (auto _ : state) {
    // A new stream per iteration starts again at the beginning, which puts the cost of opening it
    // in the measured time.
    TZYRCompressedBLOBStream stream(v.base, false, v.settings);
    while (stream.Read(buf.data(), chunk) > 0) benchmark::DoNotOptimize(buf.data());
  }
  state.SetBytesProcessed(state.iterations() * kValueSize);
  state.SetLabel(CompressionAlgorithmToName(static_cast<uint8_t>(state.range(0))));
}

void BM_RandomRead(benchmark::State& state) {
  Value& v = StoredValue(static_cast<uint8_t>(state.range(0)));
  const int64_t chunk = state.range(1);
  std::vector<uint8_t> buf(chunk);
  // One stream serves all iterations, so anything it keeps from one read is still there for the
  // next.
  TZYRCompressedBLOBStream stream(v.base, false, v.settings);
  std::mt19937_64 rng(5);
  for (auto _ : state) {
    // The offset stays below kValueSize - chunk so that a full chunk always follows it: with 4,096
    // bytes the highest offset is 10,481,663. The chunk must be smaller than the value, or the
    // modulus would be zero or negative.
    stream.Seek(rng() % (kValueSize - chunk), kv::os::soBeginning);
    benchmark::DoNotOptimize(stream.Read(buf.data(), chunk));
  }
  state.SetBytesProcessed(state.iterations() * chunk);
  state.SetLabel(CompressionAlgorithmToName(static_cast<uint8_t>(state.range(0))));
}

void BM_ChunkedWrite(benchmark::State& state) {
  const auto algorithm = static_cast<uint8_t>(state.range(0));
  const int64_t chunk = state.range(1);
  std::vector<uint8_t> data(kValueSize);
  StoredValue(algorithm);
  {
    TZYRCompressedBLOBStream stored(StoredValue(algorithm).base, false, StoredValue(algorithm).settings);
    stored.Read(data.data(), kValueSize);
  }
  for (auto _ : state) {
    TZYRMemoryStream base;
    TZYRCompressedStreamSettings s;
    s.CompressionAlgorithm = algorithm;
    s.CompressionMode = algorithm == caNone ? 0 : 1;
    TZYRCompressedBLOBStream stream(base, true, s);
    // The last write is shorter: 102 chunks of 102,400 bytes leave 40,960 for the final one.
    for (int64_t done = 0; done < kValueSize; done += chunk) stream.Write(data.data() + done, std::min(chunk, kValueSize - done));
  }
  state.SetBytesProcessed(state.iterations() * kValueSize);
  state.SetLabel(CompressionAlgorithmToName(algorithm));
}

void Algorithms(benchmark::internal::Benchmark* b) {
  for (int algorithm = caNone; algorithm <= caPPM; algorithm++) b->Args({algorithm, 4096});
  b->ArgNames({"alg", "chunk"})->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_SequentialRead)->Apply(Algorithms);
BENCHMARK(BM_RandomRead)->Apply(Algorithms);
BENCHMARK(BM_ChunkedWrite)->Apply([](benchmark::internal::Benchmark* b) {
  for (int algorithm = caNone; algorithm <= caPPM; algorithm++) b->Args({algorithm, 102400});
  b->ArgNames({"alg", "chunk"})->Unit(benchmark::kMillisecond);
});

}  // namespace
