// libs: kv_engine_storage
// The temporary page store with every page spilled to its file (memory page
// limit 0): N pages of 4 KiB allocated, written, read back and freed, all
// enciphered with the store's spill cipher; beside the same writes and reads
// of 4 KiB on a plain nameless file, which is what a spilled page cost before
// spills were enciphered. Argument: page count.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "engine/base/streams/ZYRStreamRoutines.h"
#include "engine/storage/pages/ZYRTemporaryPageManager.h"
#include "platform/os/FileHandle.h"

namespace {

using namespace kv::engine;

void BM_TemporaryPagesSpilled(benchmark::State& state) {
  const int32_t count = int32_t(state.range(0));
  for (auto _ : state) {
    TZYRTemporaryPageManager store(0);
    TZYRPage page(&store);
    for (int32_t i = 0; i < count; ++i) {
      page.SetPageNo(-1);
      store.AllocatePage(page);
      std::memset(page.GetData(), i, 4096);
      store.WritePage(page);
    }
    for (int32_t i = 0; i < count; ++i) {
      page.SetPageNo(i);
      store.ReadPage(page);
      benchmark::DoNotOptimize(page.GetData()[7]);
    }
    for (int32_t i = 0; i < count; ++i) store.FreePage(i);
  }
  state.SetBytesProcessed(state.iterations() * count * 4096 * 2);
}

void BM_PlainPageFile(benchmark::State& state) {
  const int32_t count = int32_t(state.range(0));
  std::vector<uint8_t> page(4096);
  for (auto _ : state) {
    kv::os::FileHandle file;
    if (file.OpenTemporary(EngineTempPath()) != 0) state.SkipWithError("no temporary file");
    for (int32_t i = 0; i < count; ++i) {
      file.SetEndOfFile(int64_t(i + 1) * 4096);  // the store grows its file per spilled page too
      std::memset(page.data(), i, page.size());
      file.WriteAt(page.data(), page.size(), int64_t(i) * 4096);
    }
    for (int32_t i = 0; i < count; ++i) {
      size_t done = 0;
      file.ReadAt(page.data(), page.size(), int64_t(i) * 4096, &done);
      benchmark::DoNotOptimize(page[7]);
    }
  }
  state.SetBytesProcessed(state.iterations() * count * 4096 * 2);
}

BENCHMARK(BM_TemporaryPagesSpilled)->Arg(2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainPageFile)->Arg(2048)->Unit(benchmark::kMillisecond);

}  // namespace
