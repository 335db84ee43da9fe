// libs: kv_engine_base crypto
// Writing 1 MiB to the engine's streams in 1-byte and 4 KiB pieces: the
// memory stream's growth and the temporary stream in memory, and the file
// stream for comparison. Then the cost of enciphering spills: a 16 MiB value
// written and read back through the temporary stream (spilled, enciphered)
// beside a plain nameless file, and the spill cipher alone beside OpenSSL's
// AES-128-CTR.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <memory>
#include <vector>

#include "engine/base/crypto/ZYRSpillCipher.h"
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

// 16 MiB in pieces of range(0) bytes, written, then read back whole.
template <class MakeStream>
void SpillAndReadBack(benchmark::State& state, MakeStream make) {
  constexpr int64_t spill = 16 << 20;
  const int64_t piece = state.range(0);
  std::vector<uint8_t> data(static_cast<size_t>(piece), 0x5A);
  for (auto _ : state) {
    auto stream = make();
    for (int64_t written = 0; written < spill; written += piece) stream->Write(data.data(), piece);
    stream->Seek(0, os::soBeginning);
    for (int64_t read = 0; read < spill; read += piece) stream->Read(data.data(), piece);
    benchmark::DoNotOptimize(data.data());
  }
  state.SetBytesProcessed(state.iterations() * spill * 2);
}

// The temporary stream as BLOBs use it: 1 MiB in memory, then the enciphered file.
void BM_TemporaryStreamSpill(benchmark::State& state) {
  SpillAndReadBack(state, [] { return std::make_unique<TZYRTemporaryStream>(); });
}

// The file it spills to, and the plain nameless file spills went to before
// they were enciphered: the difference is the cipher's cost.
void BM_SpillFileStream(benchmark::State& state) {
  SpillAndReadBack(state, [] { return std::make_unique<TZYRSpillFileStream>(); });
}

void BM_PlainTemporaryFile(benchmark::State& state) {
  SpillAndReadBack(state, [] { return TZYRFileStream::CreateTemporary(); });
}

BENCHMARK(BM_TemporaryStreamSpill)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpillFileStream)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainTemporaryFile)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond);

void BM_SpillCipher(benchmark::State& state) {
  TZYRSpillCipher cipher;
  std::vector<uint8_t> data(static_cast<size_t>(state.range(0)), 0x5A);
  int64_t offset = 0;
  for (auto _ : state) {
    cipher.Apply(offset, data.data(), data.size());
    offset += state.range(0);
    benchmark::DoNotOptimize(data.data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_OpenSslAes128Ctr(benchmark::State& state) {
  const uint8_t key[16] = {1, 2, 3}, iv[16] = {4, 5, 6};
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(ctx, EVP_aes_128_ctr(), nullptr, key, iv);
  std::vector<uint8_t> data(static_cast<size_t>(state.range(0)), 0x5A);
  int out = 0;
  for (auto _ : state) {
    EVP_EncryptUpdate(ctx, data.data(), &out, data.data(), int(data.size()));
    benchmark::DoNotOptimize(data.data());
  }
  EVP_CIPHER_CTX_free(ctx);
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_SpillCipher)->Arg(4096)->Arg(65536);
BENCHMARK(BM_OpenSslAes128Ctr)->Arg(4096)->Arg(65536);

}  // namespace
}  // namespace kv::engine
