// libs: kv_engine_storage SQLite::SQLite3
// Page store throughput: N new pages of 4 KiB written and committed, then
// read back, for ours in clear (also from a shared file, whose every page
// fetch checks the state counter) and enciphered with AES-128 and AES-256, beside
// SQLite storing one page-sized blob per row (page size 4096, rollback
// journal, synchronous OFF and FULL), in the same run. Arguments: page count,
// synced (1) or not (0). After the runs it prints the ratios the page store
// is held to: ours in clear against SQLite with the same durability, and ours
// enciphered against ours in clear (medians when repetitions are asked for).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/crypto/ZYRCrypto.h"
#include "engine/storage/pages/ZYRDiskPageManager.h"

namespace {

using namespace kv::engine;

// Each benchmark below times one store, or SQLite, under a name built from its function and
// arguments. TRatioReporter keeps the times by that name and, once all runs are over, divides one
// by another. The function names, the two argument macros and the strings in Finalize therefore
// have to agree: a name that doesn't match drops its ratio without a message. This size is given
// to the store at creation and also counts the bytes reported for both sides.
constexpr int kPageSize = 4096;

// The process id keeps two runs at the same time from sharing a file.
std::string BenchFile(const char* what) {
  return (std::filesystem::temp_directory_path() /
          (std::string("kv_bench_pages_") + what + "_" + std::to_string(::getpid())))
      .string();
}

// The password and algorithm are set before the caller creates or opens the file. ReadOurs relies
// on getting the same settings twice, once to write its file and once to read it back.
std::unique_ptr<TZYRDiskPageManager> NewStore(uint8_t algorithm) {
  auto store = std::make_unique<TZYRDiskPageManager>(TZYRLockParams{10, 10});
  if (algorithm != craNone) {
    TZYRCryptoInfo info;
    info.CryptoAlgorithm = algorithm;
    info.CryptoMode = acmCBC;
    info.Password = "bench password";
    store->SetCryptoInfo(info);
  }
  return store;
}

const char* Label(uint8_t algorithm) {
  return algorithm == craNone ? "ours, clear" : algorithm == craRijndael_128 ? "ours, AES-128" : "ours, AES-256";
}

// Creating and closing the file are inside the timed loop, as opening and closing are for SQLite.
// All pages go into one ApplyChanges, the counterpart of SQLite's single transaction.
void WriteOurs(benchmark::State& state, uint8_t algorithm) {
  const int pages = int(state.range(0));
  const bool sync = state.range(1) != 0;
  std::string name = BenchFile("ours") + ".adb";
  for (auto _ : state) {
    auto store = NewStore(algorithm);
    store->CreateFile(name, kPageSize, 8);
    store->SetSyncCommits(sync);
    for (int i = 0; i < pages; ++i) {
      TZYRPage* p = store->AddNewPage(1);
      // The fill byte repeats every 256 pages: page 257 (i = 256) holds zeros again, like the
      // first.
      std::memset(p->GetData(), i & 0xFF, size_t(p->GetDataSize()));
      store->ReleasePage(p);
    }
    store->ApplyChanges(1);
    store->CloseFile();
  }
  std::filesystem::remove(name);
  state.SetBytesProcessed(state.iterations() * int64_t(pages) * kPageSize);
  state.SetLabel(std::string(Label(algorithm)) + (sync ? ", synced" : ", unsynced"));
}

// Only the fetches are timed. The file is built and closed beforehand, unsynced since its
// durability isn't measured, and a second store reopens it, so the first pass doesn't find pages
// left in the writer's cache.
void ReadOurs(benchmark::State& state, uint8_t algorithm, bool shared = false) {
  const int pages = int(state.range(0));
  std::string name = BenchFile("ours_read") + ".adb";
  {
    auto store = NewStore(algorithm);
    store->CreateFile(name, kPageSize, 8);
    store->SetSyncCommits(false);
    for (int i = 0; i < pages; ++i) store->ReleasePage(store->AddNewPage(1));
    store->ApplyChanges(1);
    store->CloseFile();
  }
  auto store = NewStore(algorithm);
  bool readOnly = false;
  // Shared: every page fetch reads the file's state counter first.
  store->OpenFile(name, readOnly, !shared, false);
  for (auto _ : state) {
    for (int i = 0; i < pages; ++i) {
      // Added pages are numbered from 3, so 10,000 of them are 3 to 10,002.
      TZYRPage* p = store->GetPage(1, 3 + i);  // the first map interval holds 259,581 pages
      benchmark::DoNotOptimize(p->GetData()[0]);
      store->ReleasePage(p);
    }
  }
  store->CloseFile();
  std::filesystem::remove(name);
  state.SetBytesProcessed(state.iterations() * int64_t(pages) * kPageSize);
  state.SetLabel(std::string(Label(algorithm)) + (shared ? ", shared" : ""));
}

void BM_WriteClear(benchmark::State& s) { WriteOurs(s, craNone); }
void BM_WriteAES128(benchmark::State& s) { WriteOurs(s, craRijndael_128); }
void BM_WriteAES256(benchmark::State& s) { WriteOurs(s, craRijndael_256); }
void BM_ReadClear(benchmark::State& s) { ReadOurs(s, craNone); }
void BM_ReadAES128(benchmark::State& s) { ReadOurs(s, craRijndael_128); }
void BM_ReadAES256(benchmark::State& s) { ReadOurs(s, craRijndael_256); }
void BM_ReadClearShared(benchmark::State& s) { ReadOurs(s, craNone, true); }

void Exec(sqlite3* db, const char* sql) { sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

sqlite3* OpenSQLite(const std::string& name, bool sync) {
  sqlite3* db = nullptr;
  sqlite3_open(name.c_str(), &db);
  // The page size has to come before the first table is created, as SQLite fixes it once the
  // database has content.
  Exec(db, "PRAGMA page_size=4096; PRAGMA journal_mode=DELETE;");
  Exec(db, sync ? "PRAGMA synchronous=FULL;" : "PRAGMA synchronous=OFF;");
  return db;
}

// One row of 4,000 bytes per page: as near to one 4 KiB page each as SQLite allows.
void FillSQLite(sqlite3* db, int pages) {
  std::vector<uint8_t> blob(4000);
  // This runs before BEGIN and so commits by itself; with synchronous=FULL that is a second synced
  // commit besides the one for the rows.
  Exec(db, "CREATE TABLE t(id INTEGER PRIMARY KEY, b BLOB);");
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?, ?)", -1, &insert, nullptr);
  // Without an explicit transaction every INSERT would commit, and in the synced run flush,
  // separately.
  Exec(db, "BEGIN");
  for (int i = 0; i < pages; ++i) {
    std::memset(blob.data(), i & 0xFF, blob.size());
    sqlite3_bind_int(insert, 1, i);
    // SQLITE_STATIC makes SQLite use the buffer in place, so it may be refilled only after the
    // step has run.
    sqlite3_bind_blob(insert, 2, blob.data(), int(blob.size()), SQLITE_STATIC);
    sqlite3_step(insert);
    // A statement must be reset before new values can be bound to it.
    sqlite3_reset(insert);
  }
  Exec(db, "COMMIT");
  sqlite3_finalize(insert);
}

void BM_WriteSQLite(benchmark::State& state) {
  const int pages = int(state.range(0));
  const bool sync = state.range(1) != 0;
  std::string name = BenchFile("sqlite") + ".db";
  for (auto _ : state) {
    // A file left from the previous iteration would already hold table t and its ids.
    std::filesystem::remove(name);
    sqlite3* db = OpenSQLite(name, sync);
    FillSQLite(db, pages);
    sqlite3_close(db);
  }
  std::filesystem::remove(name);
  state.SetBytesProcessed(state.iterations() * int64_t(pages) * kPageSize);
  state.SetLabel(sync ? "SQLite, synchronous=FULL" : "SQLite, synchronous=OFF");
}

// Filling the table is outside the timing. No transaction is open around the loop, so each SELECT
// is a read transaction of its own, with its own locking.
void BM_ReadSQLite(benchmark::State& state) {
  const int pages = int(state.range(0));
  std::string name = BenchFile("sqlite_read") + ".db";
  std::filesystem::remove(name);
  sqlite3* db = OpenSQLite(name, false);
  FillSQLite(db, pages);
  sqlite3_stmt* get = nullptr;
  sqlite3_prepare_v2(db, "SELECT b FROM t WHERE id = ?", -1, &get, nullptr);
  for (auto _ : state) {
    for (int i = 0; i < pages; ++i) {
      sqlite3_bind_int(get, 1, i);
      sqlite3_step(get);
      // The blob pointer is valid only until the statement is stepped or reset, so it is taken
      // before the reset.
      benchmark::DoNotOptimize(sqlite3_column_blob(get, 0));
      sqlite3_reset(get);
    }
  }
  sqlite3_finalize(get);
  sqlite3_close(db);
  std::filesystem::remove(name);
  state.SetBytesProcessed(state.iterations() * int64_t(pages) * kPageSize);
  state.SetLabel("SQLite");
}

// Four runs per function, named like BM_WriteClear/10000/1/real_time. Wall-clock time is used
// because waiting for the disk takes no CPU time; it also adds the /real_time suffix that Finalize
// looks up.
#define WRITE_ARGS ->ArgsProduct({{10000, 100000}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime()
#define READ_ARGS ->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()
BENCHMARK(BM_WriteClear) WRITE_ARGS;
BENCHMARK(BM_WriteAES128) WRITE_ARGS;
BENCHMARK(BM_WriteAES256) WRITE_ARGS;
BENCHMARK(BM_WriteSQLite) WRITE_ARGS;
BENCHMARK(BM_ReadClear) READ_ARGS;
BENCHMARK(BM_ReadAES128) READ_ARGS;
BENCHMARK(BM_ReadAES256) READ_ARGS;
BENCHMARK(BM_ReadClearShared) READ_ARGS;
BENCHMARK(BM_ReadSQLite) READ_ARGS;

// Keeps the real time of every run by name (the median when there are
// repetitions) and prints the ratios after the table.
class TRatioReporter : public benchmark::ConsoleReporter {
 public:
  // Repetitions of 5, 7 and 6 ms arrive first and their median, 6, afterwards under the same run
  // name, so the median overwrites whatever was kept. Once a median has been seen, later
  // repetitions no longer replace a stored time.
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      // A failed run leaves no time, so its ratios are left out.
      if (r.error_occurred) continue;
      const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
      if (r.run_type == Run::RT_Iteration && FTimes.count(r.run_name.str()) && !FTakeIterations) continue;
      if (median) FTakeIterations = false;
      if (median || r.run_type == Run::RT_Iteration) FTimes[r.run_name.str()] = r.GetAdjustedRealTime();
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    auto line = [&](const char* what, const std::string& ours, const std::string& other) {
      // Either side may be absent, for instance when a filter selects some benchmarks; indexing
      // the map then would insert a zero.
      if (!FTimes.count(ours) || !FTimes.count(other)) return;
      std::printf("  %-44s %6.2fx  (%.1f / %.1f ms)\n", what, FTimes[ours] / FTimes[other], FTimes[ours],
                  FTimes[other]);
    };
    std::printf("\nRatios (below 1: ours faster)\n");
    for (const char* n : {"10000", "100000"}) {
      const std::string pages(n);
      std::printf("%s pages\n", n);
      line("write, clear / SQLite synchronous=OFF", "BM_WriteClear/" + pages + "/0/real_time",
           "BM_WriteSQLite/" + pages + "/0/real_time");
      line("write, clear synced / SQLite synchronous=FULL", "BM_WriteClear/" + pages + "/1/real_time",
           "BM_WriteSQLite/" + pages + "/1/real_time");
      line("read, clear / SQLite", "BM_ReadClear/" + pages + "/real_time", "BM_ReadSQLite/" + pages + "/real_time");
      // Here the divisor is our own clear store, so 1.50x means that enciphering takes half as
      // long again.
      for (const char* aes : {"AES128", "AES256"}) {
        const std::string a(aes);
        line(("write, " + a + " / clear").c_str(), "BM_Write" + a + "/" + pages + "/0/real_time",
             "BM_WriteClear/" + pages + "/0/real_time");
        line(("write synced, " + a + " / clear").c_str(), "BM_Write" + a + "/" + pages + "/1/real_time",
             "BM_WriteClear/" + pages + "/1/real_time");
        line(("read, " + a + " / clear").c_str(), "BM_Read" + a + "/" + pages + "/real_time",
             "BM_ReadClear/" + pages + "/real_time");
      }
    }
  }

 private:
  std::map<std::string, double> FTimes;  // ms by run name
  bool FTakeIterations = true;           // until a median shows that repetitions run
};

}  // namespace

// A main of its own is needed to pass the reporter, which replaces the library's console output;
// that is why it calls the base class methods too. Arguments the library doesn't know end the
// program with 1 before anything runs.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
