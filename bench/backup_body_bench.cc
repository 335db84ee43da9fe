// libs: kv_engine_storage
// Backup and restore of a 64 MiB database-like file through the backup body,
// file to file in blocks of 102,400 bytes, per compression choice with and
// without a cipher (AES-256 in CBC), beside gzip -6 and bzip2 -6 run as
// processes on the same file in the same run. Throughput counts the file's
// bytes; "ratio" is the body's size over the file's.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/base/compression/ZYRCompression.h"
#include "engine/base/crypto/ZYRCrypto.h"
#include "engine/base/streams/ZYRFileStream.h"
#include "engine/storage/backup/ZYRBackupBody.h"

namespace {

using namespace kv::engine;
namespace fs = std::filesystem;

constexpr int64_t kSize = int64_t{64} << 20;
constexpr int32_t kBlock = 102400;

// The temporary folder of the run, removed when the program ends.
struct TWorkFolder {
  std::string Path;
  ~TWorkFolder() {
    std::error_code ec;
    if (!Path.empty()) fs::remove_all(Path, ec);
  }
} gWork;

// A folder holding the 64 MiB file "db": pages of 4 KiB with a header,
// short text records, counters and doubles, and here and there a page of
// noise standing for already compressed BLOBs.
const std::string& Work() {
  if (gWork.Path.empty()) {
    std::string tmpl = (fs::temp_directory_path() / "backupbench.XXXXXX").string();
    std::string dir = ::mkdtemp(tmpl.data());
    std::mt19937 rng(5);
    std::vector<uint8_t> data(kSize);
    const char* words[] = {"Alpha ", "node ", "picture ", "notes ", "2026 ", "Document ", "sheet ", "files "};
    for (int64_t page = 0; page < kSize / 4096; ++page) {
      uint8_t* p = &data[page * 4096];
      if (page % 17 == 5) {
        for (int i = 0; i < 4096; ++i) p[i] = uint8_t(rng());
        continue;
      }
      for (int i = 0; i < 40; ++i) p[i] = uint8_t(page >> (i % 4 * 8));
      for (int at = 40; at < 4096;) {
        const uint32_t id = uint32_t(page * 50 + at);
        const double amount = (rng() % 100000) / 100.0;
        for (int i = 0; i < 4 && at < 4096; ++i) p[at++] = uint8_t(id >> (8 * i));
        for (int i = 0; i < 8 && at < 4096; ++i) p[at++] = reinterpret_cast<const uint8_t*>(&amount)[i];
        for (int w = 0, n = 1 + rng() % 5; w < n; ++w)
          for (const char* c = words[rng() % 8]; *c && at < 4096; ++c) p[at++] = uint8_t(*c);
      }
    }
    TZYRFileStream f(dir + "/db", fmCreate);
    f.Write(data.data(), kSize);
    gWork.Path = dir;
  }
  return gWork.Path;
}

TZYRCryptoInfo Cipher(bool on) {
  TZYRCryptoInfo info;
  if (on) {
    info.CryptoAlgorithm = craRijndael_256;
    info.CryptoMode = acmCBC;
    info.Password = "bench password";
  }
  return info;
}

std::string Label(uint8_t algorithm, uint8_t mode, bool cipher) {
  std::string label = CompressionAlgorithmToName(algorithm);
  if (algorithm != caNone) label.append(1, '-').append(std::to_string(mode));
  if (cipher) label.append(" AES-256");
  return label;
}

// Writes the body of "db" for these settings into the file Name.
void Backup(const std::string& Name, uint8_t algorithm, uint8_t mode, const TZYRCryptoInfo& crypto) {
  TZYRFileStream source(Work() + "/db", fmOpenRead | fmShareDenyWrite);
  TZYRFileStream body(Name, fmCreate);
  WriteStreamCompressedEncrypted(crypto, algorithm, mode, nullptr, nullptr, body, source, kBlock);
}

// Args: algorithm, mode, cipher.
void BM_Backup(benchmark::State& state) {
  const auto algorithm = uint8_t(state.range(0)), mode = uint8_t(state.range(1));
  const TZYRCryptoInfo crypto = Cipher(state.range(2) != 0);
  const std::string name = Work() + "/body";
  for (auto _ : state) Backup(name, algorithm, mode, crypto);
  state.SetBytesProcessed(state.iterations() * kSize);
  state.counters["ratio"] = double(fs::file_size(name)) / double(kSize);
  state.SetLabel(Label(algorithm, mode, state.range(2) != 0));
}

void BM_Restore(benchmark::State& state) {
  const auto algorithm = uint8_t(state.range(0)), mode = uint8_t(state.range(1));
  const TZYRCryptoInfo crypto = Cipher(state.range(2) != 0);
  const std::string name = Work() + "/body";
  Backup(name, algorithm, mode, crypto);
  for (auto _ : state) {
    TZYRFileStream body(name, fmOpenRead | fmShareDenyWrite);
    TZYRFileStream out(Work() + "/restored", fmCreate);
    if (!ReadStreamCompressedEncrypted(crypto, algorithm, mode, nullptr, nullptr, out, body, kBlock, kSize))
      state.SkipWithError("restore stopped");
  }
  state.SetBytesProcessed(state.iterations() * kSize);
  state.counters["ratio"] = double(fs::file_size(name)) / double(kSize);
  state.SetLabel(Label(algorithm, mode, state.range(2) != 0));
}

void Choices(benchmark::internal::Benchmark* b) {
  for (int cipher = 0; cipher < 2; ++cipher) {
    b->Args({caNone, 0, cipher});
    b->Args({caZLIB, 6, cipher});
    b->Args({caBZIP, 6, cipher});
    b->Args({caPPM, 6, cipher});
  }
  b->ArgNames({"alg", "mode", "cipher"})->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
}

BENCHMARK(BM_Backup)->Apply(Choices);
BENCHMARK(BM_Restore)->Apply(Choices);

// The same file through gzip -6 and bzip2 -6, compressed then decompressed
// (Arg 0 gzip, 1 bzip2; Arg 0 compress, 1 decompress).
void BM_Tool(benchmark::State& state) {
  const char* tool = state.range(0) == 0 ? "gzip" : "bzip2";
  const bool decompress = state.range(1) != 0;
  if (std::system((std::string("command -v ") + tool + " > /dev/null").c_str()) != 0) {
    state.SkipWithError("tool not installed");
    return;
  }
  const std::string db = Work() + "/db", packed = Work() + "/db." + tool;
  const std::string pack = std::string(tool) + " -6 -c '" + db + "' > '" + packed + "'";
  const std::string unpack = std::string(tool) + " -d -c '" + packed + "' > '" + Work() + "/restored'";
  if (decompress && std::system(pack.c_str()) != 0) state.SkipWithError("compression failed");
  for (auto _ : state)
    if (std::system((decompress ? unpack : pack).c_str()) != 0) state.SkipWithError("tool failed");
  state.SetBytesProcessed(state.iterations() * kSize);
  state.counters["ratio"] = double(fs::file_size(packed)) / double(kSize);
  state.SetLabel(std::string(tool) + " -6" + (decompress ? " -d" : ""));
}
BENCHMARK(BM_Tool)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace
