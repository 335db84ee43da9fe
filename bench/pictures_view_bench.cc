// libs: kv_organizer SQLite::SQLite3
// The pictures view's hot paths on a real collection: adding photos of 12
// megapixels with their thumbnails and archive copies (goal: 100 within 10 s),
// beside SQLite storing the same bytes as BLOBs (the storage alone, no
// thumbnail, no archive); the first screen of a node of 20 pictures (goal:
// within 300 ms); and scrolling a node of 500 pictures, whose counters show
// that only the panels shown are decoded. KV_BENCH_PHOTOS sets the number of
// photos added (100 by default).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTemporaryDir>
#include <cstdlib>
#include <memory>

#include "archive/Parcelon.h"
#include "engine/sql/services/ZYREngine.h"
#include "engine/sql/services/ZYRLocalSQLServices.h"
#include "organizer/binding/FieldValues.h"
#include "organizer/data/DataForm.h"
#include "organizer/views/pictures/PictureAdder.h"
#include "organizer/views/pictures/PicturesView.h"
#include "platform/ui/ScriptedDialogService.h"
#include "platform/ui/pictures/imaging/PictureEncoder.h"
#include "platform/ui/pictures/widgets/PictureGrid.h"

namespace {

using namespace kv::organizer;
using kv::engine::sql::TZYREngine;

// A 4000 x 3000 photo-like JPEG: smooth light, edges and sensor noise.
QByteArray MakePhoto(int Width = 4000, int Height = 3000) {
  QImage img(Width, Height, QImage::Format_RGB32);
  QRandomGenerator rng(42);
  for (int y = 0; y < img.height(); y++) {
    auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < img.width(); x++) {
      const int n = int(rng.bounded(12));
      const int edge = ((x * 10 / Width) + (y * 10 / Height)) % 2 ? 40 : 0;
      line[x] = qRgb(std::min(255, x * 200 / Width + edge + n), std::min(255, y * 200 / Height + n),
                     std::min(255, 90 + edge + n));
    }
  }
  return kv::ui::EncodeJpeg(img, 90);
}

int PhotoCount() {
  const char* n = std::getenv("KV_BENCH_PHOTOS");
  return n && std::atoi(n) > 0 ? std::atoi(n) : 100;
}

// A collection with its archive and one pictures node, in a folder of its own.
struct TCollection {
  QTemporaryDir Dir;
  std::unique_ptr<TZYREngine> Engine =
      std::make_unique<TZYREngine>(std::make_unique<kv::engine::sql::TZYRLocalSQLServices>());
  std::unique_ptr<TDataForm> Form = std::make_unique<TDataForm>(*Engine);
  std::unique_ptr<kv::archive::TParcelon> Archive;
  int64_t Node = 0;

  TCollection() {
    Form->CreateCollection(Dir.filePath("bench.adb").toStdString());
    Form->OpenTables();
    Archive = std::make_unique<kv::archive::TParcelon>(Dir.filePath("bench.kbx").toStdString(),
                                                      kv::archive::TParcelon::kModeCreate, "", "", "", 2);
    Form->TblNodeData.Append();
    Form->TblNodeData.FieldByName("Nodetype").SetAsString("Pictures");
    Form->TblNodeData.Post();
    Node = Form->TblNodeData.FieldByName("NodeID").GetAsLargeInt();
  }
  ~TCollection() {
    Archive.reset();
    Form.reset();
  }

  // Count rows for the node holding Thumbnail, without the adder.
  void AddRows(int Count, const QByteArray& Thumbnail) {
    auto& t = Form->tblPictures;
    for (int i = 0; i < Count; ++i) {
      t.Append();
      t.FieldByName("NodeID").SetAsLargeInt(Node);
      binding::SetFieldString(t.FieldByName("Filename"), QStringLiteral("p%1.jpg").arg(i));
      binding::SetFieldString(t.FieldByName("FilenameOnly"), QStringLiteral("p%1").arg(i));
      binding::SetFieldData(t.FieldByName("ThumbNail"), Thumbnail);
      binding::SetFieldBool(t.FieldByName("DisplayThumbnail"), true);
      t.Post();
    }
  }
};

// The photos to add: hard links to one generated file.
const QStringList& Photos() {
  static QTemporaryDir dir;
  static const QStringList files = [] {
    const QString first = dir.filePath("photo0.jpg");
    QFile f(first);
    f.open(QIODevice::WriteOnly);
    f.write(MakePhoto());
    f.close();
    QStringList out{first};
    for (int i = 1; i < PhotoCount(); ++i) {
      const QString name = dir.filePath(QStringLiteral("photo%1.jpg").arg(i));
      if (::link(QFile::encodeName(first).constData(), QFile::encodeName(name).constData()) != 0) QFile::copy(first, name);
      out << name;
    }
    return out;
  }();
  return files;
}

