// libs: kv_organizer SQLite::SQLite3
// The find window's search over a collection:
// - content search over 1,000 documents of 50 KB of RTF (goal: 2 s), each
//   read from its row and turned into plain text, beside SQLite scanning the
//   same plain texts with LIKE;
// - captions and file names only over a tree of 10,000 nodes and 10,000
//   file rows (goal: 100 ms), beside SQLite's LIKE over the same names.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/sql/database/ZYRDatabase.h"
#include "engine/sql/dataset/ZYRField.h"
#include "engine/sql/query/ZYRQuery.h"
#include "engine/sql/services/ZYREngine.h"
#include "engine/sql/services/ZYRLocalSQLServices.h"
#include "engine/sql/table/ZYRTable.h"
#include "organizer/data/CreateTablesScript.h"
#include "organizer/search/CollectionSearch.h"

namespace {

namespace fs = std::filesystem;
using namespace kv::engine::sql;
using namespace kv::organizer::search;

// Loads a collection database and an in-memory SQLite database with matching generated content,
// then times searches for "forecast" over both. Shared() builds the pair on its first call; Run
// drives the collection search, with or without document contents, and SQLiteCount drives the LIKE
// queries. The collection search is given both the database and a tree in memory, which are tied
// together by the NodeID values read back during the load. Each benchmark reports the hits of its
// last round as a counter.
constexpr int kDocuments = 1000;
constexpr size_t kDocumentBytes = 50 * 1024;
constexpr int kNodes = 10000;

// Words of a document; the searched word appears in one document of ten.
std::string PlainText(int Seed, size_t Bytes) {
  // The generator is seeded from the document number alone, so each run builds the same texts. The
  // 14 in the draw below is the length of this list and must change with it.
  static const char* const kWords[] = {"plan", "meeting", "garden", "invoice", "travel", "notes", "week",
                                       "letter", "review", "summer", "budget", "draft", "house", "school"};
  std::mt19937 random(uint32_t(Seed) * 7919u + 1);
  std::string out;
  // Stops at the first word that reaches the size, so a text can pass it by up to 8 characters:
  // 51,199 plus a 7-letter word and ". " is 51,208.
  while (out.size() < Bytes) {
    out += kWords[random() % 14];
    out += random() % 9 == 0 ? ". " : " ";
  }
  if (Seed % 10 == 0) out += " Quarterly Forecast";
  return out;
}

std::string Rtf(const std::string& Text) {
  std::string out = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0 Arial;}}\\f0\\fs20 ";
  // The words hold no backslash or brace, so the text goes into the RTF unescaped. A text of
  // 51,200 characters becomes 86 paragraphs, the last one shorter. The newline ends the \par
  // control word, so the letters that follow do not join it.
  for (size_t i = 0; i < Text.size(); i += 600) out += Text.substr(i, 600) + "\\par\n";
  return out + "}";
}

struct TCollection {
  // The process id keeps two runs at the same time from sharing a directory.
  fs::path Dir = fs::temp_directory_path() / ("kv_search_bench_" + std::to_string(::getpid()));
  std::unique_ptr<TZYREngine> Engine = std::make_unique<TZYREngine>(std::make_unique<TZYRLocalSQLServices>());
  std::unique_ptr<TZYRDatabase> Db;
  kv::ui::tree::TTreeNodes Tree;
  sqlite3* Lite = nullptr;

