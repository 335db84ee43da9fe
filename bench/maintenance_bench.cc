// libs: kv_organizer kv_engine_sql kv_storage_sql_doubles
// The organizer's maintenance runs on a collection whose database file has
// KV_MAINT_BENCH_MB megabytes (16 by default; 1024 for the full figure):
// a backup (database and self-extracting archive) with the cadence of its
// progress reports ("max_gap_ms" must stay below 250 so the window answers
// four times a second) and the time from Cancel to the run's end
// ("cancel_ms", below 1000); a compaction beside cp of the same file.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "archive/Parcelon.h"
#include "bench/DiskTableBench.h"
#include "engine/sql/database/ZYRDatabase.h"
#include "engine/sql/services/ZYREngine.h"
#include "engine/sql/session/ZYRLocalSession.h"
#include "organizer/maintenance/BackupSettings.h"
#include "organizer/maintenance/MaintenanceCollection.h"
#include "organizer/maintenance/MaintenanceProgress.h"
#include "organizer/maintenance/MaintenanceRun.h"
#include "platform/ui/ScriptedDialogService.h"
#include "tests/support/doubles/SQLServicesDouble.h"

namespace {

using namespace kv::engine;
using namespace kv::engine::sql;
using namespace kv::organizer;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Times a backup, a cancelled backup and a compaction by running TMaintenanceRun on one collection
// that all the benchmarks share. Each benchmark makes a TRunner, which ties that collection to its
// own settings, dialogs and progress object. The progress object is both probe and control: it
// times the reports it receives and answers them with whether to cancel. What one benchmark does
// to the database file stays for the next, so their order affects the sizes measured.
const disktest::TSchema kRows{"t", {{"ID", aftInteger}, {"Name", aftVarchar, 40}, {"Amount", aftInteger}}, {{"PK", "ID"}}};

// A collection in a folder of its own: the database filled to the size asked
// for, an archive of one file, the backup folder beside them.
class TBenchCollection : public TMaintenanceCollection {
 public:
  // Members are initialised in this order: both file names need Folder, and Db needs Engine.
  fs::path Folder = disktest::BenchFile("maintenance");
  std::string DatabaseFile = (Folder / "bench.adb").string();
  std::string ArchiveFile = (Folder / "bench.kbx").string();
  std::unique_ptr<TZYREngine> Engine =
      std::make_unique<TZYREngine>(std::make_unique<kv::engine::testing::TSQLServicesDouble>());
  std::unique_ptr<TZYRDatabase> Db = std::make_unique<TZYRDatabase>(*Engine);
  int32_t Number = 1;

  TBenchCollection() {
    fs::remove_all(Folder);
    fs::create_directories(Folder);
    Db->SetDatabaseName("bench");
    Db->SetDatabaseFileName(DatabaseFile);
    Db->GetOptions().SetPageSize(4096);
    Db->CreateDatabase();
    Db->Open();
    disktest::TCursorDouble cursor;
    cursor.SetSession(Db->GetHandle().get());
    cursor.SetTableName("t");
    auto& rows = static_cast<TZYRDiskTableData&>(*Db->GetHandle()->GetDatabaseData()->OpenTableData(cursor));
    rows.CreateTable(&cursor, *disktest::MakeFields(kRows), *disktest::MakeIndexes(kRows), TZYRConstraintDefs());
    rows.OpenTable(&cursor);
    cursor.Setup(rows.TZYRTableData::GetFieldDefs());
    const char* mb = std::getenv("KV_MAINT_BENCH_MB");
    // Unset gives 16 MB, that is 16 << 20 = 16,777,216 bytes; text that is not a number gives 0
    // and is raised to 1. Widening before the shift keeps 2048 MB and more from overflowing an
    // int.
    const int64_t target = int64_t(mb != nullptr ? std::max(1, std::atoi(mb)) : 16) << 20;
    // The size is checked only between batches of 50,000 rows, so the file may end above the
    // target. Moving first on by a whole batch gives each batch its own ID range under the primary
    // key.
    for (int first = 0; int64_t(fs::file_size(DatabaseFile)) < target; first += 50000) {
      Db->StartTransaction();
      disktest::InsertRows(rows, cursor, first, first + 50000);
      Db->Commit();
    }
    rows.CloseTable(&cursor);
    Db->Close();
    // Made after the database is closed, so the finished file is imported. The archive object is
    // local and is gone when the constructor ends, which is why Archive() has none to hand out.
    kv::archive::TParcelon archive(ArchiveFile, kv::archive::TParcelon::kModeCreate, "", "", "", 0);
    archive.ForceDirectories("\\1");
    archive.ImportFile(DatabaseFile, "\\1\\copy.adb");
  }
  ~TBenchCollection() override {
    // Db was built on *Engine and so goes first; the folder is removed once both are gone.
    Db.reset();
    Engine.reset();
    fs::remove_all(Folder);
  }
  // Read from disk at each call, so after a compaction it gives the new size.
  int64_t Size() const { return int64_t(fs::file_size(DatabaseFile)); }

