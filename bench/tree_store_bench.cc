// libs: kv_organizer SQLite::SQLite3
// The node tree saved into and rebuilt from a collection, 10,000 items
// (goals: save within 1 s, rebuild within 0.5 s):
// - a save: one transaction that drops the old generation, demotes the
//   current one and inserts 10,000 rows, synced at commit;
// - the rows read back and the tree built from them, and the whole rebuild
//   into the tree widget as opening a collection does it;
// beside SQLite doing the same save and read on the same rows in the same
// run (its default synced rollback journal, one transaction, a prepared
// INSERT; a SELECT of the current generation ordered by position).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <QApplication>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/sql/services/ZYREngine.h"
#include "engine/sql/services/ZYRLocalSQLServices.h"
#include "organizer/data/DataForm.h"
#include "organizer/tree/NodeTreeController.h"
#include "organizer/tree/TreeStore.h"
#include "platform/ui/ScriptedDialogService.h"
#include "platform/ui/tree/model/TreeRows.h"
#include "platform/ui/tree/widget/NodeTree.h"

namespace {

namespace fs = std::filesystem;
using kv::ui::tree::TTreeNode;
using kv::ui::tree::TTreeNodes;

constexpr int kItems = 10000;

QApplication& App() {
  static int argc = 1;
  static char name[] = "tree_store_bench";
  static char* argv[] = {name, nullptr};
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// 100 top-level nodes of 99 descendants each, in three levels, every
// tenth with an identifier.
TTreeNodes BigTree() {
  TTreeNodes nodes;
  int n = 0;
  auto make = [&n](TTreeNode& Node) {
    Node.Caption = "Node number " + std::to_string(n) + " of the big tree";
    if (n % 10 == 0) Node.Identifier = std::to_string(n);
    Node.ImageIndex = Node.SelectedIndex = n % 8;
    ++n;
  };
  for (int r = 0; r < 100; ++r) {
    TTreeNode& root = nodes.emplace_back();
    make(root);
    for (int c = 0; c < 9; ++c) {
      TTreeNode& child = root.Children.emplace_back();
      make(child);
      for (int g = 0; g < 10; ++g) make(child.Children.emplace_back());
    }
  }
  return nodes;
}

std::string TempFile(const char* Stem, const char* Ext) {
  return (fs::temp_directory_path() / (std::string(Stem) + std::to_string(::getpid()) + Ext)).string();
}

// A new collection with the tree saved twice (both generations full).
struct TOurs {
  std::string File = TempFile("kv_bench_tree_", ".adb");
  std::unique_ptr<kv::engine::sql::TZYREngine> Engine =
      std::make_unique<kv::engine::sql::TZYREngine>(std::make_unique<kv::engine::sql::TZYRLocalSQLServices>());
  std::unique_ptr<kv::organizer::TDataForm> Form;
  std::unique_ptr<kv::organizer::TTreeStore> Store;
  TTreeNodes Tree = BigTree();

  TOurs() {
    App();
    fs::remove(File);
    Form = std::make_unique<kv::organizer::TDataForm>(*Engine);
    Form->CreateCollection(File);
    Form->OpenTables();
    Store = std::make_unique<kv::organizer::TTreeStore>(*Form);
    Store->Save(Tree);
    Store->Save(Tree);
  }
  ~TOurs() {
    Store.reset();
    Form.reset();
    fs::remove(File);
  }
};

struct TSQLite {
  std::string File = TempFile("kv_bench_tree_sqlite_", ".db");
  sqlite3* Db = nullptr;
  std::vector<kv::ui::tree::TTreeRow> Rows = kv::ui::tree::PlanTreeRows(BigTree());

  TSQLite() {
    fs::remove(File);
    sqlite3_open(File.c_str(), &Db);
    sqlite3_exec(Db,
                 "CREATE TABLE RebuildTree (NodeID INTEGER, ParentID INTEGER, Description VARCHAR(45), "
                 "Type VARCHAR(15), Position INTEGER, Level INTEGER, ImageIndex INTEGER, StringData VARCHAR(25))",
                 nullptr, nullptr, nullptr);
    Save();
    Save();
  }
  ~TSQLite() {
    sqlite3_close(Db);
    fs::remove(File);
  }
  void Save() {
    sqlite3_exec(Db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_exec(Db, "DELETE FROM RebuildTree WHERE Type = 'Old'", nullptr, nullptr, nullptr);
    sqlite3_exec(Db, "UPDATE RebuildTree SET Type = 'Old'", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(Db, "INSERT INTO RebuildTree VALUES (?, ?, ?, 'New', ?, ?, ?, ?)", -1, &insert, nullptr);
    for (const auto& r : Rows) {
      r.NodeID ? sqlite3_bind_int(insert, 1, *r.NodeID) : sqlite3_bind_null(insert, 1);
      r.ParentID ? sqlite3_bind_int(insert, 2, *r.ParentID) : sqlite3_bind_null(insert, 2);
      sqlite3_bind_text(insert, 3, r.Description.c_str(), int(r.Description.size()), SQLITE_STATIC);
      sqlite3_bind_int(insert, 4, r.Position);
      sqlite3_bind_int(insert, 5, r.Level);
      sqlite3_bind_int(insert, 6, r.ImageIndex);
      r.StringData.empty() ? sqlite3_bind_null(insert, 7)
                           : sqlite3_bind_text(insert, 7, r.StringData.c_str(), int(r.StringData.size()),
                                               SQLITE_STATIC);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(Db, "COMMIT", nullptr, nullptr, nullptr);
  }
  int64_t Read() {
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(Db, "SELECT * FROM RebuildTree WHERE Type = 'New' ORDER BY Position", -1, &select, nullptr);
    int64_t seen = 0;
    while (sqlite3_step(select) == SQLITE_ROW) seen += sqlite3_column_bytes(select, 2) + sqlite3_column_int(select, 4);
    sqlite3_finalize(select);
    return seen;
  }
};

void BM_SaveTree(benchmark::State& state) {
  TOurs ours;
  for (auto _ : state) ours.Store->Save(ours.Tree);
  state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_SaveTree)->Unit(benchmark::kMillisecond);

void BM_SQLiteSaveTree(benchmark::State& state) {
  TSQLite lite;
  for (auto _ : state) lite.Save();
  state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_SQLiteSaveTree)->Unit(benchmark::kMillisecond);

void BM_LoadTree(benchmark::State& state) {
  TOurs ours;
  for (auto _ : state) benchmark::DoNotOptimize(ours.Store->Load());
  state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_LoadTree)->Unit(benchmark::kMillisecond);

void BM_SQLiteReadTree(benchmark::State& state) {
  TSQLite lite;
  for (auto _ : state) benchmark::DoNotOptimize(lite.Read());
  state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_SQLiteReadTree)->Unit(benchmark::kMillisecond);

// Opening's rebuild: the rows read, the tree built into the widget,
// expanded, the first item selected and collapsed again.
void BM_RetrieveNodeIntoWidget(benchmark::State& state) {
  TOurs ours;
  kv::ui::TScriptedDialogService dialogs;
  kv::ui::tree::TNodeTree tree;
  kv::organizer::TNodeTreeController control(tree, *ours.Form, dialogs);
  for (auto _ : state) control.ActRetrieveNode();
  state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_RetrieveNodeIntoWidget)->Unit(benchmark::kMillisecond);

}  // namespace
