// The SQLite side of the row benchmarks: a table t(id, name, amount) or
// t(id, name, amount, picture), filled in one transaction and scanned whole.
#pragma once

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kv::bench {

// Inserts rows (v, Name(v), v * 0.25) for v below Count; with Picture, t has a
// fourth column that gets Blob (NULL without one).
template <class TName>
void FillSQLiteRows(sqlite3* Db, int Count, TName Name, bool Picture = false,
                    const std::vector<uint8_t>* Blob = nullptr) {
  sqlite3_exec(Db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(Db, Picture ? "INSERT INTO t VALUES(?, ?, ?, ?)" : "INSERT INTO t VALUES(?, ?, ?)", -1, &insert,
                     nullptr);
  for (int v = 0; v < Count; ++v) {
    const std::string n = Name(v);
    sqlite3_bind_int(insert, 1, v);
    sqlite3_bind_text(insert, 2, n.c_str(), int(n.size()), SQLITE_TRANSIENT);
    sqlite3_bind_double(insert, 3, v * 0.25);
    if (Picture) {
      if (Blob)
        sqlite3_bind_blob(insert, 4, Blob->data(), int(Blob->size()), SQLITE_STATIC);
      else
        sqlite3_bind_null(insert, 4);
    }
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_exec(Db, "COMMIT", nullptr, nullptr, nullptr);
}

// Steps through every row's id, name and amount once an iteration, reading
// byte NameByte of each name.
inline void ScanSQLiteRows(benchmark::State& state, sqlite3* Db, int Rows, int NameByte, const char* Label) {
  sqlite3_stmt* query = nullptr;
  sqlite3_prepare_v2(Db, "SELECT id, name, amount FROM t", -1, &query, nullptr);
  int64_t seen = 0;
  for (auto _ : state) {
    while (sqlite3_step(query) == SQLITE_ROW) seen += sqlite3_column_text(query, 1)[NameByte];
    sqlite3_reset(query);
  }
  sqlite3_finalize(query);
  benchmark::DoNotOptimize(seen);
  state.SetItemsProcessed(state.iterations() * Rows);
  state.SetLabel(Label);
}

}  // namespace kv::bench