void BM_AddPhotos(benchmark::State& State) {
  const QStringList& photos = Photos();
  int64_t progress = 0;
  for (auto _ : State) {
    State.PauseTiming();
    auto c = std::make_unique<TCollection>();
    State.ResumeTiming();
    pictures::TPictureAdder adder(c->Form->tblPictures, c->Archive.get());
    pictures::TAddOptions options;
    options.NodeID = c->Node;
    const pictures::TAddOutcome out =
        adder.AddFiles(photos, options, [&](const QString&) { ++progress; }, [&](double) { ++progress; });
    if (out.Added != photos.size()) State.SkipWithError("not every photo was added");
    State.PauseTiming();
    c.reset();
    State.ResumeTiming();
  }
  State.counters["photos"] = double(photos.size());
  State.counters["progress_reports"] = benchmark::Counter(double(progress), benchmark::Counter::kAvgIterations);
  State.SetItemsProcessed(State.iterations() * photos.size());
}
BENCHMARK(BM_AddPhotos)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// SQLite storing the same photo bytes as BLOBs, one row each, committed per row as the view's posts are.
void BM_SQLiteStorePhotos(benchmark::State& State) {
  const QStringList& photos = Photos();
  for (auto _ : State) {
    State.PauseTiming();
    QTemporaryDir dir;
    sqlite3* db = nullptr;
    sqlite3_open(dir.filePath("bench.db").toUtf8().constData(), &db);
    sqlite3_exec(db, "CREATE TABLE p (id INTEGER PRIMARY KEY, name TEXT, image BLOB)", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO p (name, image) VALUES (?, ?)", -1, &insert, nullptr);
    State.ResumeTiming();
    for (const QString& p : photos) {
      QFile f(p);
      f.open(QIODevice::ReadOnly);
      const QByteArray bytes = f.readAll();
      const QByteArray name = p.toUtf8();
      sqlite3_bind_text(insert, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
      sqlite3_bind_blob(insert, 2, bytes.constData(), int(bytes.size()), SQLITE_STATIC);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    State.PauseTiming();
    sqlite3_finalize(insert);
    sqlite3_close(db);
    State.ResumeTiming();
  }
  State.SetItemsProcessed(State.iterations() * photos.size());
}
BENCHMARK(BM_SQLiteStorePhotos)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

const QByteArray& Thumbnail() {
  static const QByteArray t = MakePhoto(92, 69);
  return t;
}

// A node of 20 pictures shown: the query opened and the 5 x 4 panels painted.
void BM_FirstScreenOf20(benchmark::State& State) {
  TCollection c;
  c.AddRows(20, Thumbnail());
  kv::ui::TScriptedDialogService dialogs;
  TPicturesView view(*c.Form, dialogs);
  view.resize(5 * 111 + 40, 4 * 140 + 80);
  for (auto _ : State) {
    view.ShowNode(c.Node);
    const QPixmap shot = view.DBCtrlGrid1->viewport()->grab();
    benchmark::DoNotOptimize(shot.cacheKey());
  }
  State.counters["decoded"] = benchmark::Counter(view.DBCtrlGrid1->DecodedCount(), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FirstScreenOf20)->Unit(benchmark::kMillisecond)->UseRealTime();

// Scrolling a node of 500 pictures a row at a time to its end: the counters
// give the pictures decoded and the panels that were shown.
void BM_Scroll500(benchmark::State& State) {
  TCollection c;
  c.AddRows(500, Thumbnail());
  kv::ui::TScriptedDialogService dialogs;
  TPicturesView view(*c.Form, dialogs);
  view.resize(5 * 111 + 40, 4 * 140 + 80);
  int64_t decoded = 0, shown = 0;
  for (auto _ : State) {
    view.ShowNode(c.Node);
    kv::ui::TPictureGrid& grid = *view.DBCtrlGrid1;
    const int rows = (grid.Count() + grid.ColCount() - 1) / grid.ColCount();
    for (int top = 0; top + grid.RowCount() <= rows; ++top) {
      grid.SetTopRow(top);
      benchmark::DoNotOptimize(grid.viewport()->grab().cacheKey());
    }
    decoded += grid.DecodedCount();
    shown += grid.Count();
  }
  State.counters["decoded"] = benchmark::Counter(double(decoded), benchmark::Counter::kAvgIterations);
  State.counters["panels"] = benchmark::Counter(double(shown), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_Scroll500)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