  TZYRDatabase& Database() override { return *Db; }
  std::string DatabaseFileName() override { return DatabaseFile; }
  std::string ArchiveFileName() override { return ArchiveFile; }
  kv::archive::TParcelon* Archive() override { return nullptr; }
  void CloseForMaintenance() override { Db->Close(); }
  // The database stays closed between runs, as the constructor also leaves it.
  void Reopen() override {}
  int32_t BackupNumber() override { return Number; }
  void SetBackupNumber(int32_t V) override { Number = V; }

  // Built at the first call, which TRunner makes before the timed loop, so filling the database is
  // paid once and is not measured.
  static TBenchCollection& Get() {
    static TBenchCollection collection;
    return collection;
  }
};

// Measures the gaps between reports; cancels CancelAfter into the run.
class TTimedProgress : public TMaintenanceProgress {
 public:
  // The maximum means no cancelling, since no elapsed time reaches it.
  Clock::duration CancelAfter = Clock::duration::max();
  Clock::time_point Started, Last, CancelledAt;
  Clock::duration MaxGap{};

  void Start(const QString&, const QString&, const QString&) override {
    Started = Last = Clock::now();
    FCancelled = false;
    MaxGap = {};
  }
  void SetMessage(const QString&) override {}
  void SetGauge(double) override { Report(0, {}, 0); }
  bool Report(double, const QString&, double) override {
    const Clock::time_point now = Clock::now();
    // The first gap counts from Start: reports at 100 and 350 ms give gaps of 100 and 250, so
    // MaxGap is 250.
    MaxGap = std::max(MaxGap, now - Last);
    Last = now;
    // Cancelling happens at a report, not by a timer: with a limit of 300 ms and reports at 250
    // and 340, CancelledAt is 340. Later reports leave that time alone.
    if (!FCancelled && now - Started >= CancelAfter) {
      FCancelled = true;
      CancelledAt = now;
    }
    return FCancelled;
  }
  bool Cancelled() const override { return FCancelled; }
  // Runs on the caller's thread and returns when the operation has ended.
  void Run(const std::function<void()>& Operation) override { Operation(); }
  void Finish() override {}

 private:
  bool FCancelled = false;
};

double Ms(Clock::duration D) { return std::chrono::duration<double, std::milli>(D).count(); }

// Run is built from the members above it and must stay last. It works on this same Progress, so
// CancelAfter can still be set after construction.
struct TRunner {
  TBenchCollection& Collection = TBenchCollection::Get();
  TBackupSettings Settings{kv::ui::settings::TSettingsFile(QString::fromStdString((Collection.Folder / "s.ini").string()))};
  kv::ui::TScriptedDialogService Dialogs;
  TTimedProgress Progress;
  // Any program serves as the front of a self-extracting archive here.
  TMaintenanceRun Run{Collection, Settings, Dialogs, Progress, "/bin/true"};
  TRunner() { Settings.SetDirectory(QString::fromStdString((Collection.Folder / "backups").string())); }
};

void BM_Backup(benchmark::State& state) {
  TRunner r;
  for (auto _ : state)
    if (!r.Run.Run(TMaintenanceMode::Backup)) state.SkipWithError("backup failed");
  state.SetBytesProcessed(state.iterations() * r.Collection.Size());
  state.counters["max_gap_ms"] = Ms(r.Progress.MaxGap);
}
// Wall-clock time is reported, so waiting for the disk counts too.
BENCHMARK(BM_Backup)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_BackupCancelled(benchmark::State& state) {
  TRunner r;
  r.Progress.CancelAfter = std::chrono::milliseconds(300);
  double latency = 0;
  for (auto _ : state) {
    r.Run.Run(TMaintenanceMode::Backup);
    // A run that ends before the cancel gives 0; a cancel at 340 ms with the return at 400 gives
    // 60.
    latency = r.Progress.Cancelled() ? Ms(Clock::now() - r.Progress.CancelledAt) : 0;
  }
  state.counters["cancel_ms"] = latency;
}
BENCHMARK(BM_BackupCancelled)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Compaction of the database (Arg 0) beside cp of its file (Arg 1).
void BM_Compaction(benchmark::State& state) {
  TRunner r;
  const std::string copy = r.Collection.DatabaseFile + ".copy";
  const std::string cp = "cp '" + r.Collection.DatabaseFile + "' '" + copy + "'";
  for (auto _ : state) {
    // std::system gives 0 only if the shell ran cp and cp succeeded.
    const bool ok = state.range(0) == 0 ? r.Run.Run(TMaintenanceMode::Compress) : std::system(cp.c_str()) == 0;
    if (!ok) state.SkipWithError("failed");
  }
  // Does nothing after a compaction, which makes no such copy.
  fs::remove(copy);
  state.SetBytesProcessed(state.iterations() * r.Collection.Size());
  state.SetLabel(state.range(0) == 0 ? "compaction" : "cp");
}
// Arg 0 is registered first, so in a full run cp copies the file as the compaction left it.
BENCHMARK(BM_Compaction)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
