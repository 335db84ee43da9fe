// libs: kv_archive
// The archive store beside the usual tools, in one run: storing, extracting
// and opening an archive to read one file, on a mixed set (1,000 files of
// text, image-like and binary bytes), on 50,000 one-KiB files and on two
// 12 MB files (where blocks are coded on all cores), ours at every level and
// at one thread and all cores, and zip -6 / unzip, tar | gzip, tar | bzip2
// and 7z with PPMd. A table at the end lists the times, the archive sizes,
// our format's size floor (compressed bytes plus the format's per-file
// pages and directory entries) and each time against the tool of the same
// codec. Our store time includes closing the archive, which syncs it to
// disk (the sync alone in its own column); the tools do not sync. A tool
// that is not installed is left out with a line saying so.
// Also: an export while other writers' data waits unwritten (it must not
// wait for it), 4 KiB writes into one compressed stored file (time per byte
// must stay flat as the file grows) and directory lookups among 50,000 entries.
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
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

double Seconds(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The files of one set below a temporary folder; Probe is the one read alone.
struct Corpus {
  std::string root;
  std::vector<std::string> files;  // relative paths with '/'
  std::string probe;
  int64_t bytes = 0;
  void Add(const std::string& rel, const std::vector<uint8_t>& v) {
    fs::create_directories(fs::path(root) / rel.substr(0, rel.find('/')));
    WriteFile(fs::path(root) / rel, v);
    files.push_back(rel);
    bytes += int64_t(v.size());
  }
  ~Corpus() {
    if (!root.empty()) fs::remove_all(root);
  }
};

std::vector<uint8_t> MixedBytes(int Kind, size_t n, std::mt19937& rng) {
  static const char* words[] = {"node ", "tree ", "archive ", "folder ", "picture ", "sheet\n",
                                "document ", "the ", "of ", "2026 ", "Kelvorin "};
  std::vector<uint8_t> v;
  if (Kind == 0) {
    while (v.size() < n) {
      const char* w = words[rng() % 11];
      v.insert(v.end(), w, w + std::strlen(w));
    }
  } else if (Kind == 1) {
    for (size_t k = 0; k < n; ++k) v.push_back(uint8_t((k % 256) + rng() % 8));
  } else {
    for (size_t k = 0; k < n; ++k) v.push_back(k % 64 < 32 ? uint8_t(rng()) : uint8_t(k));
  }
  v.resize(n);
  return v;
}

// 0: 1,000 files in 20 folders, a third each text, image-like (smooth rows
// with noise) and binary (random with repeats); 1: 50,000 one-KiB text files
// in 50 folders; 2: two 12 MB files, text and image-like.
Corpus& TheCorpus(int Which) {
  static std::map<int, Corpus> sets;
  Corpus& c = sets[Which];
  if (!c.root.empty()) return c;
  c.root = TempFolder("corpus");
  std::mt19937 rng(7);
  static const char* exts[] = {".txt", ".bmp", ".bin"};
  if (Which == 0) {
    for (int i = 0; i < 1000; ++i) {
      // Appended piece by piece: GCC 12 warns falsely on "d" + std::string.
      std::string rel("d");
      rel.append(std::to_string(i % 20)).append("/f").append(std::to_string(i)).append(exts[i % 3]);
      c.Add(rel, MixedBytes(i % 3, 2000 + rng() % 60000, rng));
    }
    c.probe = "d10/f510.txt";
  } else if (Which == 1) {
    for (int i = 0; i < 50000; ++i) {
      std::string rel("d");
      rel.append(std::to_string(i % 50)).append("/f").append(std::to_string(i)).append(".txt");
      c.Add(rel, MixedBytes(0, 1024, rng));
    }
    c.probe = "d25/f25025.txt";
  } else {
    c.Add("d0/big.txt", MixedBytes(0, 12 << 20, rng));
    c.Add("d0/big.bmp", MixedBytes(1, 12 << 20, rng));
    c.probe = "d0/big.txt";
  }
  return c;
}

std::string Stored(const std::string& rel) {
  // Built by append: GCC 12 warns falsely on "\\" + std::string.
  std::string s = std::string("\\").append(rel);
  std::replace(s.begin(), s.end(), '/', '\\');
  return s;
}

// Stores every file of the set under its path.
void StoreCorpus(TParcelon& p, const Corpus& c) {
  std::string folder;
  for (const auto& rel : c.files) {
    const std::string stored = Stored(rel);
    const std::string f = stored.substr(0, stored.rfind('\\'));
    if (f != folder) p.ForceDirectories(folder = f);
    TKBXFileStream s(&p, stored, TParcelon::kModeCreate);
    s.LoadFromFile(c.root + "/" + rel);
  }
}

// One row of the closing table.
struct Row {
  double store = -1, extract = -1, readOne = -1;
  double close = -1;  // of the store: the archive's closing, which syncs it to disk
  double bytes = 0, floor = 0;
};
struct Table {
  std::map<std::pair<int, std::string>, Row> rows;  // (set, what)
  ~Table() {
    if (rows.empty()) return;
    const char* ref[] = {"", "zip -6", "zip -6", "7z PPMd", "7z PPMd", "zip -6", "7z PPMd",
                         "tar | bzip2", "tar | bzip2", "tar | bzip2"};
    std::printf("\n%-14s %-26s %9s %9s %9s %9s %10s %10s  %s\n", "set", "archiver", "store s",
                "(sync s)", "extract s", "read 1 s", "size MB", "floor MB", "against the tool of its codec");
    for (const auto& [key, r] : rows) {
      std::string against;
      const std::string& what = key.second;
      int level = -1;
      if (std::sscanf(what.c_str(), "ours level %d", &level) == 1 && level > 0 && level <= 9) {
        auto it = rows.find({key.first, ref[level]});
        if (it != rows.end()) {
          char buf[160];
          auto ratio = [](double a, double b) { return a >= 0 && b > 0 ? a / b : 0.0; };
          std::snprintf(buf, sizeof buf, "%s: store %.2fx, extract %.2fx, read 1 %.2fx, size %.2fx",
                        ref[level], ratio(r.store, it->second.store), ratio(r.extract, it->second.extract),
                        ratio(r.readOne, it->second.readOne), ratio(r.bytes, it->second.bytes));
          against = buf;
        }
      }
      static const char* sets[] = {"mixed 1000", "50000 x 1 KiB", "2 x 12 MB"};
      std::printf("%-14s %-26s %9.3f %9s %9.3f %9.4f %10.2f %10s  %s\n", sets[key.first],
                  what.c_str(), r.store, r.close >= 0 ? std::to_string(r.close).substr(0, 6).c_str() : "-",
                  r.extract, r.readOne, r.bytes / 1e6,
                  r.floor > 0 ? std::to_string(r.floor / 1e6).substr(0, 7).c_str() : "-", against.c_str());
    }
  }
};
Table& TheTable() {
  static Table t;
  return t;
}

bool LevelWorks(uint8_t level) {
  std::vector<uint8_t> probe(1000, 'a'), out;
  TKBXBlockHeader h;
  return KBXCompressBuffer(probe.data(), 1000, out, level, h);
}

// Compressed bytes plus what the format spends per file: whole data pages,
// page-map pages (D / 4 page numbers each) and a 512-byte directory entry.
double FormatFloor(TParcelon& p) {
  const double page = p.PageFile().Header().PageSize;
  const int64_t d = p.PageFile().GetPageDataSize();
  double floor = 0;
  for (int32_t s = 0; s < p.Directory().SlotCount(); ++s) {
    const TKBXDirEntry& e = p.Directory().ReadItem(s);
    floor += 512;
    if (e.Deleted || e.Folder || e.Size <= 0) continue;
    const int64_t pages = (e.Size + d - 1) / d;
    floor += double(pages + (pages + d / 4 - 1) / (d / 4)) * page;
  }
  return floor;
}

// Store, extract and open-and-read-one with our archive: args set, level, threads (0 all cores).
void BM_Ours(benchmark::State& state) {
  const int set = int(state.range(0));
  const uint8_t level = uint8_t(state.range(1));
  const int32_t threads = int32_t(state.range(2));
  if (!LevelWorks(level)) {
    state.SkipWithError("this compression level is not available in this build");
    return;
  }
  Corpus& c = TheCorpus(set);
  const std::string work = TempFolder("ours");
  const std::string archive = work + "/a.kbx";
  Row row;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now(), t1 = t0;
    {
      TParcelon p(archive, TParcelon::kModeCreate, "", "", "", level);
      p.SetThreadCount(threads);
      StoreCorpus(p, c);
      row.floor = FormatFloor(p);
      t1 = std::chrono::steady_clock::now();
    }
    row.store = Seconds(t0);
    row.close = Seconds(t1);
    row.bytes = double(fs::file_size(archive));
    t0 = std::chrono::steady_clock::now();
    {
      TParcelon p(archive, TParcelon::kModeReadOnly, "", "", "", 0);
      p.SetThreadCount(threads);
      p.ExportFiles("\\*.*", work + "/out", faAnyFile, true, omReplace);
      if (!p.ExportProblems().empty()) state.SkipWithError("the export reported problems");
    }
    row.extract = Seconds(t0);
    // The best of five: opening is short and the machine's noise is not.
    for (int k = 0; k < 5; ++k) {
      t0 = std::chrono::steady_clock::now();
      TParcelon p(archive, TParcelon::kModeReadOnly, "", "", "", 0);
      p.SetThreadCount(threads);
      TKBXFileStream s(&p, Stored(c.probe), TParcelon::kModeReadOnly);
      std::vector<uint8_t> buf(size_t(s.Size()));
      s.Read(buf.data(), s.Size());
      const double t = Seconds(t0);
      row.readOne = k == 0 ? t : std::min(row.readOne, t);
    }
  }
  state.counters["store_s"] = row.store;
  state.counters["sync_s"] = row.close;
  state.counters["extract_s"] = row.extract;
  state.counters["read1_s"] = row.readOne;
  state.counters["bytes"] = row.bytes;
  state.counters["floor"] = row.floor;
  state.SetBytesProcessed(int64_t(state.iterations()) * c.bytes);
  TheTable().rows[{set, "ours level " + std::to_string(level) + (threads == 1 ? " 1 thread" : " all cores")}] = row;
  fs::remove_all(work);
}

