// libs: kv_engine_storage
// Page reads and writes through the shared cache of a disk database, on an
// exclusive file (no header reads) against a shared one (a freshness check per
// cache hit), and commit latency with and without flushing to the disk.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/storage/pages/ZYRDiskPageManager.h"

namespace {

using namespace kv::engine;

struct BenchDatabase {
  std::string name;
  std::unique_ptr<TZYRDiskPageManager> store;

  BenchDatabase(int pages, bool exclusive) {
    name = (std::filesystem::temp_directory_path() / ("kv_bench_cache_" + std::to_string(::getpid()) + ".adb")).string();
    {
      TZYRDiskPageManager maker({10, 10});
      maker.CreateFile(name, 4096, 8);
      for (int i = 0; i < pages; ++i) maker.ReleasePage(maker.AddNewPage(1));
      maker.ApplyChanges(1);
      maker.CloseFile();
    }
    store = std::make_unique<TZYRDiskPageManager>(TZYRLockParams{10, 10});
    bool readOnly = false;
    store->OpenFile(name, readOnly, exclusive, false);
    store->SetSyncCommits(false);  // the cache's own cost; commit_bench measures syncing
  }
  ~BenchDatabase() {
    store.reset();
    std::filesystem::remove(name);
  }
};

// Arguments: exclusive (1) or shared (0); pages cycled over (20 fit the cache, 200 do not).
void BM_ReadPage(benchmark::State& state) {
  const int pages = int(state.range(1));
  BenchDatabase db(pages, state.range(0) != 0);
  int32_t no = 0;
  for (auto _ : state) {
    TZYRPage* p = db.store->GetPage(1, 3 + no);
    benchmark::DoNotOptimize(p->GetData()[0]);
    db.store->ReleasePage(p);
    no = (no + 1) % pages;
  }
  state.SetLabel(state.range(0) ? "exclusive" : "shared");
}
BENCHMARK(BM_ReadPage)->Args({1, 20})->Args({0, 20})->Args({1, 200})->Args({0, 200});

// Change one page and commit it; argument 1 syncs each commit.
void BM_CommitOnePage(benchmark::State& state) {
  BenchDatabase db(10, true);
  const bool flush = state.range(0) != 0;
  db.store->SetSyncCommits(flush);
  int32_t value = 0;
  for (auto _ : state) {
    TZYRPage* p = db.store->GetPage(1, 5);
    std::memcpy(p->GetData(), &++value, sizeof value);
    p->SetDirty(true);
    db.store->ReleasePage(p);
    db.store->ApplyChanges(1);
  }
  state.SetLabel(flush ? "synced" : "not synced");
}
BENCHMARK(BM_CommitOnePage)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Write 32 pages in one commit, exclusive against shared.
void BM_WriteThroughCache(benchmark::State& state) {
  BenchDatabase db(64, state.range(0) != 0);
  for (auto _ : state) {
    for (int32_t i = 0; i < 32; ++i) {
      TZYRPage* p = db.store->GetPage(1, 3 + i);
      p->GetData()[0]++;
      p->SetDirty(true);
      db.store->ReleasePage(p);
    }
    db.store->ApplyChanges(1);
  }
  state.SetItemsProcessed(state.iterations() * 32);
  state.SetLabel(state.range(0) ? "exclusive" : "shared");
}
BENCHMARK(BM_WriteThroughCache)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace
