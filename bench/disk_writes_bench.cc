// libs: kv_engine_storage kv_storage_sql_doubles SQLite::SQLite3
// Large writes to a disk table beside SQLite doing the same work in the same
// run, on a table with an integer key, an indexed name of 20-200
// characters, a float, a note and a BLOB:
//   - 100,000 and 1,000,000 rows inserted in one transaction (one synced
//     commit). Each runs in a child process of its own, so that the child's
//     peak resident memory (counter peak_MiB, above what the child held
//     when it started: base_MiB) is the work's alone, and a large
//     transaction's memory is seen next to SQLite's; 100,000 rows again
//     with the whole file held in memory by both, for the CPU alone;
//   - one row with a 50 MiB BLOB, committed and synced, in a new file.
// Durability as in disk_table_bench: our rollback journal and synced
// commits, SQLite's journal_mode=DELETE and synchronous=FULL, 4 KiB pages
// both.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "bench/DiskWritesTable.h"

namespace {

using namespace kv::engine;
using namespace kv::engine::disktest;

constexpr size_t kBigBlob = size_t(50) << 20;

struct TOurs : TWritesTable {
  TOurs(const std::string& What, bool Sync) : TWritesTable("diskwrites_" + What, Sync) {}
};

struct TSQLite : TBenchSQLite {
  TSQLite(const std::string& What, bool Sync)
      : TBenchSQLite("diskwrites_" + What,
                     std::string("PRAGMA page_size=4096; PRAGMA journal_mode=DELETE; PRAGMA synchronous=") +
                         (Sync ? "FULL;" : "OFF;") +
                         "CREATE TABLE T (ID INTEGER PRIMARY KEY, Name VARCHAR(200), Amount REAL, Note TEXT, Body BLOB);"
                         "CREATE INDEX ByName ON T (Name);",
                     "INSERT INTO T (ID, Name, Amount, Note, Body) VALUES (?, ?, ?, ?, ?)") {}
  void Add(int R, const std::string* Body = nullptr) {
    const std::string name = WritesName(R), note = WritesNote(R);
    sqlite3_bind_int(Insert, 1, R);
    sqlite3_bind_text(Insert, 2, name.c_str(), int(name.size()), SQLITE_TRANSIENT);
    sqlite3_bind_double(Insert, 3, R * 0.25);
    sqlite3_bind_text(Insert, 4, note.c_str(), int(note.size()), SQLITE_TRANSIENT);
    if (Body)
      sqlite3_bind_blob(Insert, 5, Body->data(), int(Body->size()), SQLITE_STATIC);
    else
      sqlite3_bind_null(Insert, 5);
    Step(Insert);
  }
  void AddInTransaction(int Count) {
    Exec("BEGIN");
    for (int r = 0; r < Count; ++r) Add(r);
    Exec("COMMIT");
  }
};

double Seconds(clockid_t Clock) {
  timespec t{};
  clock_gettime(Clock, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

int64_t PeakKiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// Runs Work in a child process: the timings and memory it reports.
struct TChildResult {
  double Wall = 0, Cpu = 0;
  int64_t BaseKiB = 0, PeakKiB = 0;
  bool Ok = false;
};
template <class TWork>
TChildResult InChild(TWork Work) {
  int pipeFds[2];
  TChildResult result;
  if (pipe(pipeFds) != 0) return result;
  const pid_t child = fork();
  if (child == 0) {
    close(pipeFds[0]);
    TChildResult r;
    r.BaseKiB = PeakKiB();
    try {
      const double wall = Seconds(CLOCK_MONOTONIC), cpu = Seconds(CLOCK_PROCESS_CPUTIME_ID);
      Work();
      r.Wall = Seconds(CLOCK_MONOTONIC) - wall;
      r.Cpu = Seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu;
      r.Ok = true;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
    }
    r.PeakKiB = PeakKiB();
    (void)!write(pipeFds[1], &r, sizeof r);
    _exit(0);
  }
  close(pipeFds[1]);
  if (child > 0) {
    if (read(pipeFds[0], &result, sizeof result) != ssize_t(sizeof result)) result.Ok = false;
    waitpid(child, nullptr, 0);
  }
  close(pipeFds[0]);
  return result;
}

template <class TWork>
void TimeInChild(benchmark::State& state, int64_t Items, const char* Label, TWork Work) {
  TChildResult last;
  for (auto _ : state) {
    last = InChild(Work);
    if (!last.Ok) {
      state.SkipWithError("child failed");
      return;
    }
    state.SetIterationTime(last.Wall);
  }
  state.counters["cpu_ms"] = last.Cpu * 1e3;
  state.counters["base_MiB"] = double(last.BaseKiB) / 1024;
  state.counters["peak_MiB"] = double(last.PeakKiB - last.BaseKiB) / 1024;
  state.SetItemsProcessed(state.iterations() * Items);
  state.SetLabel(Label);
}

// Arguments: rows; 1 when both engines hold the whole file in memory until
// the commit (CPU alone, memory no bound), 0 with their default memory.
void BM_InsertRowsOurs(benchmark::State& state) {
  const int rows = int(state.range(0));
  const bool cached = state.range(1) != 0;
  TimeInChild(state, rows, "ours", [rows, cached] {
    TOurs ours("bulk", true);
    if (cached) ours.HoldWholeFile();
    ours.InsertInTransaction(rows);
  });
}

void BM_InsertRowsSQLite(benchmark::State& state) {
  const int rows = int(state.range(0));
  const bool cached = state.range(1) != 0;
  TimeInChild(state, rows, "SQLite", [rows, cached] {
    TSQLite lite("bulk", true);
    if (cached) lite.HoldWholeFile();
    lite.AddInTransaction(rows);
  });
}

const std::string& BigBlob() {
  static const std::string blob = [] {
    std::string b(kBigBlob, '\0');
    uint32_t k = 11;
    for (char& c : b) c = char((k = k * 1103515245u + 12345u) >> 24);
    return b;
  }();
  return blob;
}

// One row holding a 50 MiB BLOB in a new file, committed and synced.
void BM_BigBlobWriteOurs(benchmark::State& state) {
  BigBlob();
  for (auto _ : state) {
    state.PauseTiming();
    auto ours = std::make_unique<TOurs>("bigblob", true);
    state.ResumeTiming();
    ours->Insert(1, &BigBlob());
    state.PauseTiming();
    ours.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * int64_t(kBigBlob));
  state.SetLabel("ours");
}

void BM_BigBlobWriteSQLite(benchmark::State& state) {
  BigBlob();
  for (auto _ : state) {
    state.PauseTiming();
    auto lite = std::make_unique<TSQLite>("bigblob", true);
    state.ResumeTiming();
    lite->Add(1, &BigBlob());
    state.PauseTiming();
    lite.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * int64_t(kBigBlob));
  state.SetLabel("SQLite");
}

// Rows, and 1 when both engines hold the whole file in memory.
void InsertRowsCases(benchmark::internal::Benchmark* B) {
  B->Args({100000, 0})->Args({1000000, 0})->Args({100000, 1});
  B->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_InsertRowsOurs)->Apply(InsertRowsCases);
BENCHMARK(BM_InsertRowsSQLite)->Apply(InsertRowsCases);
BENCHMARK(BM_BigBlobWriteOurs)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BigBlobWriteSQLite)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
