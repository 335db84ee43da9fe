// libs: kv_engine_sql SQLite::SQLite3
// The SQL lexer on large scripts, in tokens per second: a collection's schema
// script repeated, and 100,000 INSERT statements. Beside it, SQLite's own
// tokenizer over the same text (sqlite3_complete walks every token of it) and
// sqlite3_prepare_v2 of the same INSERTs, which also parses and compiles: the
// figure our INSERT statements are to be measured against once they exist.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <string>

#include "engine/sql/lexer/ZYRLexer.h"

namespace {

using kv::engine::sql::TZYRLexer;

// A collection's tables as the organizer creates them.
const char* SchemaScript = R"(CREATE TABLE [Treeview] (
  [Node] BLOB BLOBBLOCKSIZE 102400 BLOBCOMPRESSIONALGORITHM NONE BLOBCOMPRESSIONMODE 0,
  [CopyMode] LOGICAL,
  [SortOrder] SIGNEDINT32,
  [BackupNumber] SIGNEDINT32 DEFAULT 1);
CREATE TABLE [NodeTypes] ([NodeType] CHAR (25), CONSTRAINT [IDXType] PRIMARY KEY ([NodeType]));
INSERT INTO [NodeTypes] ([NodeType]) VALUES ('Files');
INSERT INTO [NodeTypes] ([NodeType]) VALUES ('SpreadSheet');
INSERT INTO [NodeTypes] ([NodeType]) VALUES ('Document');
INSERT INTO [NodeTypes] ([NodeType]) VALUES ('Root');
INSERT INTO [NodeTypes] ([NodeType]) VALUES ('Pictures');
CREATE TABLE [NodeData] (
  [NodeID] AUTOINC (AUTOINC INITIALVALUE 0 INCREMENT 1 NOMINVALUE MAXVALUE 2147483647 NOCYCLED),
  [Nodetype] CHAR (25),
  [Data] BLOB BLOBBLOCKSIZE 102400 BLOBCOMPRESSIONALGORITHM NONE BLOBCOMPRESSIONMODE 0,
  [Sheet] BLOB BLOBBLOCKSIZE 102400 BLOBCOMPRESSIONALGORITHM NONE BLOBCOMPRESSIONMODE 0,
  [DiagramS] BLOB BLOBBLOCKSIZE 102400 BLOBCOMPRESSIONALGORITHM NONE BLOBCOMPRESSIONMODE 0,
  [Notes] MEMO BLOBBLOCKSIZE 102400 BLOBCOMPRESSIONALGORITHM NONE BLOBCOMPRESSIONMODE 0,
  [Icon] GRAPHIC BLOBBLOCKSIZE 102400 BLOBCOMPRESSIONALGORITHM NONE BLOBCOMPRESSIONMODE 0,
  [TextZoom] SIGNEDINT32,
  TextLayout CHAR (15) DEFAULT 'Normal',
  [Picture_Col] SIGNEDINT32 DEFAULT 5 MINVALUE 0 MAXVALUE 15,
  [Picture_Row] SIGNEDINT32 DEFAULT 4 MINVALUE 1 MAXVALUE 10,
  [ShowTN] LOGICAL DEFAULT True,
  CONSTRAINT [IDXNode] PRIMARY KEY ([NodeID]),
  CONSTRAINT [FK_Type] FOREIGN KEY ([NodeType]) REFERENCES [nodetypes] ON DELETE CASCADE ON UPDATE CASCADE);
CREATE TABLE [NodePictures] (
  [PictureID] AUTOINC (AUTOINCINTEGER INITIALVALUE 0 INCREMENT 1 NOMINVALUE MAXVALUE 2147483647 NOCYCLED),
  [NodeID] SIGNEDINT32,
  [Filename] CHAR (250),
  [FileSize] CHAR (25),
  [CreateDate] DATETIME,
  [SavedDate] CHAR (25),
  [FilenameOnly] CHAR (50),
  ImageFile GRAPHIC BLOBBLOCKSIZE 102400 BLOBCOMPRESSIONALGORITHM NONE BLOBCOMPRESSIONMODE 0,
  [Notes] MEMO BLOBBLOCKSIZE 102400 BLOBCOMPRESSIONALGORITHM NONE BLOBCOMPRESSIONMODE 0,
  [ThumbNail] GRAPHIC BLOBBLOCKSIZE 102400 BLOBCOMPRESSIONALGORITHM NONE BLOBCOMPRESSIONMODE 0,
  [DisplayThumbnail] LOGICAL,
  CONSTRAINT [FKImageid] PRIMARY KEY ([PictureID]),
  CONSTRAINT [FK_000001] FOREIGN KEY ([NodeID]) REFERENCES [nodedata] ON DELETE CASCADE ON UPDATE CASCADE);
CREATE TABLE [NodeFiles] (
  [FileID] AUTOINC (AUTOINCINTEGER INITIALVALUE 0 INCREMENT 1 NOMINVALUE MAXVALUE 2147483647 NOCYCLED),
  [NodeID] SIGNEDINT32,
  [Filename] CHAR (250),
  [FileSize] CHAR (25),
  [CreateDate] DATETIME,
  [SavedDate] CHAR (25),
  [FilenameOnly] CHAR (50),
  [Icon] BLOB BLOBBLOCKSIZE 102400 BLOBCOMPRESSIONALGORITHM NONE BLOBCOMPRESSIONMODE 0,
  [FilePath] CHAR (255),
  [Notes] MEMO BLOBBLOCKSIZE 102400 BLOBCOMPRESSIONALGORITHM NONE BLOBCOMPRESSIONMODE 0,
  CONSTRAINT [IDXFileID] PRIMARY KEY ([FileID]),
  CONSTRAINT [FK_000001] FOREIGN KEY ([NodeID]) REFERENCES [nodedata] ON DELETE CASCADE ON UPDATE CASCADE);
CREATE TABLE [RebuildTree] (
  [NodeID] SIGNEDINT32, [ParentID] SIGNEDINT32, [Description] CHAR (45), [Type] CHAR (15),
  [Position] SIGNEDINT32, [Level] SIGNEDINT32, [ImageIndex] SIGNEDINT32, [StringData] CHAR (25));
)";

std::string RepeatedSchema() {
  std::string s;
  for (int i = 0; i < 200; ++i) s += SchemaScript;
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
