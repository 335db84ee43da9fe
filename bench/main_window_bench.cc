// libs: kv_organizer SQLite::SQLite3
// The organizer's start-up and closing with a collection of 10,000 nodes
// (goal: an interactive main window within 1 s warm):
// - start-up: the main window made, the remembered collection opened (the
//   password probe, six tables, the archive, the tree rebuilt from its rows)
//   and the window shown with its events processed;
// - closing: the tree rows saved in two generations, the database
//   disconnected, the archive freed;
// beside SQLite opening a database of the same rows and reading them in
// position order, the least a start-up must do.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <QApplication>
#include <filesystem>
#include <memory>
#include <string>

#include "archive/Parcelon.h"
#include "engine/sql/services/ZYREngine.h"
#include "engine/sql/services/ZYRLocalSQLServices.h"
#include "organizer/app/Collection.h"
#include "organizer/app/FrmMain.h"
#include "organizer/data/DataForm.h"
#include "organizer/tree/TreeStore.h"
#include "platform/ui/ScriptedDialogService.h"
#include "platform/ui/settings/SettingsFile.h"
#include "platform/ui/tree/model/TreeRows.h"
#include "platform/ui/tree/widget/NodeTree.h"

namespace {

namespace fs = std::filesystem;
using kv::ui::tree::TTreeNodes;

constexpr int kNodes = 10000;

QApplication& App() {
  static int argc = 1;
  static char name[] = "main_window_bench";
  static char* argv[] = {name, nullptr};
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// 200 top-level nodes with 49 children each; every fifth has an identifier.
TTreeNodes Nodes() {
  TTreeNodes out;
  int n = 0;
  for (int r = 0; r < 200; ++r) {
    auto& root = out.emplace_back();
    root.Caption = "Folder " + std::to_string(r);
    root.ImageIndex = root.SelectedIndex = 1;
    for (int c = 0; c < 49; ++c, ++n) {
      auto& child = root.Children.emplace_back();
      child.Caption = "Note " + std::to_string(n) + " of folder " + std::to_string(r);
      if (n % 5 == 0) child.Identifier = std::to_string(n);
      child.ImageIndex = child.SelectedIndex = 2;
    }
  }
  return out;
}

// A folder with the collection, its archive and a settings file naming it.
struct TFolder {
  fs::path Dir = fs::temp_directory_path() / ("kv_bench_main_" + std::to_string(::getpid()));
  std::string Adb = (Dir / "notes.adb").string();
  QString Ini = QString::fromStdString((Dir / "Plumbex.ini").string());

  TFolder() {
    App();
    fs::remove_all(Dir);
    fs::create_directories(Dir);
    kv::engine::sql::TZYREngine engine(std::make_unique<kv::engine::sql::TZYRLocalSQLServices>());
    kv::organizer::TDataForm form(engine);
    form.CreateCollection(Adb);
    form.OpenTables();
    kv::organizer::TTreeStore store(form);
    const TTreeNodes nodes = Nodes();
    store.Save(nodes);
    store.Save(nodes);
    form.ZYRDatabase1.Close();
    kv::archive::TParcelon((Dir / "notes.kbx").string(), kv::archive::TParcelon::kModeCreate, "", "", "", 7);
    kv::ui::settings::TSettingsFile(Ini).WriteString("Database", "Location", QString::fromStdString(Adb));
  }
  ~TFolder() { fs::remove_all(Dir); }
};

// One run of the program's start: engine, data module, window, collection.
struct TProgram {
  kv::engine::sql::TZYREngine Engine{std::make_unique<kv::engine::sql::TZYRLocalSQLServices>()};
  kv::organizer::TDataForm Data{Engine};
  kv::ui::TScriptedDialogService Dialogs;
  kv::ui::settings::TSettingsFile Settings;
  std::unique_ptr<kv::organizer::TFrmMain> Window;

  explicit TProgram(const TFolder& F) : Settings(F.Ini) {
    Window = std::make_unique<kv::organizer::TFrmMain>(Data, Dialogs, Settings, QString());
    Window->ReadSettingsAndOpen();
    Window->show();
    QCoreApplication::processEvents();
  }
  ~TProgram() { Window.reset(); }
};

void BM_StartUpShowingTheCollection(benchmark::State& state) {
  TFolder folder;
  for (auto _ : state) {
    TProgram program(folder);
    state.PauseTiming();
    if (program.Window->Tree()->Count() != kNodes) state.SkipWithError("the tree did not open");
    program.Window->Collection().SaveDB();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kNodes);
}
BENCHMARK(BM_StartUpShowingTheCollection)->Unit(benchmark::kMillisecond);

void BM_ClosingTheCollection(benchmark::State& state) {
  TFolder folder;
  for (auto _ : state) {
    state.PauseTiming();
    TProgram program(folder);
    state.ResumeTiming();
    program.Window->Collection().SaveDB();
  }
  state.SetItemsProcessed(state.iterations() * kNodes);
}
BENCHMARK(BM_ClosingTheCollection)->Unit(benchmark::kMillisecond);

void BM_SQLiteOpenAndReadTheRows(benchmark::State& state) {
  const fs::path file = fs::temp_directory_path() / ("kv_bench_main_sqlite_" + std::to_string(::getpid()) + ".db");
  fs::remove(file);
  {
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_exec(db,
                 "CREATE TABLE RebuildTree (NodeID INTEGER, ParentID INTEGER, Description VARCHAR(45), "
                 "Type VARCHAR(15), Position INTEGER, Level INTEGER, ImageIndex INTEGER, StringData VARCHAR(25))",
                 nullptr, nullptr, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO RebuildTree VALUES (?, ?, ?, 'New', ?, ?, ?, ?)", -1, &insert, nullptr);
    for (const auto& r : kv::ui::tree::PlanTreeRows(Nodes())) {
      r.NodeID ? sqlite3_bind_int(insert, 1, *r.NodeID) : sqlite3_bind_null(insert, 1);
      r.ParentID ? sqlite3_bind_int(insert, 2, *r.ParentID) : sqlite3_bind_null(insert, 2);
      sqlite3_bind_text(insert, 3, r.Description.c_str(), int(r.Description.size()), SQLITE_TRANSIENT);
      sqlite3_bind_int(insert, 4, r.Position);
      sqlite3_bind_int(insert, 5, r.Level);
      sqlite3_bind_int(insert, 6, r.ImageIndex);
      sqlite3_bind_text(insert, 7, r.StringData.c_str(), int(r.StringData.size()), SQLITE_TRANSIENT);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  for (auto _ : state) {
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM RebuildTree WHERE Type = 'New' ORDER BY Position", -1, &select, nullptr);
    int64_t seen = 0;
    while (sqlite3_step(select) == SQLITE_ROW) seen += sqlite3_column_bytes(select, 2) + sqlite3_column_int(select, 4);
    sqlite3_finalize(select);
    sqlite3_close(db);
    benchmark::DoNotOptimize(seen);
  }
  state.SetItemsProcessed(state.iterations() * kNodes);
  fs::remove(file);
}
BENCHMARK(BM_SQLiteOpenAndReadTheRows)->Unit(benchmark::kMillisecond);

}  // namespace
