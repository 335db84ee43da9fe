// libs: kv_archive
// Storing and extracting 1,000 mixed files (text, image-like and binary) with
// the archive store at zlibNormal, bzipNormal and ppmNormal, beside zip -6,
// 7z with PPMd and tar | gzip on the same files in the same run (counter
// "bytes" = size of the archive made); 4 KiB writes into one compressed
// stored file (time per byte must stay flat as the file grows); directory
// lookups in an archive of 50,000 entries.
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "archive/KBXCompression.h"
#include "archive/KBXFileStream.h"
#include "archive/Parcelon.h"

namespace {

using namespace kv::archive;
namespace fs = std::filesystem;

std::string TempFolder(const char* tag) {
  std::string tmpl = (fs::temp_directory_path() / (std::string("kbxbench-") + tag + ".XXXXXX")).string();
  return ::mkdtemp(tmpl.data());
}

void WriteFile(const fs::path& p, const std::vector<uint8_t>& data) {
  FILE* f = std::fopen(p.c_str(), "wb");
  std::fwrite(data.data(), 1, data.size(), f);
  std::fclose(f);
}

// 1,000 files in 20 folders: a third text, a third image-like (smooth rows
// with noise), a third binary (random with repeats).
struct Corpus {
  std::string root;
  std::vector<std::string> files;  // relative paths with '/'
  int64_t bytes = 0;
  Corpus() {
    root = TempFolder("corpus");
    std::mt19937 rng(7);
    static const char* words[] = {"node ", "tree ", "archive ", "folder ", "picture ", "sheet\n",
                                  "document ", "the ", "of ", "2026 ", "Kelvorin "};
    for (int i = 0; i < 1000; ++i) {
      // Appended piece by piece: GCC 12 warns falsely on "d" + std::string.
      std::string rel("d");
      rel.append(std::to_string(i % 20)).append("/f").append(std::to_string(i));
      std::vector<uint8_t> v;
      size_t n = 2000 + rng() % 60000;
      if (i % 3 == 0) {
        rel += ".txt";
        while (v.size() < n) {
          const char* w = words[rng() % 11];
          v.insert(v.end(), w, w + std::strlen(w));
        }
      } else if (i % 3 == 1) {
        rel += ".bmp";
        for (size_t k = 0; k < n; ++k) v.push_back(uint8_t((k % 256) + rng() % 8));
      } else {
        rel += ".bin";
        for (size_t k = 0; k < n; ++k) v.push_back(k % 64 < 32 ? uint8_t(rng()) : uint8_t(k));
      }
      v.resize(n);
      fs::create_directories(fs::path(root) / rel.substr(0, rel.find('/')));
      WriteFile(fs::path(root) / rel, v);
      files.push_back(rel);
      bytes += int64_t(n);
    }
  }
  ~Corpus() { fs::remove_all(root); }
};

Corpus& TheCorpus() {
  static Corpus c;
  return c;
}

bool LevelWorks(uint8_t level) {
  std::vector<uint8_t> probe(1000, 'a'), out;
  TKBXBlockHeader h;
  return KBXCompressBuffer(probe.data(), 1000, out, level, h);
}

void BM_StoreAndExtract(benchmark::State& state) {
  const uint8_t level = uint8_t(state.range(0));
  if (!LevelWorks(level)) {
    state.SkipWithError("this compression level is not available in this build");
    return;
  }
  Corpus& c = TheCorpus();
  std::string work = TempFolder("store");
  int64_t size = 0;
  double storeSeconds = 0, extractSeconds = 0;
  for (auto _ : state) {
    fs::remove_all(fs::path(work) / "out");
    fs::remove(fs::path(work) / "a.kbx");
    {
      const auto t0 = std::chrono::steady_clock::now();
      TParcelon p(work + "/a.kbx", TParcelon::kModeCreate, "", "", "", level);
      for (const auto& rel : c.files) {
        // Built by append: GCC 12 warns falsely on "\\" + std::string.
        p.ForceDirectories(std::string("\\").append(rel, 0, rel.find('/')));
        std::string stored = std::string("\\").append(rel);
        stored[stored.find('/')] = '\\';
        TKBXFileStream s(&p, stored, TParcelon::kModeCreate);
        s.LoadFromFile(c.root + "/" + rel);
      }
      size = p.GetArchiveSize();
      const auto t1 = std::chrono::steady_clock::now();
      p.ExportFiles("\\*.*", work + "/out", faAnyFile, true, omReplace);
      const auto t2 = std::chrono::steady_clock::now();
      storeSeconds += std::chrono::duration<double>(t1 - t0).count();
      extractSeconds += std::chrono::duration<double>(t2 - t1).count();
    }
  }
  // Storing and extracting apart, in seconds per run.
  state.counters["store_s"] = storeSeconds / double(state.iterations());
  state.counters["extract_s"] = extractSeconds / double(state.iterations());
  state.counters["bytes"] = double(size);
  state.counters["ratio"] = double(size) / double(c.bytes);
  state.SetBytesProcessed(int64_t(state.iterations()) * c.bytes);
  fs::remove_all(work);
}
BENCHMARK(BM_StoreAndExtract)->Arg(zlibNormal)->Arg(bzipNormal)->Arg(ppmNormal)
    ->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The same files through tools no one here wrote: archive then extract.
void BM_ExternalTool(benchmark::State& state) {
  Corpus& c = TheCorpus();
  static const char* tools[][3] = {
      {"zip", "cd '%s' && zip -6 -r -q '%s/x.zip' .", "cd '%s' && unzip -q -o x.zip -d out"},
      {"7z", "cd '%s' && 7z a -bd -m0=PPMd '%s/x.7z' . > /dev/null", "cd '%s' && 7z x -bd -oout x.7z > /dev/null"},
      {"tar", "cd '%s' && tar cf - . | gzip -6 > '%s/x.tgz'", "cd '%s' && mkdir -p out && gzip -dc x.tgz | tar xf - -C out"},
  };
  const auto& t = tools[state.range(0)];
  const char* out[] = {"x.zip", "x.7z", "x.tgz"};
  if (std::system((std::string("command -v ") + t[0] + " > /dev/null").c_str()) != 0) {
    state.SkipWithError("tool not installed");
    return;
  }
  std::string work = TempFolder("tool");
  char cmd[2048];
  for (auto _ : state) {
    std::snprintf(cmd, sizeof cmd, t[1], c.root.c_str(), work.c_str());
    if (std::system(cmd) != 0) state.SkipWithError("archiving failed");
    std::snprintf(cmd, sizeof cmd, t[2], work.c_str());
    if (std::system(cmd) != 0) state.SkipWithError("extracting failed");
  }
  state.SetLabel(t[0]);
  state.counters["bytes"] = double(fs::file_size(fs::path(work) / out[state.range(0)]));
  state.counters["ratio"] = state.counters["bytes"] / double(c.bytes);
  state.SetBytesProcessed(int64_t(state.iterations()) * c.bytes);
  fs::remove_all(work);
}
BENCHMARK(BM_ExternalTool)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// 4 KiB writes appended to one compressed stored file of Arg MB.
void BM_SmallWritesIntoCompressedFile(benchmark::State& state) {
  const int64_t total = state.range(0) << 20;
  std::vector<uint8_t> chunk(4096);
  for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = uint8_t(i * 7 % 251);
  std::string work = TempFolder("writes");
  for (auto _ : state) {
    TParcelon p(work + "/a.kbx", TParcelon::kModeCreate, "", "", "", zlibFastest);
    TKBXFileStream s(&p, "f", TParcelon::kModeCreate);
    for (int64_t done = 0; done < total; done += 4096) {
      chunk[0] = uint8_t(done >> 12);
      s.Write(chunk.data(), 4096);
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * total);
  fs::remove_all(work);
}
BENCHMARK(BM_SmallWritesIntoCompressedFile)->Arg(2)->Arg(8)->Arg(32)->Unit(benchmark::kMillisecond);

// Path lookups in an archive of 50,000 entries (250 folders of 200 files).
void BM_DirectoryLookup(benchmark::State& state) {
  static std::string work = TempFolder("dir");
  static std::unique_ptr<TParcelon> p = [] {
    auto a = std::make_unique<TParcelon>(work + "/a.kbx", TParcelon::kModeCreate, "", "", "", 0);
    for (int d = 0; d < 250; ++d) {
      a->CreateDir("\\folder" + std::to_string(d));
      for (int f = 0; f < 199; ++f)
        a->Directory().CreateFileEntry("\\folder" + std::to_string(d) + "\\file" + std::to_string(f) + ".dat", "", "", "");
    }
    return a;
  }();
  std::mt19937 rng(3);
  int64_t found = 0;
  for (auto _ : state) {
    std::string path = "\\FOLDER" + std::to_string(rng() % 250) + "\\File" + std::to_string(rng() % 199) + ".DAT";
    found += p->Directory().ResolvePath(path) >= 0;
  }
  if (found != int64_t(state.iterations())) state.SkipWithError("a lookup failed");
  state.counters["entries"] = double(p->Directory().SlotCount());
}
BENCHMARK(BM_DirectoryLookup);

}  // namespace
