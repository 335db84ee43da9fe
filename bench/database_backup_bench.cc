// libs: kv_engine_sql kv_storage_sql_doubles SQLite::SQLite3
// Backup and restore of a whole database through the database component
// (header, name block, the file held while copied, the new file put in
// place when complete), per compression choice, beside gzip -6, bzip2 -9
// and cp of the same file in the same run. The database holds rows of a
// three-column table, KV_BACKUP_BENCH_MB megabytes of file (16 by default;
// 100 for the full figure). Throughput counts the database's bytes; "ratio"
// is the backup's size over the database's.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/DiskTableBench.h"
#include "engine/base/compression/ZYRCompression.h"
#include "engine/sql/database/ZYRDatabase.h"
#include "engine/sql/services/ZYREngine.h"
#include "engine/sql/session/ZYRLocalSession.h"
#include "tests/support/doubles/SQLServicesDouble.h"

namespace {

using namespace kv::engine;
using namespace kv::engine::sql;
using disktest::BenchFile;
namespace fs = std::filesystem;

// The benchmarks share one set of files, built by TFiles::Get on first use and deleted when the
// program ends. The engine's benchmarks make a fresh component for a file, apply the compression
// and cipher choice through Settings, and then back up or restore. BM_Tool runs shell commands on
// the same database file. Throughput is reckoned from the database size recorded after setup,
// which makes the rows comparable.
const disktest::TSchema kSchema{
    "t", {{"ID", aftInteger}, {"Name", aftVarchar, 40}, {"Amount", aftInteger}}, {{"PK", "ID"}}};

// Unset means 16, that is 16,777,216 bytes. Text that is not a number reads as 0 and is raised to
// 1. The value is widened to 64 bits before the shift, so 2048 and more do not overflow.
int64_t TargetSize() {
  const char* mb = std::getenv("KV_BACKUP_BENCH_MB");
  return int64_t(mb != nullptr ? std::max(1, std::atoi(mb)) : 16) << 20;
}

// The database, its backup and restored copies, made once for the run.
struct TFiles {
  std::unique_ptr<TZYREngine> Engine =
      std::make_unique<TZYREngine>(std::make_unique<kv::engine::testing::TSQLServicesDouble>());
  std::string Database = BenchFile("backup") + ".adb";
  std::string Backup = BenchFile("backup") + ".abk";
  std::string Restored = BenchFile("backup_restored") + ".adb";
  std::string Copy = BenchFile("backup_copy");
  int64_t Size = 0;