  TCollection() {
    fs::create_directories(Dir);
    Db = std::make_unique<TZYRDatabase>(*Engine);
    Db->SetDatabaseName("OstravineDB");
    Db->SetDatabaseFileName((Dir / "bench.adb").string());
    Db->GetOptions().SetPageSize(65535);
    Db->SetExclusive(true);  // as the data module opens a collection
    Db->CreateDatabase();
    Db->Open();
    TZYRQuery q(*Engine);
    q.SetDatabaseName("OstravineDB");
    q.SetSQLText(std::string(kv::organizer::CreateTablesScript()));
    q.ExecSQL();
    sqlite3_open(":memory:", &Lite);
    sqlite3_exec(Lite, "CREATE TABLE docs (id INTEGER PRIMARY KEY, notes TEXT, body TEXT);"
                       "CREATE TABLE names (id INTEGER PRIMARY KEY, name TEXT); BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* doc = nullptr;
    sqlite3_stmt* name = nullptr;
    sqlite3_prepare_v2(Lite, "INSERT INTO docs (notes, body) VALUES (?, ?)", -1, &doc, nullptr);
    sqlite3_prepare_v2(Lite, "INSERT INTO names (name) VALUES (?)", -1, &name, nullptr);

    Db->StartTransaction();
    TZYRTable nodes(*Engine), files(*Engine);
    for (auto* t : {&nodes, &files}) t->SetDatabaseName("OstravineDB");
    nodes.SetTableName("NodeData");
    files.SetTableName("NodeFiles");
    nodes.Open();
    files.Open();
    std::vector<int32_t> ids;
    for (int i = 0; i < kNodes; ++i) {
      nodes.Append();
      nodes.FieldByName("Nodetype").SetAsString("Document");
      if (i < kDocuments) {
        const std::string text = PlainText(i, kDocumentBytes);
        nodes.FieldByName("Notes").SetAsString("notes of node " + std::to_string(i));
        nodes.FieldByName("Data").SetAsString(Rtf(text));
        sqlite3_bind_text(doc, 1, ("notes of node " + std::to_string(i)).c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(doc, 2, text.c_str(), int(text.size()), SQLITE_TRANSIENT);
        sqlite3_step(doc);
        sqlite3_reset(doc);
      }
      nodes.Post();
      // NodeID is not set by this code, so it is read back after Post; the file row and the tree
      // node both need it to refer to this node.
      ids.push_back(nodes.FieldByName("NodeID").GetAsInteger());
      // Every hundredth file has the searched word in its name, 100 of the 10,000.
      const std::string file = "scan " + std::to_string(i) + (i % 100 == 0 ? " forecast.pdf" : ".pdf");
      files.Append();
      files.FieldByName("NodeID").SetAsInteger(ids.back());
      files.FieldByName("FilenameOnly").SetAsString(file);
      files.Post();
      sqlite3_bind_text(name, 1, file.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(name);
      sqlite3_reset(name);
      const std::string caption = "Node " + std::to_string(i);
      sqlite3_bind_text(name, 1, caption.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(name);
      sqlite3_reset(name);
    }
    Db->Commit();
    sqlite3_finalize(doc);
    sqlite3_finalize(name);
    sqlite3_exec(Lite, "COMMIT", nullptr, nullptr, nullptr);
    // Ten top-level nodes of a thousand children each.
    for (int i = 0; i < kNodes; ++i) {
      kv::ui::tree::TTreeNode n;
      n.Caption = "Node " + std::to_string(i);
      n.Identifier = std::to_string(ids[size_t(i)]);
      // Nodes 0, 1000, 2000 and so on open a new top-level node and the others join the last one
      // opened, so node 0 has 1 to 999 below it. Tree.back() is valid because i = 0 pushes first.
      if (i % 1000 == 0) Tree.push_back(n);
      else Tree.back().Children.push_back(n);
    }
  }
  // The database is closed and released before its directory is removed and before the engine it
  // was built on goes. A failed removal is reported in ec instead of thrown.
  ~TCollection() {
    sqlite3_close(Lite);
    Db->Close();
    Db.reset();
    std::error_code ec;
    fs::remove_all(Dir, ec);
  }
};

TCollection& Shared() {
  static TCollection* c = new TCollection;
  return *c;
}

void Run(benchmark::State& State, bool Content) {
  TCollection& c = Shared();
  TCollectionSearch search(*c.Engine, "OstravineDB");
  const TSearchText text("forecast");
  size_t hits = 0;
  for (auto _ : State) {
    // Built inside the loop, so preparing the tree counts as part of each search.
    const TSearchTree tree(c.Tree);
    std::vector<TSearchHit> found;
    search.Run(text, Content, tree, found, [](int) { return false; });
    hits = found.size();
  }
  State.counters["hits"] = double(hits);
}

void BM_ContentSearch1000Documents(benchmark::State& State) { Run(State, true); }
BENCHMARK(BM_ContentSearch1000Documents)->Unit(benchmark::kMillisecond);

void BM_CaptionsAndFileNames10000Nodes(benchmark::State& State) { Run(State, false); }
BENCHMARK(BM_CaptionsAndFileNames10000Nodes)->Unit(benchmark::kMillisecond);

// Sql must return one row with one integer, as count(*) does even when nothing matches. The value
// is read before the reset, which ends the row.
void SQLiteCount(benchmark::State& State, const char* Sql) {
  TCollection& c = Shared();
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(c.Lite, Sql, -1, &st, nullptr);
  int64_t hits = 0;
  for (auto _ : State) {
    sqlite3_step(st);
    hits = sqlite3_column_int64(st, 0);
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  State.counters["hits"] = double(hits);
}

void BM_SQLiteLikeOverPlainTexts(benchmark::State& State) {
  // LIKE ignores case for ASCII letters, so the lower-case pattern finds the capitalised
  // "Forecast" that PlainText adds to 100 of the documents.
  SQLiteCount(State, "SELECT count(*) FROM docs WHERE notes LIKE '%forecast%' OR body LIKE '%forecast%'");
}
BENCHMARK(BM_SQLiteLikeOverPlainTexts)->Unit(benchmark::kMillisecond);

void BM_SQLiteLikeOverNames(benchmark::State& State) {
  SQLiteCount(State, "SELECT count(*) FROM names WHERE name LIKE '%forecast%'");
}
BENCHMARK(BM_SQLiteLikeOverNames)->Unit(benchmark::kMillisecond);

}  // namespace
