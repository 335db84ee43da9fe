// libs: kv_organizer kv_storage_sql_doubles
// The main window's node switch, from the click on a tree item to the view
// painted: a sheet node of 50 x 500 filled cells and a files node of 1,000
// files with icons (goal: within 100 ms each), and storing a finished cell
// edit of that sheet (goal: within 50 ms).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include <memory>

#include "engine/sql/services/ZYREngine.h"
#include "engine/sql/services/ZYRLocalSQLServices.h"
#include "organizer/app/Collection.h"
#include "organizer/app/FrmMain.h"
#include "organizer/app/MainViews.h"
#include "organizer/app/NodeSelection.h"
#include "organizer/data/DataForm.h"
#include "organizer/views/files/FileStore.h"
#include "organizer/views/files/FilesView.h"
#include "organizer/views/sheet/SheetView.h"
#include "platform/ui/ScriptedDialogService.h"
#include "platform/ui/settings/SettingsFile.h"
#include "platform/ui/sheetgrid/grid/SheetGrid.h"
#include "platform/ui/tree/widget/NodeTree.h"

namespace {

namespace fs = std::filesystem;
using namespace kv::organizer;

// QApplication keeps a reference to argc and uses argv for its whole life, so all three are
// static. The platform variable must be set before the constructor reads it; "offscreen" lets the
// benchmark run without a display. Later calls return the same object, as Qt allows one per
// process.
QApplication& App() {
  static int argc = 1;
  static char name[] = "node_switch_bench";
  static char* argv[] = {name, nullptr};
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// The main window on a new collection with a sheet node and a files node.
struct TWindow {
  // The name depends only on the process ID, so two TWindow objects alive at once would share the
  // folder.
  fs::path Dir = fs::temp_directory_path() / ("kvbench-switch." + std::to_string(::getpid()));
  // The order of the members matters: Data is built on Engine, and Window on Data, Dialogs and
  // Settings, so each is declared after what it refers to and destroyed before it.
  std::unique_ptr<kv::engine::sql::TZYREngine> Engine;
  std::unique_ptr<TDataForm> Data;
  kv::ui::TScriptedDialogService Dialogs;
  std::unique_ptr<kv::ui::settings::TSettingsFile> Settings;
  std::unique_ptr<TFrmMain> Window;
  QTreeWidgetItem* SheetItem = nullptr;
  QTreeWidgetItem* FilesItem = nullptr;

  TWindow() {
    App();
    fs::create_directories(Dir);
    Engine = std::make_unique<kv::engine::sql::TZYREngine>(std::make_unique<kv::engine::sql::TZYRLocalSQLServices>());
    Data = std::make_unique<TDataForm>(*Engine);
    Settings = std::make_unique<kv::ui::settings::TSettingsFile>(QString::fromStdString((Dir / "Plumbex.ini").string()));
    Window = std::make_unique<TFrmMain>(*Data, Dialogs, *Settings, QString::fromStdString(Dir.string()));
    Window->show();
    // The answer is queued before NewCommand, which runs with no user to name the file.
    Dialogs.AnswerSaveFile(QString::fromStdString((Dir / "bench.adb").string()));
    Window->NewCommand();
    auto& tree = *Window->Tree();
    tree.clear();
    SheetItem = AddNode("SpreadSheet");
    FilesItem = AddNode("Files");
    // The sheet: 50 x 500, every cell filled, stored.
    Click(SheetItem);
    auto* grid = Window->Views().Sheet()->Grid();
    kv::ui::grid::TSheetData sheet = grid->Sheet();
    grid->SetColCount(50);
    grid->SetRowCount(500);
    // 25,000 cells, from "cell 0,0" to "cell 49,499": column first, then row.
    for (int r = 0; r < 500; ++r)
      for (int c = 0; c < 50; ++c) grid->SetCells(c, r, QStringLiteral("cell %1,%2").arg(c).arg(r));
    Window->Views().Sheet()->GridSave();
    // The files: 1,000 with icons.
    files::TFileStore store(Data->TblFiles);
    store.SetArchive(Window->Collection().Archive());
    const QString src = QString::fromStdString((Dir / "f.txt").string());
    // Fetched once and passed to every Attach below.
    const QByteArray icon = TFilesView::ImportPicture(src);
    for (int i = 0; i < 1000; ++i) {
      const QString f = QString::fromStdString((Dir / ("f" + std::to_string(i) + ".txt")).string());
      // The temporary stream is destroyed at the end of this statement, so the text is flushed and
      // the file closed before Attach gets its path.
      std::ofstream(f.toStdString()) << "file " << i;
      store.Attach(f, kv::ui::tree::TNodeTree::Identifier(FilesItem).toLongLong(), true, icon);
    }
  }
  // Window goes before Data, which it refers to, and both go before the folder with their files is
  // removed.
  ~TWindow() {
    Window->CloseCommand();
    Window.reset();
    Data.reset();
    fs::remove_all(Dir);
  }
  QTreeWidgetItem* AddNode(const char* Type) {
    auto& nodes = Data->TblNodeData;
    nodes.Append();
    nodes.FieldByName("Nodetype").SetAsString(Type);
    nodes.Post();
    QTreeWidgetItem* item = Window->Tree()->AddItem(nullptr, QString::fromUtf8(Type));
    // NodeID is read back after Post from the record just stored. The item carries it as text, and
    // the constructor turns it back into a number to attach files to this node.
    kv::ui::tree::TNodeTree::SetIdentifier(item, QString::number(nodes.FieldByName("NodeID").GetAsLargeInt()));
    return item;
  }
  // What a mouse click does: the selection moves, then the click arrives.
  void Click(QTreeWidgetItem* Item) {
    // setCurrentItem does not emit itemClicked, so the signal is sent by hand, after the selection
    // has moved.
    Window->Tree()->setCurrentItem(Item);
    emit Window->Tree()->itemClicked(Item, 0);
  }
};

// Argument 0 switches from files to sheet, 1 from sheet to files.
void BM_NodeSwitch(benchmark::State& state) {
  TWindow w;
  QTreeWidgetItem* target = state.range(0) == 0 ? w.SheetItem : w.FilesItem;
  QTreeWidgetItem* other = state.range(0) == 0 ? w.FilesItem : w.SheetItem;
  double click = 0, paint = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Going back to the other node is untimed; without it, from the second round on, the target
    // would already be current and nothing would switch.
    w.Click(other);
    state.ResumeTiming();
    QElapsedTimer t;
    t.start();
    w.Click(target);
    click += double(t.nsecsElapsed()) / 1e6;
    t.restart();
    // grab() renders the window into a pixmap before it returns, so painting is timed without
    // waiting for the event loop.
    w.Window->grab();  // painted
    paint += double(t.nsecsElapsed()) / 1e6;
  }
  // The sums are divided by the number of rounds: 300 ms over 10 rounds shows as 30.
  state.counters["click_ms"] = benchmark::Counter(click, benchmark::Counter::kAvgIterations);
  state.counters["paint_ms"] = benchmark::Counter(paint, benchmark::Counter::kAvgIterations);
  state.SetLabel(state.range(0) == 0 ? "sheet 50 x 500" : "files 1,000");
}
BENCHMARK(BM_NodeSwitch)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_StoreCellEdit(benchmark::State& state) {
  TWindow w;
  w.Click(w.SheetItem);
  auto* grid = w.Window->Views().Sheet()->Grid();
  int n = 0;
  for (auto _ : state) {
    grid->SetCurrentCell(3, 7);
    // The counter gives each round a new text ("1", "2", ...), so the cell's content really
    // changes before every store.
    grid->SetCells(3, 7, QString::number(++n));
    emit grid->EditingDone();  // what a finished edit sends
  }
}
BENCHMARK(BM_StoreCellEdit)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
