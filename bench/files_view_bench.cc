// libs: kv_organizer kv_storage_sql_doubles
// The files view's costs:
// - filling the list of a node of 1,000 files with icons (the node switch of a
//   files node), first with the icons decoded and then from their cache;
// - attaching a large file (stored with the archive's default level) with
//   progress counted, beside bzip2 -1 of the same file; the number of
//   progress reports per second is shown as a counter;
// - exporting that file on the export worker while the main thread keeps
//   processing events (the longest gap between two event rounds is shown).
// The size is KV_BENCH_FILE_MIB (default 256; the figure is 1024).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QTreeView>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "archive/Parcelon.h"
#include "engine/sql/query/ZYRQuery.h"
#include "organizer/app/Worker.h"
#include "organizer/data/DataForm.h"
#include "organizer/views/files/FileStore.h"
#include "organizer/views/files/FilesView.h"
#include "platform/ui/ScriptedDialogService.h"
#include "engine/sql/services/ZYREngine.h"
#include "engine/sql/services/ZYRLocalSQLServices.h"

namespace {

namespace fs = std::filesystem;
using kv::archive::TParcelon;
using kv::organizer::TDataForm;
using kv::organizer::TFilesView;
using kv::organizer::files::TFileStore;

// Each benchmark builds a TBenchCollection, whose constructor first calls App() so that a
// QApplication exists before the form and views. The collection gives a database form, an archive
// and one node, and WriteNoise makes the input files in its folder. Except for the bzip2 run, a
// TFileStore then ties the form's file table to the archive and puts the files under that node.
// The application is created once, after the offscreen platform is chosen, and is kept for the
// whole process; its argc and argv are static because Qt requires them to outlive it.
QApplication& App() {
  static int argc = 1;
  static char name[] = "files_view_bench";
  static char* argv[] = {name, nullptr};
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// The value is widened to 64 bits before the shift, so sizes of 2048 MiB and more do not overflow:
// the default 256 gives 268,435,456 bytes. Text that is not a number reads as 0, which makes an
// empty file.
int64_t FileSize() {
  const char* mib = std::getenv("KV_BENCH_FILE_MIB");
  return int64_t(mib ? std::atoi(mib) : 256) << 20;
}

// A collection with its archive and one Files node, in a private folder.
struct TBenchCollection {
  // The process id keeps concurrent runs apart. Benchmarks within one run reuse the same path, so
  // each collection must remove it before the next is built.
  fs::path Dir = fs::temp_directory_path() / ("kvbench-files." + std::to_string(::getpid()));
  std::unique_ptr<kv::engine::sql::TZYREngine> Engine;
  std::unique_ptr<TDataForm> Form;
  std::unique_ptr<TParcelon> Archive;
  int64_t Node = 0;

  TBenchCollection() {
    App();
    fs::create_directories(Dir);
    Engine = std::make_unique<kv::engine::sql::TZYREngine>(std::make_unique<kv::engine::sql::TZYRLocalSQLServices>());
    Form = std::make_unique<TDataForm>(*Engine);
    Form->CreateCollection((Dir / "bench.adb").string());
    Form->OpenTables();
    Archive = std::make_unique<TParcelon>((Dir / "bench.kbx").string(), TParcelon::kModeCreate, "", "", "", 0);
    kv::engine::sql::TZYRQuery q(*Engine);
    q.SetDatabaseName(TDataForm::kDatabaseName);
    q.SetSQLText("INSERT INTO NodeData (Nodetype) VALUES ('Files')");
    q.ExecSQL();
    // The node was inserted through a separate query, so the already open table is refreshed
    // before its last record is read for the new NodeID.
    Form->TblNodeData.Refresh();
    Form->TblNodeData.Last();
    Node = Form->TblNodeData.FieldByName("NodeID").GetAsLargeInt();
  }
  // The form was built on a reference to the engine and must go before it. The folder goes last,
  // once the objects using its files are gone.
  ~TBenchCollection() {
    Archive.reset();
    Form.reset();
    Engine.reset();
    fs::remove_all(Dir);
  }
  std::string Host(const std::string& Name) const { return (Dir / Name).string(); }
  // Fills the file from a fixed-seed generator, so each run writes the same bytes. The state x
  // carries over between 1 MiB blocks, so they differ, and the top byte is taken because the low
  // bits of such a generator repeat quickly. The last block is cut to fit: a Size of 100 generates
  // one whole block and writes 100 bytes of it.
  void WriteNoise(const std::string& Name, int64_t Size) const {
    std::ofstream out(Host(Name), std::ios::binary);
    std::string block(1 << 20, '\0');
    uint32_t x = 7;
    for (int64_t done = 0; done < Size; done += int64_t(block.size())) {
      for (char& c : block) c = char((x = x * 1664525u + 1013904223u) >> 24);
      out.write(block.data(), std::streamsize(std::min<int64_t>(int64_t(block.size()), Size - done)));
    }
  }
};

void BM_FilesNodeSwitch(benchmark::State& state) {
  TBenchCollection c;
  TFileStore store(c.Form->TblFiles);
  store.SetArchive(c.Archive.get());
  c.WriteNoise("small.txt", 100);
  // The icon is made once and shared by all 1000 attachments, which keeps the setup short.
  const QByteArray icon = TFilesView::ImportPicture(QString::fromStdString(c.Host("small.txt")));
  for (int i = 0; i < 1000; ++i) {
    fs::copy_file(c.Host("small.txt"), c.Host("f" + std::to_string(i) + ".txt"));
    store.Attach(QString::fromStdString(c.Host("f" + std::to_string(i) + ".txt")), c.Node, true, icon);
  }
  kv::ui::TScriptedDialogService dialogs;
  for (auto _ : state) {
    state.PauseTiming();
    TFilesView view(*c.Form, dialogs);
    view.SetArchive(c.Archive.get());
    view.SetNodeID(c.Node);
    if (state.range(0) == 1) view.PopulateList();  // icons decoded once before
    state.ResumeTiming();
    view.PopulateList();
    // Rendering into a pixmap brings the drawing of the visible rows into the measured time,
    // although the view is never shown.
    view.ReportView->grab();  // painted
    benchmark::DoNotOptimize(view.Count());
  }
}
BENCHMARK(BM_FilesNodeSwitch)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_AttachLargeFile(benchmark::State& state) {
  TBenchCollection c;
  const int64_t size = FileSize();
  c.WriteNoise("large.bin", size);
  TFileStore store(c.Form->TblFiles);
  store.SetArchive(c.Archive.get());
  int64_t reports = 0;
  store.Progress = [&](double) { ++reports; };
  // Sums the attach time alone, without the deletes, so that the report rate is not diluted. Both
  // totals run over all iterations: 300 reports in 3 seconds give 100 per second.
  double seconds = 0;
  for (auto _ : state) {
    QElapsedTimer t;
    t.start();
    store.Attach(QString::fromStdString(c.Host("large.bin")), c.Node, false, {});
    seconds += double(t.nsecsElapsed()) / 1e9;
    state.PauseTiming();
    // Removes the record just attached, so the next iteration starts with the same table contents.
    c.Form->TblFiles.Last();
    store.Delete(c.Form->TblFiles.FieldByName("FileID").GetAsLargeInt());
    state.ResumeTiming();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * size);
  state.counters["reports_per_s"] = double(reports) / seconds;
}
BENCHMARK(BM_AttachLargeFile)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_Bzip2Fastest(benchmark::State& state) {
  if (std::system("command -v bzip2 > /dev/null") != 0) {
    state.SkipWithError("bzip2 is not installed");
    return;
  }
  TBenchCollection c;
  const int64_t size = FileSize();
  c.WriteNoise("large.bin", size);
  // With -c bzip2 writes to standard output and leaves its input in place, which the second
  // iteration needs.
  const std::string cmd = "bzip2 -1 -c '" + c.Host("large.bin") + "' > '" + c.Host("large.bz2") + "'";
  for (auto _ : state)
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("bzip2 failed");
  state.SetBytesProcessed(int64_t(state.iterations()) * size);
}
BENCHMARK(BM_Bzip2Fastest)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ExportOnWorker(benchmark::State& state) {
  TBenchCollection c;
  const int64_t size = FileSize();
  c.WriteNoise("large.bin", size);
  TFileStore store(c.Form->TblFiles);
  store.SetArchive(c.Archive.get());
  const std::string stored = *store.Attach(QString::fromStdString(c.Host("large.bin")), c.Node, false, {});
  // Archive paths start with the node's number: node 5 and a stored name x.bin give \5\x.bin. The
  // name is the one Attach returned, not assumed to equal the host file's.
  const std::string path = "\\" + std::to_string(c.Node) + "\\" + stored;
  kv::ui::TScriptedDialogService dialogs;
  kv::organizer::TWorker worker(QStringLiteral("File export"), dialogs);
  int64_t longestGap = 0;
  for (auto _ : state) {
    // The job captures locals by reference, so they must outlive it; the Wait below ends each
    // iteration only after the worker is done.
    worker.Start([&](const kv::organizer::TWorker::TReport& Report) {
      TFileStore::Export(*c.Archive, path, QString::fromStdString(c.Host("out.bin")),
                         [&](double P) { Report(int(P)); });
    });
    QElapsedTimer gap;
    gap.start();
    while (worker.Running()) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      // restart() returns the milliseconds since the previous round and begins the next gap, so a
      // gap covers the 1 ms sleep as well as the event processing. The maximum is kept across
      // iterations.
      longestGap = std::max<int64_t>(longestGap, gap.restart());
      if (!worker.Running()) break;
      QThread::msleep(1);
    }
    worker.Wait();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * size);
  state.counters["longest_gap_ms"] = double(longestGap);
}
BENCHMARK(BM_ExportOnWorker)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

// Expands to a main() that runs the benchmarks registered by the BENCHMARK lines above.
BENCHMARK_MAIN();
