// libs: kv_engine_base
// Writing 1 MiB to the engine's streams in 1-byte and 4 KiB pieces: the
// memory stream's growth and the temporary stream in memory, and the file
// stream for comparison.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "engine/base/streams/ZYRFileStream.h"
#include "engine/base/streams/ZYRMemoryStream.h"
#include "engine/base/streams/ZYRTemporaryStream.h"

namespace kv::engine {
namespace {

constexpr int64_t Total = 1 << 20;

template <class MakeStream>
void WritePieces(benchmark::State& state, MakeStream make) {
  const int64_t piece = state.range(0);
  std::vector<uint8_t> data(static_cast<size_t>(piece), 0x5A);
  for (auto _ : state) {
    auto stream = make();
    for (int64_t written = 0; written < Total; written += piece) stream->Write(data.data(), piece);
    benchmark::DoNotOptimize(stream->Size());
  }
  state.SetBytesProcessed(state.iterations() * Total);
}

void BM_MemoryStreamWrite(benchmark::State& state) {
  WritePieces(state, [] { return std::make_unique<TZYRMemoryStream>(); });
}

void BM_TemporaryStreamWrite(benchmark::State& state) {
  WritePieces(state, [] { return std::make_unique<TZYRTemporaryStream>(); });
}

void BM_FileStreamWrite(benchmark::State& state) { WritePieces(state, [] { return TZYRFileStream::CreateTemporary(); }); }

BENCHMARK(BM_MemoryStreamWrite)->Arg(1)->Arg(4096);
BENCHMARK(BM_TemporaryStreamWrite)->Arg(1)->Arg(4096);
BENCHMARK(BM_FileStreamWrite)->Arg(4096);

}  // namespace
}  // namespace kv::engine
