// libs: kv_organizer
// The organizer's tree snapshot and progress costs:
// - a 10,000-item tree snapshot written into the archive (encoding, the
//   archive's delete, rename and create, the write), beside zip -6 storing
//   the same bytes as one file of a zip archive, and the codec alone;
// - an archive repair of 2,000 files without a progress callback and with the
//   progress window's callback running through the operation guard (50 ms
//   throttle), whose difference is the cost of the callbacks;
// - a 64 MiB file imported into the archive (stored, no compression) without
//   a callback and with the file-add window's, beside zip -0 storing it.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive/Parcelon.h"
#include "organizer/operations/OperationGuard.h"
#include "organizer/tree/TreeSnapshotFile.h"
#include "organizer/windows/FileAdd.h"
#include "organizer/windows/ProgressCancel.h"
#include "platform/ui/tree/model/TreeSnapshot.h"

namespace {

namespace fs = std::filesystem;
using kv::archive::TParcelon;
using kv::ui::tree::TTreeNode;
using kv::ui::tree::TTreeNodes;

QApplication& App() {
  static int argc = 1;
  static char name[] = "organizer_operations_bench";
  static char* argv[] = {name, nullptr};
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// A private folder removed at the end of the benchmark.
struct TFolder {
  fs::path Path = fs::temp_directory_path() / ("kvbench." + std::to_string(::getpid()));
  TFolder() { fs::create_directories(Path); }
  ~TFolder() { fs::remove_all(Path); }
};

// 100 top-level items of 99 children each: 10,000 items.
TTreeNodes TenThousandItems() {
  TTreeNodes roots;
  int id = 1;
  for (int r = 0; r < 100; ++r) {
    TTreeNode& root = roots.emplace_back();
    root.Caption = "Project folder " + std::to_string(r);
    root.Identifier = std::to_string(id++);
    root.TypeName = "Root";
    root.ImageIndex = root.SelectedIndex = 1;
    for (int c = 0; c < 99; ++c) {
      TTreeNode& n = root.Children.emplace_back();
      n.Caption = "Meeting notes and letters " + std::to_string(c);
      n.Identifier = std::to_string(id++);
      n.TypeName = "Document";
      n.ImageIndex = n.SelectedIndex = 2;
    }
  }
  return roots;
}

void BM_TreeSnapshotEncode(benchmark::State& state) {
  const TTreeNodes tree = TenThousandItems();
  size_t bytes = 0;
  for (auto _ : state) {
    auto out = kv::ui::tree::WriteTreeSnapshot(tree);
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_TreeSnapshotEncode)->Unit(benchmark::kMicrosecond);

void BM_TreeSnapshotDecode(benchmark::State& state) {
  const auto bytes = kv::ui::tree::WriteTreeSnapshot(TenThousandItems());
  for (auto _ : state) benchmark::DoNotOptimize(kv::ui::tree::ReadTreeSnapshot(bytes));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_TreeSnapshotDecode)->Unit(benchmark::kMicrosecond);

// Arg: the archive's compression level id (0 none, 2 zlib normal).
void BM_TreeSnapshotIntoArchive(benchmark::State& state) {
  TFolder dir;
  const TTreeNodes tree = TenThousandItems();
  TParcelon a((dir.Path / "notes.kbx").string(), TParcelon::kModeCreate, "", "", "", uint8_t(state.range(0)));
  for (auto _ : state) kv::organizer::SaveTreeSnapshot(a, tree);
  state.SetItemsProcessed(int64_t(state.iterations()) * 10000);
}
BENCHMARK(BM_TreeSnapshotIntoArchive)->Arg(0)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);

// zip -6 replacing the same bytes in a zip archive, for comparison.
void BM_TreeSnapshotIntoZip(benchmark::State& state) {
  if (std::system("command -v zip > /dev/null") != 0) {
    state.SkipWithError("zip is not installed");
    return;
  }
  TFolder dir;
  const auto bytes = kv::ui::tree::WriteTreeSnapshot(TenThousandItems());
  std::ofstream((dir.Path / "TreeView.dat").string(), std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  const std::string cmd = "cd '" + dir.Path.string() + "' && zip -6 -q notes.zip TreeView.dat";
  for (auto _ : state)
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("zip failed");
  state.SetItemsProcessed(int64_t(state.iterations()) * 10000);
}
BENCHMARK(BM_TreeSnapshotIntoZip)->UseRealTime()->Unit(benchmark::kMillisecond);

// Arg 0: no progress callback; 1: the progress window's, through the guard.
void BM_RepairProgressCost(benchmark::State& state) {
  App();
  TFolder dir;
  const std::string path = (dir.Path / "notes.kbx").string();
  {
    TParcelon a(path, TParcelon::kModeCreate, "", "", "", 0);
    std::vector<uint8_t> data(4096);
    for (int i = 0; i < 2000; ++i) {
      for (size_t k = 0; k < data.size(); ++k) data[k] = uint8_t(k * 31 + size_t(i));
      const int32_t h = a.FileOpen("f" + std::to_string(i), TParcelon::kModeCreate);
      a.FileWrite(h, data.data(), int32_t(data.size()));
      a.FileClose(h);
    }
  }
  TParcelon a(path, TParcelon::kModeReadWrite, "", "", "", 0);
  kv::organizer::TOperationGuard guard;
  kv::organizer::TFormProgressCancel progress(guard);
  if (state.range(0)) a.OnProgress = progress.ArchiveCallback();
  std::string log;
  for (auto _ : state) {
    progress.InitProgressForm(QStringLiteral("Compacting KBX file"), QStringLiteral("Repairing..."));
    guard.Run(progress, [&] {
      if (!a.RepairFile(log, true)) state.SkipWithError("repair failed");
    });
  }
  progress.hide();
}
BENCHMARK(BM_RepairProgressCost)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// A 64 MiB host file of bytes that do not repeat.
std::string LargeHostFile(const fs::path& Folder) {
  const std::string path = (Folder / "large.bin").string();
  std::vector<uint8_t> data(64 << 20);
  uint32_t x = 12345;
  for (auto& b : data) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = uint8_t(x);
  }
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
  return path;
}

// Arg 0: no progress callback; 1: the file-add window's, through the guard.
void BM_ImportProgressCost(benchmark::State& state) {
  App();
  TFolder dir;
  const std::string host = LargeHostFile(dir.Path);
  TParcelon a((dir.Path / "notes.kbx").string(), TParcelon::kModeCreate, "", "", "", 0);
  kv::organizer::TOperationGuard guard;
  kv::organizer::TfrmAdding adding(guard);
  if (state.range(0)) a.OnFileProgress = adding.FileProgressCallback();
  for (auto _ : state) {
    adding.ShowOperation(QStringLiteral("Importing file"), QString::fromStdString(host));
    guard.Run(adding, [&] { a.ImportFile(host, "\\large.bin"); });
  }
  adding.hide();
  state.SetBytesProcessed(int64_t(state.iterations()) * (int64_t(64) << 20));
}
BENCHMARK(BM_ImportProgressCost)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ImportZipStored(benchmark::State& state) {
  if (std::system("command -v zip > /dev/null") != 0) {
    state.SkipWithError("zip is not installed");
    return;
  }
  TFolder dir;
  LargeHostFile(dir.Path);
  const std::string cmd = "cd '" + dir.Path.string() + "' && zip -0 -q notes.zip large.bin";
  for (auto _ : state)
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("zip failed");
  state.SetBytesProcessed(int64_t(state.iterations()) * (int64_t(64) << 20));
}
BENCHMARK(BM_ImportZipStored)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
