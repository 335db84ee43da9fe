// libs: kv_archive
// Writing and reading archive pages through the page file, plain and sealed
// with the archive key, in an archive kept in memory and in one on disk.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "archive/PageFileManager.h"

namespace {

using namespace kv::archive;

// Both benchmarks build an Archive, which is a fresh temporary folder with a page file of 256
// pages, and then cycle one reused page record through those pages. Sealing takes two settings
// that must agree: the key given to the page file and the Cipher in the page header. The read
// benchmark first writes all the pages outside the timed loop.
constexpr int32_t kPages = 256;

struct Archive {
  std::string dir;
  std::unique_ptr<TPageFileManager> pf;
  Archive(bool encrypted, bool inMemory) {
    // mkdtemp replaces the six X characters inside the buffer it is given, so the template has to
    // be a modifiable string.
    std::string tmpl = (std::filesystem::temp_directory_path() / "kbxbench.XXXXXX").string();
    dir = mkdtemp(tmpl.data());
    pf = std::make_unique<TPageFileManager>(dir + "/b.kbx", 0xFFFF, encrypted ? "secret" : "", "",
                                            "", inMemory);
    pf->AddPages(kPages);
  }
  ~Archive() {
    // Members are destroyed after this body, so without the reset the page file would still exist
    // while its folder is deleted.
    pf.reset();
    std::filesystem::remove_all(dir);
  }
};

void BM_WritePage(benchmark::State& state) {
  const bool encrypted = state.range(0) != 0, inMemory = state.range(1) != 0;
  Archive a(encrypted, inMemory);
  TKBXPageRecord page;
  a.pf->InitPage(page);
  page.Header.PageKind = pkFileData;
  page.Header.Cipher = encrypted ? ckRijndael : ckNone;
  int32_t n = 0;
  for (auto _ : state) {
    std::fill(page.Data.begin(), page.Data.end(), uint8_t(n));
    // Page numbers start at 1: n = 0 writes page 1, n = 255 page 256, and n = 256 page 1 again.
    if (!a.pf->WritePage(page, 1 + n % kPages)) state.SkipWithError("write failed");
    ++n;
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * a.pf->GetPageDataSize());
  state.SetLabel(std::string(encrypted ? "sealed" : "plain") + (inMemory ? ", memory" : ", disk"));
}

void BM_ReadPage(benchmark::State& state) {
  const bool encrypted = state.range(0) != 0, inMemory = state.range(1) != 0;
  Archive a(encrypted, inMemory);
  TKBXPageRecord page;
  a.pf->InitPage(page);
  page.Header.PageKind = pkFileData;
  for (int32_t p = 1; p <= kPages; ++p) {
    page.Header.Cipher = encrypted ? ckRijndael : ckNone;
    std::fill(page.Data.begin(), page.Data.end(), uint8_t(p));
    a.pf->WritePage(page, p);
  }
  int32_t n = 0;
  for (auto _ : state) {
    if (!a.pf->ReadPage(page, 1 + n % kPages, false, std::string(), -1, pkFileData))
      state.SkipWithError("read failed");
    ++n;
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * a.pf->GetPageDataSize());
  state.SetLabel(std::string(encrypted ? "sealed" : "plain") + (inMemory ? ", memory" : ", disk"));
}

BENCHMARK(BM_WritePage)->ArgsProduct({{0, 1}, {1, 0}});
BENCHMARK(BM_ReadPage)->ArgsProduct({{0, 1}, {1, 0}});

}  // namespace