// The same files through tools no one here wrote: archive, extract, read one.
void BM_Tool(benchmark::State& state) {
  const int set = int(state.range(0));
  struct Tool {
    const char* name;
    const char* need;
    const char* file;
    const char* store;    // %1$s the files, %2$s the work folder
    const char* extract;  // %2$s the work folder
    const char* readOne;  // %2$s the work folder, %3$s the file
  };
  static const Tool tools[] = {
      {"zip -6", "zip", "x.zip", "cd '%1$s' && zip -6 -r -q '%2$s/x.zip' .",
       "cd '%2$s' && unzip -q -o x.zip -d out", "cd '%2$s' && unzip -p x.zip '%3$s' > /dev/null"},
      {"tar | gzip", "gzip", "x.tgz", "cd '%1$s' && tar cf - . | gzip -6 > '%2$s/x.tgz'",
       "cd '%2$s' && mkdir -p out && gzip -dc x.tgz | tar xf - -C out",
       "cd '%2$s' && gzip -dc x.tgz | tar xOf - './%3$s' > /dev/null"},
      {"tar | bzip2", "bzip2", "x.tbz", "cd '%1$s' && tar cf - . | bzip2 > '%2$s/x.tbz'",
       "cd '%2$s' && mkdir -p out && bzip2 -dc x.tbz | tar xf - -C out",
       "cd '%2$s' && bzip2 -dc x.tbz | tar xOf - './%3$s' > /dev/null"},
      {"7z PPMd", "7z", "x.7z", "cd '%1$s' && 7z a -bd -m0=PPMd '%2$s/x.7z' . > /dev/null",
       "cd '%2$s' && 7z x -bd -oout x.7z > /dev/null", "cd '%2$s' && 7z e -so x.7z '%3$s' > /dev/null"},
  };
  const Tool& t = tools[state.range(1)];
  if (std::system((std::string("command -v ") + t.need + " > /dev/null && command -v unzip > /dev/null").c_str()) != 0) {
    std::printf("%s is not installed: left out\n", t.need);
    state.SkipWithError((std::string(t.need) + " is not installed").c_str());
    return;
  }
  Corpus& c = TheCorpus(set);
  const std::string work = TempFolder("tool");
  Row row;
  char cmd[4096];
  for (auto _ : state) {
    auto run = [&](const char* format) {
      std::snprintf(cmd, sizeof cmd, format, c.root.c_str(), work.c_str(), c.probe.c_str());
      const auto t0 = std::chrono::steady_clock::now();
      if (std::system(cmd) != 0) state.SkipWithError((std::string("failed: ") + cmd).c_str());
      return Seconds(t0);
    };
    row.store = run(t.store);
    row.extract = run(t.extract);
    row.readOne = run(t.readOne);
    for (int k = 0; k < 4; ++k) row.readOne = std::min(row.readOne, run(t.readOne));
  }
  row.bytes = double(fs::file_size(fs::path(work) / t.file));
  state.SetLabel(t.name);
  state.counters["store_s"] = row.store;
  state.counters["extract_s"] = row.extract;
  state.counters["read1_s"] = row.readOne;
  state.counters["bytes"] = row.bytes;
  state.SetBytesProcessed(int64_t(state.iterations()) * c.bytes);
  TheTable().rows[{set, t.name}] = row;
  fs::remove_all(work);
}

