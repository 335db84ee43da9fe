// libs: kv_engine_storage SQLite::SQLite3
// Commit latency of a disk database: 1, 10 and 100 changed pages of 4 KiB per
// commit, synced through the rollback journal and unsynced, beside SQLite in
// rollback-journal mode (synchronous FULL and OFF) updating as many rows of
// one page each, in the same run.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/storage/pages/ZYRDiskPageManager.h"

namespace {

using namespace kv::engine;

// Two benchmarks run the same workload against two stores: 200 pages or rows are written first,
// outside the timing, and each timed iteration then overwrites a window of them and commits. The
// window start moves on by its own length modulo kRows, so successive commits touch different
// pages and return to the front at the end. The fill byte changes with each iteration, so a commit
// has new contents to write. The two arguments choose the window length and whether commits are
// synced.
constexpr int kPageSize = 4096;
// Must be at least the largest window, 100, or one commit would change the same page twice. It is
// also a multiple of 1, 10 and 100, so a window does not wrap in its middle.
constexpr int kRows = 200;

std::string BenchFile(const char* what) {
  return (std::filesystem::temp_directory_path() /
          (std::string("kv_bench_commit_") + what + "_" + std::to_string(::getpid())))
      .string();
}

// Arguments: pages per commit, synced (1) or not (0).
void BM_CommitOurs(benchmark::State& state) {
  const int pages = int(state.range(0));
  const bool sync = state.range(1) != 0;
  std::string name = BenchFile("ours") + ".adb";
  {
    TZYRDiskPageManager maker({10, 10});
    maker.CreateFile(name, kPageSize, 8);
    for (int i = 0; i < kRows; ++i) maker.ReleasePage(maker.AddNewPage(1));
    maker.ApplyChanges(1);
    maker.CloseFile();
  }
  {
    TZYRDiskPageManager store({10, 10});
    bool readOnly = false;
    store.OpenFile(name, readOnly, true, false);
    store.SetSyncCommits(sync);
    int first = 0;
    uint8_t value = 0;
    for (auto _ : state) {
      // Wraps from 255 to 0. A page comes round again after 200 commits at one page each, 20 at
      // ten or 2 at a hundred, so it meets a different byte each time.
      ++value;
      for (int i = 0; i < pages; ++i) {
        // Page numbers start at 3 here. With 100 pages per commit, first = 0 covers pages 3 to
        // 102, first = 100 covers 103 to 202, and then the cycle repeats.
        TZYRPage* p = store.GetPage(1, 3 + (first + i) % kRows);
        std::memset(p->GetData(), value, size_t(p->GetDataSize()));
        // The memset goes through a raw pointer, so the page must be marked as changed explicitly,
        // and while it is still held.
        p->SetDirty(true);
        store.ReleasePage(p);
      }
      store.ApplyChanges(1);
      first = (first + pages) % kRows;
    }
    store.CloseFile();
  }
  std::filesystem::remove(name);
  state.SetItemsProcessed(state.iterations() * pages);
  state.SetLabel(sync ? "ours, synced" : "ours, unsynced");
}

void Exec(sqlite3* db, const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    // The message belongs to SQLite, so it is copied before being freed and thrown.
    std::string text = error ? error : "?";
    sqlite3_free(error);
    throw std::runtime_error(text);
  }
}

void BM_CommitSQLite(benchmark::State& state) {
  const int pages = int(state.range(0));
  const bool sync = state.range(1) != 0;
  std::string name = BenchFile("sqlite") + ".db";
  sqlite3* db = nullptr;
  sqlite3_open(name.c_str(), &db);
  // The page size has to be set before the first table is created, since it applies to a database
  // that is still empty.
  Exec(db, "PRAGMA page_size=4096; PRAGMA journal_mode=DELETE;");
  Exec(db, sync ? "PRAGMA synchronous=FULL;" : "PRAGMA synchronous=OFF;");
  Exec(db, "CREATE TABLE t(id INTEGER PRIMARY KEY, b BLOB);");
  // A row of 3,900 bytes fills one 4 KiB page, as one of our pages does.
  std::vector<uint8_t> blob(3900, 0);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?, ?)", -1, &insert, nullptr);
  Exec(db, "BEGIN");
  for (int i = 0; i < kRows; ++i) {
    sqlite3_bind_int(insert, 1, i);
    // SQLITE_STATIC makes SQLite read the vector in place, so its bytes must stay unchanged until
    // the step is done.
    sqlite3_bind_blob(insert, 2, blob.data(), int(blob.size()), SQLITE_STATIC);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  Exec(db, "COMMIT");
  sqlite3_finalize(insert);
  sqlite3_stmt* update = nullptr;
  sqlite3_prepare_v2(db, "UPDATE t SET b = ? WHERE id = ?", -1, &update, nullptr);
  int first = 0;
  uint8_t value = 0;
  for (auto _ : state) {
    std::memset(blob.data(), ++value, blob.size());
    Exec(db, "BEGIN");
    for (int i = 0; i < pages; ++i) {
      sqlite3_bind_blob(update, 1, blob.data(), int(blob.size()), SQLITE_STATIC);
      sqlite3_bind_int(update, 2, (first + i) % kRows);
      sqlite3_step(update);
      sqlite3_reset(update);
    }
    Exec(db, "COMMIT");
    first = (first + pages) % kRows;
  }
  // Statements are finalized first, because sqlite3_close refuses to close a connection that still
  // has them.
  sqlite3_finalize(update);
  sqlite3_close(db);
  std::filesystem::remove(name);
  state.SetItemsProcessed(state.iterations() * pages);
  state.SetLabel(sync ? "SQLite, synchronous=FULL" : "SQLite, synchronous=OFF");
}

#define COMMIT_ARGS ->ArgsProduct({{1, 10, 100}, {1, 0}})->Unit(benchmark::kMicrosecond)
BENCHMARK(BM_CommitOurs) COMMIT_ARGS;
BENCHMARK(BM_CommitSQLite) COMMIT_ARGS;

}  // namespace
