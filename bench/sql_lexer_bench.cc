// libs: kv_engine_sql kv_collection_schema SQLite::SQLite3
// The SQL lexer on large scripts, in tokens per second: a collection's schema
// script repeated, and 100,000 INSERT statements. Beside it, SQLite's own
// tokenizer over the same text (sqlite3_complete walks every token of it) and
// sqlite3_prepare_v2 of the same INSERTs, which also parses and compiles: the
// figure our INSERT statements are to be measured against once they exist.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <string>

#include "engine/sql/lexer/ZYRLexer.h"
#include "organizer/data/CreateTablesScript.h"

namespace {

using kv::engine::sql::TZYRLexer;

std::string RepeatedSchema() {
  std::string s;
  for (int i = 0; i < 200; ++i) s += kv::organizer::CreateTablesScript();
  return s;
}

// 100,000 INSERTs of file rows, every one different.
std::string InsertScript(bool Bracketed) {
  std::string s;
  s.reserve(100000 * 170);
  const char* table = Bracketed ? "[NodeFiles]" : "NodeFiles";
  for (int i = 0; i < 100000; ++i) {
    s += "INSERT INTO ";
    s += table;
    s += " (NodeID, Filename, FileSize, SavedDate, FilenameOnly, FilePath) VALUES (";
    s += std::to_string(i % 977) + ", 'report " + std::to_string(i) + ".txt', '" + std::to_string(i % 4096) +
         " KB', '17/12/2026', 'report ''" + std::to_string(i) + "''', '\\" + std::to_string(i % 977) + "\\');\n";
  }
  return s;
}

void Lex(benchmark::State& state, const std::string& script) {
  int64_t tokens = 0, statements = 0;
  for (auto _ : state) {
    TZYRLexer lexer(script, nullptr);
    while (lexer.HasNextCommand()) {
      tokens += lexer.GetTokenCount();
      ++statements;
    }
  }
  state.SetItemsProcessed(tokens);
  state.SetBytesProcessed(static_cast<int64_t>(script.size()) * state.iterations());
  state.counters["statements"] = static_cast<double>(statements) / static_cast<double>(state.iterations());
}

// SQLite's tokenizer over the whole text.
void Complete(benchmark::State& state, const std::string& script) {
  for (auto _ : state) benchmark::DoNotOptimize(sqlite3_complete(script.c_str()));
  state.SetBytesProcessed(static_cast<int64_t>(script.size()) * state.iterations());
}

void BM_LexSchemaScript(benchmark::State& s) { Lex(s, RepeatedSchema()); }
void BM_SQLiteCompleteSchemaScript(benchmark::State& s) { Complete(s, RepeatedSchema()); }
void BM_LexInserts(benchmark::State& s) { Lex(s, InsertScript(true)); }
void BM_SQLiteCompleteInserts(benchmark::State& s) { Complete(s, InsertScript(false)); }

// Every INSERT prepared and finalized against the table in memory.
void BM_SQLitePrepareInserts(benchmark::State& state) {
  const std::string script = InsertScript(false);
  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  sqlite3_exec(db,
               "CREATE TABLE NodeFiles (FileID INTEGER PRIMARY KEY, NodeID INTEGER, Filename CHAR(250), "
               "FileSize CHAR(25), CreateDate DATETIME, SavedDate CHAR(25), FilenameOnly CHAR(50), Icon BLOB, "
               "FilePath CHAR(255), Notes TEXT)",
               nullptr, nullptr, nullptr);
  int64_t statements = 0;
  for (auto _ : state) {
    const char* tail = script.c_str();
    while (*tail != 0) {
      sqlite3_stmt* stmt = nullptr;
      if (sqlite3_prepare_v2(db, tail, -1, &stmt, &tail) != SQLITE_OK) state.SkipWithError(sqlite3_errmsg(db));
      if (stmt == nullptr) break;
      sqlite3_finalize(stmt);
      ++statements;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(script.size()) * state.iterations());
  state.counters["statements"] = static_cast<double>(statements) / static_cast<double>(state.iterations());
  sqlite3_close(db);
}

BENCHMARK(BM_LexSchemaScript)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SQLiteCompleteSchemaScript)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LexInserts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SQLiteCompleteInserts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SQLitePrepareInserts)->Unit(benchmark::kMillisecond);

}  // namespace