// Every level at all cores, zlibNormal, bzipNormal and ppmNormal also at one
// thread; the 50,000 small files at the none, zlib, bzip2 and PPM normal levels.
void OursArgs(benchmark::internal::Benchmark* b) {
  for (int level = 0; level <= 9; ++level) b->Args({0, level, 0});
  for (int level : {2, 8, 3}) b->Args({0, level, 1});
  for (int level : {0, 2, 8, 3}) b->Args({1, level, 0});
  for (int level : {2, 8, 3})
    for (int threads : {1, 0}) b->Args({2, level, threads});
}
BENCHMARK(BM_Ours)->Apply(OursArgs)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_Tool)->ArgsProduct({{0, 1, 2}, {0, 1, 2, 3}})->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// An export of the mixed set (zlib level 2, all cores) while Arg MB that
// another writer left unwritten wait in the page cache, beside unzip of the
// same files in the same run (unzip syncs nothing). The export syncs only
// what it wrote, so the backlog should not show in its time.
void BM_ExportBesidePendingWrites(benchmark::State& state) {
  const int64_t pending = state.range(0) << 20;
  Corpus& c = TheCorpus(0);
  const std::string work = TempFolder("pending");
  const std::string archive = work + "/a.kbx";
  {
    TParcelon p(archive, TParcelon::kModeCreate, "", "", "", 2);
    StoreCorpus(p, c);
  }
  const bool haveZip = std::system("command -v zip > /dev/null && command -v unzip > /dev/null") == 0;
  char cmd[4096];
  std::snprintf(cmd, sizeof cmd, "cd '%s' && zip -6 -r -q '%s/x.zip' .", c.root.c_str(), work.c_str());
  if (haveZip && std::system(cmd) != 0) state.SkipWithError("zip failed");
  double ours = 0, unzip = -1;
  const std::vector<uint8_t> chunk(1 << 20, 0x5A);
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(work + "/out");
    fs::remove_all(work + "/unzipped");
    if (pending > 0) {
      FILE* f = std::fopen((work + "/pending.bin").c_str(), "wb");
      for (int64_t done = 0; done < pending; done += int64_t(chunk.size())) std::fwrite(chunk.data(), 1, chunk.size(), f);
      std::fclose(f);  // closed, not synced
    }
    state.ResumeTiming();
    auto t0 = std::chrono::steady_clock::now();
    {
      TParcelon p(archive, TParcelon::kModeReadOnly, "", "", "", 0);
      p.ExportFiles("\\*.*", work + "/out", faAnyFile, true, omReplace);
      if (!p.ExportProblems().empty()) state.SkipWithError("the export reported problems");
    }
    ours = Seconds(t0);
    if (haveZip) {
      std::snprintf(cmd, sizeof cmd, "cd '%s' && unzip -q -o x.zip -d unzipped", work.c_str());
      t0 = std::chrono::steady_clock::now();
      if (std::system(cmd) != 0) state.SkipWithError("unzip failed");
      unzip = Seconds(t0);
    }
  }
  state.counters["pending_MB"] = double(state.range(0));
  state.counters["extract_s"] = ours;
  if (unzip > 0) {
    state.counters["unzip_s"] = unzip;
    state.counters["x_unzip"] = ours / unzip;
  }
  fs::remove_all(work);
}
BENCHMARK(BM_ExportBesidePendingWrites)->Arg(0)->Arg(256)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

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
