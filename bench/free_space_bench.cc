// libs: kv_engine_storage
// The free-space maps under load: allocating and then freeing 100,000 pages
// of a database with 4 KiB pages and 8-page extents.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/storage/pages/ZYRDatabaseFreeSpaceManager.h"
#include "engine/storage/pages/ZYRDiskPageManager.h"

namespace {

using namespace kv::engine;

void BM_AllocateAndFree100k(benchmark::State& state) {
  const std::string name =
      (std::filesystem::temp_directory_path() / ("kv_bench_fsm_" + std::to_string(::getpid()) + ".adb")).string();
  const bool exclusive = state.range(0) != 0;
  for (auto _ : state) {
    state.PauseTiming();
    {
      TZYRDiskPageManager maker({10, 10});
      maker.CreateFile(name, 4096, 8);
    }
    TZYRDiskPageManager store({10, 10});
    bool readOnly = false;
    store.OpenFile(name, readOnly, exclusive, false);
    std::vector<int32_t> pages;
    pages.reserve(100000);
    state.ResumeTiming();
    auto* fsm = store.GetFreeSpaceManager();
    for (int i = 0; i < 100000; ++i) pages.push_back(fsm->AllocatePage());
    // Free from the front so that the tail stays and no truncation hides the work.
    for (int32_t no : pages) fsm->FreePage(no);
  }
  std::filesystem::remove(name);
  state.SetItemsProcessed(state.iterations() * 200000);
  state.SetLabel(exclusive ? "exclusive" : "shared");
}
BENCHMARK(BM_AllocateAndFree100k)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
