// An in-memory SQLite database that differential tests run the same SQL on
// as ours. Our collation is registered as "KV", so ORDER BY and comparisons
// written "COLLATE KV" order text as the engine does.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <string_view>
#include <vector>

#include "common/Collation.h"

namespace kv::engine::sql::sqltest {

class TSQLiteOracle {
 public:
  TSQLiteOracle() {
    sqlite3_open(":memory:", &FDb);
    sqlite3_create_collation(FDb, "KV", SQLITE_UTF8, nullptr, Collate);
  }
  ~TSQLiteOracle() { sqlite3_close(FDb); }
  TSQLiteOracle(const TSQLiteOracle&) = delete;
  TSQLiteOracle& operator=(const TSQLiteOracle&) = delete;

  // Runs SQL; the rows it changed.
  int Exec(const std::string& SQL) {
    EXPECT_EQ(sqlite3_exec(FDb, SQL.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << SQL << sqlite3_errmsg(FDb);
    return sqlite3_changes(FDb);
  }
  // The result rows, values joined by '|', NULL as "NULL".
  std::vector<std::string> Rows(const std::string& SQL) {
    std::vector<std::string> rows;
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(FDb, SQL.c_str(), -1, &st, nullptr), SQLITE_OK) << SQL << sqlite3_errmsg(FDb);
    while (st != nullptr && sqlite3_step(st) == SQLITE_ROW) {
      std::string row;
      for (int i = 0; i < sqlite3_column_count(st); ++i) {
        if (i > 0) row += '|';
        const unsigned char* t = sqlite3_column_text(st, i);
        row += t == nullptr ? std::string("NULL") : std::string(reinterpret_cast<const char*>(t));
      }
      rows.push_back(row);
    }
    sqlite3_finalize(st);
    return rows;
  }

 private:
  static int Collate(void*, int n1, const void* a, int n2, const void* b) {
    return CollateUtf8(std::string_view(static_cast<const char*>(a), size_t(n1)),
                       std::string_view(static_cast<const char*>(b), size_t(n2)), false);
  }
  sqlite3* FDb = nullptr;
};

}  // namespace kv::engine::sql::sqltest