  TFiles() {
    fs::remove(Database);
    auto db = Component(Database);
    db->CreateDatabase();
    db->Open();
    disktest::TCursorDouble cursor;
    cursor.SetSession(db->GetHandle().get());
    cursor.SetTableName("t");
    auto& table = static_cast<TZYRDiskTableData&>(*db->GetHandle()->GetDatabaseData()->OpenTableData(cursor));
    table.CreateTable(&cursor, *disktest::MakeFields(kSchema), *disktest::MakeIndexes(kSchema), TZYRConstraintDefs());
    table.OpenTable(&cursor);
    // Follows OpenTable, since it hands the opened table's fields to the cursor. The qualified
    // name selects the base class's GetFieldDefs.
    cursor.Setup(table.TZYRTableData::GetFieldDefs());
    // The size is looked at only between batches of 50,000 rows, so the file ends at or above the
    // target, by up to about one batch. The row numbers run on from batch to batch.
    for (int from = 0; int64_t(fs::file_size(Database)) < TargetSize(); from += 50000) {
      db->StartTransaction();
      disktest::InsertRows(table, cursor, from, from + 50000);
      db->Commit();
    }
    table.CloseTable(&cursor);
    db->Close();
    // Measured after Close, when the file has its final length.
    Size = int64_t(fs::file_size(Database));
  }
  ~TFiles() {
    // Reset by hand because members are destroyed only after this body, and the engine should be
    // gone before its files are removed.
    Engine.reset();
    for (const std::string* f : {&Database, &Backup, &Restored, &Copy}) fs::remove(*f);
  }
  // Returns a component that is configured but not opened. Each caller gets its own, so the backup
  // settings of one benchmark do not carry over to the next.
  std::unique_ptr<TZYRDatabase> Component(const std::string& File, const std::string& Name = "bench") {
    auto db = std::make_unique<TZYRDatabase>(*Engine);
    db->SetDatabaseName(Name);
    db->SetDatabaseFileName(File);
    db->GetOptions().SetPageSize(4096);
    return db;
  }
  static TFiles& Get() {
    // Built by the first benchmark that asks, ahead of its timed loop, so the cost of filling the
    // database stays out of the figures.
    static TFiles files;
    return files;
  }
};

void Settings(TZYRDatabase& Db, uint8_t Algorithm, uint8_t Mode, bool Cipher) {
  Db.GetBackupParams().SetCompressionAlgorithm(TCompressionAlgorithm(Algorithm));
  Db.GetBackupParams().SetCompressionMode(Mode);
  Db.GetBackupParams().GetCryptoParams().SetCryptoAlgorithm(Cipher ? craRijndael_256 : craNone);
  Db.GetBackupParams().GetCryptoParams().SetPassword("bench password");
}

std::string Label(uint8_t Algorithm, uint8_t Mode, bool Cipher) {
  std::string label = CompressionAlgorithmToName(Algorithm);
  // append returns the string itself, which allows the chain. BZIP in mode 9 with the cipher
  // yields the algorithm's name followed by "-9 AES-256".
  if (Algorithm != caNone) label.append(1, '-').append(std::to_string(Mode));
  return Cipher ? label + " AES-256" : label;
}

// Args: algorithm, mode, cipher.
void BM_BackupDatabase(benchmark::State& state) {
  TFiles& files = TFiles::Get();
  auto db = files.Component(files.Database);
  Settings(*db, uint8_t(state.range(0)), uint8_t(state.range(1)), state.range(2) != 0);
  for (auto _ : state)
    if (!db->BackupDatabase(files.Backup)) state.SkipWithError("backup stopped");
  state.SetBytesProcessed(state.iterations() * files.Size);
  // Read from the file that the last iteration left behind.
  state.counters["ratio"] = double(fs::file_size(files.Backup)) / double(files.Size);
  state.SetLabel(Label(uint8_t(state.range(0)), uint8_t(state.range(1)), state.range(2) != 0));
}

void BM_RestoreDatabase(benchmark::State& state) {
  TFiles& files = TFiles::Get();
  auto db = files.Component(files.Database);
  Settings(*db, uint8_t(state.range(0)), uint8_t(state.range(1)), state.range(2) != 0);
  // Makes its own backup, untimed, so that this benchmark also works when run alone and always
  // reads a file written with its own settings.
  db->BackupDatabase(files.Backup);
  auto target = files.Component(files.Restored, "restored");
  // The target is a separate component, so it needs the same choice again, password included.
  Settings(*target, uint8_t(state.range(0)), uint8_t(state.range(1)), state.range(2) != 0);
  for (auto _ : state)
    if (!target->RestoreDatabase(files.Backup)) state.SkipWithError("restore stopped");
  state.SetBytesProcessed(state.iterations() * files.Size);
  state.SetLabel(Label(uint8_t(state.range(0)), uint8_t(state.range(1)), state.range(2) != 0));
}

void Choices(benchmark::internal::Benchmark* b) {
  b->Args({caNone, 0, 0});
  // The cipher without compression; set against the row above, it shows what encryption alone
  // costs.
  b->Args({caNone, 0, 1});
  b->Args({caZLIB, 6, 0});
  b->Args({caBZIP, 9, 0});  // the organizer's "Fast"
  b->Args({caPPM, 9, 0});   // and "High"
  b->Args({caBZIP, 9, 1});
  // One iteration handles a whole database. Real time is used so that waiting for the disk counts.
  b->ArgNames({"alg", "mode", "cipher"})->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
}
BENCHMARK(BM_BackupDatabase)->Apply(Choices);
BENCHMARK(BM_RestoreDatabase)->Apply(Choices);

// The same file through cp (Arg 0), gzip -6 (1) and bzip2 -9 (2), each
// packed and then unpacked (Arg 1: 0 pack, 1 unpack); cp copies both ways.
void BM_Tool(benchmark::State& state) {
  TFiles& files = TFiles::Get();
  const char* tools[] = {"cp", "gzip", "bzip2"};
  const char* tool = tools[state.range(0)];
  const bool unpack = state.range(1) != 0;
  if (std::system((std::string("command -v ") + tool + " > /dev/null").c_str()) != 0) {
    state.SkipWithError("tool not installed");
    return;
  }
  const std::string level = state.range(0) == 1 ? " -6" : " -9";
  // With -c the tools write to standard output and leave their input in place, which matters
  // because the other benchmarks still need the database file.
  const std::string pack = state.range(0) == 0 ? "cp '" + files.Database + "' '" + files.Copy + "'"
                                               : tool + level + " -c '" + files.Database + "' > '" + files.Copy + "'";
  const std::string back = state.range(0) == 0
                               ? "cp '" + files.Copy + "' '" + files.Restored + "'"
                               : std::string(tool) + " -d -c '" + files.Copy + "' > '" + files.Restored + "'";
  // Packs afresh before unpacking, since the shared copy may hold the output of another tool.
  if (unpack && std::system(pack.c_str()) != 0) state.SkipWithError("packing failed");
  for (auto _ : state)
    if (std::system((unpack ? back : pack).c_str()) != 0) state.SkipWithError("tool failed");
  state.SetBytesProcessed(state.iterations() * files.Size);
  state.counters["ratio"] = double(fs::file_size(files.Copy)) / double(files.Size);
  state.SetLabel(std::string(tool) + (state.range(0) == 0 ? "" : level) + (unpack ? " -d" : ""));
}
// The tools run as child processes, whose work does not show in this process's CPU time, so real
// time is measured.
BENCHMARK(BM_Tool)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
