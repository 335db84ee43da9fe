// Tables created and rows inserted in a run of commits, the process killed
// at every write or sync: the next open finds every committed table whole
// (catalogue record, definitions, sequences) and every committed row intact
// with its index entry, and of the interrupted commit all or nothing.
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/base/streams/ZYRMemoryStream.h"
#include "engine/storage/pages/ZYRDiskPageManager.h"
#include "engine/storage/catalogue/ZYRActiveSessionsFile.h"
#include "engine/storage/catalogue/ZYRInternalFileFormat.h"
#include "engine/storage/catalogue/ZYRSystemDirectory.h"
#include "engine/storage/catalogue/ZYRTableListFile.h"
#include "engine/storage/index/ZYRBTreeIndex.h"
#include "engine/storage/journal/ZYRRollbackJournal.h"
#include "engine/storage/managers/ZYRBaseConstraintManager.h"
#include "engine/storage/managers/ZYRBaseFieldManager.h"
#include "engine/storage/managers/ZYRBaseIndexManager.h"
#include "engine/storage/managers/ZYRBaseSequenceManager.h"
#include "engine/storage/rows/ZYRDiskRecordManager.h"
#include "engine/storage/rows/ZYRDiskRecordTable.h"
#include "engine/storage/tables/ZYRTableMetadataFile.h"
#include "engine/storage/tables/ZYRTablePFSMapFile.h"
#include "tests/support/StorageTestSupport.h"
#include "tests/support/TableDataTestSupport.h"
#include "tests/support/CrashHook.h"

namespace kv::engine::testing {
namespace {

constexpr int32_t kRowSession = 1;
constexpr int kTables = 2;
constexpr int kRows = 2;  // rows inserted into each table, one commit each
const TZYRLockParams kTableCrashLocks{3, 5};

// A table kept in the database file, as far as this test needs one: its
// catalogue record and definition files, rows on disk pages, index pages in
// the same store.
class TDiskTable : public TTableDouble, public TZYRDiskRecordTable {
 public:
  TDiskTable(TZYRDatabaseData* Db, const std::string& Name, TZYRDiskPageManager& Store, int32_t ID)
      : TTableDouble(Db, Name, &Store), FStore(Store), FID(ID) {}
  ~TDiskTable() override {
    FIndexManager.reset();
    FRecordManager.reset();
  }
  void CreateRecordManager() override {
    FRecordManager = std::make_unique<TZYRDiskRecordManager>(Record.GetPFSMapPage(), GetFieldDefs().GetRecordBufferSize(),
                                                             GetFieldDefs().GetDiskRecordSize(), &FStore, this);
  }
  TZYRDiskRecordManager& Disk() { return static_cast<TZYRDiskRecordManager&>(*GetRecordManager()); }

  // TZYRDiskRecordTable.
  const std::string& GetTableName() const override { return TZYRTableData::GetTableName(); }
  int32_t GetTableID() const override { return FID; }
  const TZYRFieldDefs& GetFieldDefs() const override { return TZYRTableData::GetFieldDefs(); }
  TZYRBLOBDataBlocks& GetBLOBDataBlocks() override { return FBlocks; }
  int32_t GetRandomSearchRetryCount() const override { return 20; }
  TZYRPageVisibility* GetPageVisibility() override { return this; }
  bool GetOpenExclusive() const override { return false; }

  TZYRTableListRecord Record;

 private:
  TZYRDiskPageManager& FStore;
  int32_t FID;
  TZYRBLOBDataBlocks FBlocks;
};

struct TSchema {
  TZYRFieldDefs Fields;
  TZYRIndexDefs Indexes;
  TZYRConstraintDefs Constraints;
  TSchema() {
    auto add = [&](const char* Name, int Type, int32_t Size = 0) {
      TZYRFieldDef* f = Fields.AddFieldDef();
      f->SetName(Name);
      f->SetFieldType(Type, Size);
    };
    add("ID", aftInteger);
    add("Name", aftVarchar, 60);
    add("Seq", aftAutoInc);
    TZYRIndexDef* byName = Indexes.AddIndexDef();
    byName->SetName("ByName");
    byName->SetColumnCount(1);
    byName->GetColumn(0).SetFieldName("Name");
    byName->GetColumn(0).SetCaseInsensitive(true);
    Constraints.AddNotNull()->SetField("Name");
  }
};

std::string TableName(int K) { return "T" + std::to_string(K); }
// Long enough that rows share pages with items spread over several pages.
std::string RowName(int K, int R) { return "row " + std::to_string(R) + " of " + TableName(K) + std::string(size_t(15 * R), 'x'); }

std::string MakeDatabase(const ScratchDir& Dir) {
  const std::string name = Dir.File("tables.adb");
  CreateDatabaseFile(name, kTableCrashLocks);
  return name;
}

std::unique_ptr<TZYRDiskPageManager> Open(const std::string& Name) {
  auto store = std::make_unique<TZYRDiskPageManager>(kTableCrashLocks);
  bool readOnly = false;
  store->OpenFile(Name, readOnly, false, false);
  return store;
}

int32_t TableListPage(TZYRDiskPageManager& Store) {
  TZYRSystemDirectory directory(&Store);
  directory.Load();
  return directory.GetFilePageNo(SystemFileTableList);
}

// The table's sequences and index definitions, as the table stores them.
void WriteMostUpdated(TDiskTable& T, int32_t Session) {
  TZYRMemoryStream stream;
  T.SaveSequences(stream);
  T.GetIndexManager()->SaveToStream(stream);
  TZYRTableMostUpdatedFile most(T.GetPageManager());
  most.OpenFile(T.Record.GetMostUpdatedPage(), false);
  most.SetBufferSize(int32_t(stream.Size()));
  stream.Seek(0, os::soBeginning);
  stream.Read(most.GetBuffer(), stream.Size());
  most.WriteFile(Session);
}

// Creates the tables one commit each and inserts their rows one commit each;
// the progress pipe gets 'b' before and 'e' after every commit.
void Workload(const std::string& Name, int Progress) {
  // A killed process leaves the page cache to the kernel, so syncs change
  // nothing here; unsynced commits keep the run short (the commit protocol's
  // syncs have their own crash test).
  auto store = Open(Name);
  store->SetSyncCommits(false);
  TZYRTableListFile list(store.get());
  list.OpenFile(TableListPage(*store));
  TDatabaseDouble db;
  TSessionDouble session;
  session.SetSessionID(kRowSession);
  TCursorDouble cursor;
  cursor.SetSession(&session);
  auto commit = [&](int32_t Session) {
    (void)!::write(Progress, "b", 1);
    store->ApplyChanges(Session);
    (void)!::write(Progress, "e", 1);
  };
  for (int k = 1; k <= kTables; ++k) {
    TSchema schema;
    const int32_t id = list.GetNextTableID();
    TDiskTable t(&db, TableName(k), *store, id);
    t.ValidateDefinitions(schema.Fields, schema.Indexes, schema.Constraints);
    TZYRTableMetadataFile meta(store.get());
    t.Record.SetMetadataPage(meta.CreateFile(SystemSessionID, id));
    TZYRTableMostUpdatedFile most(store.get());
    t.Record.SetMostUpdatedPage(most.CreateFile(SystemSessionID, id));
    TZYRTablePFSMapFile pfs(store.get());
    t.Record.SetPFSMapPage(pfs.CreateFile(id));
    t.Record.SetName(TableName(k));
    t.Record.SetTableID(id);
    list.AddTable(t.Record);
    t.CreateTable(&cursor, schema.Fields, schema.Indexes, schema.Constraints);
    TZYRMemoryStream stream;
    t.GetFieldManager()->SaveToStream(stream);
    t.GetConstraintManager()->SaveToStream(stream);
    meta.WriteFromStream(SystemSessionID, t.Record.GetMetadataPage(), stream);
    WriteMostUpdated(t, SystemSessionID);
    commit(SystemSessionID);

    cursor.Setup(t.GetFieldDefs());
    t.Disk().LoadMap(kRowSession);
    for (int r = 1; r <= kRows; ++r) {
      uint8_t* record = cursor.GetRecordBuffer().Data();
      std::fill_n(record, t.GetFieldDefs().GetRecordBufferSize(), 0);
      for (int32_t i = 0; i < t.GetFieldDefs().GetCount(); ++i) SetBitValue(true, i, record);
      t.GetFieldManager()->ApplyDefaultValues(&session, record, true);
      SetInt(t.GetFieldDefs(), record, 0, r);
      SetText(t.GetFieldDefs(), record, 1, RowName(k, r));
      t.InsertRecord(&cursor);
      t.Disk().SaveMap(kRowSession);
      WriteMostUpdated(t, kRowSession);
      commit(kRowSession);
    }
  }
  store->CloseFile();
}

int RunChild(const std::string& Name, int KillAt, int* Begun, int* Ended) {
  return kv::test::RunCrashChild(KillAt, [&](int Progress) { Workload(Name, Progress); }, Begun, Ended);
}

// Rows per table after the first N commits (table k's creation is commit
// (k - 1) * (kRows + 1) + 1); -1 for a table not created.
std::vector<int> StateAfter(int N) {
  std::vector<int> rows;
  for (int k = 0; k < kTables; ++k) {
    const int done = N - k * (kRows + 1);
    if (done <= 0) break;
    rows.push_back(std::min(done - 1, kRows));
  }
  return rows;
}

// Reads every table back and checks it whole; answers its rows per table.
std::vector<int> ReadBack(const std::string& Name) {
  auto store = Open(Name);
  TZYRTableListFile list(store.get());
  list.OpenFile(TableListPage(*store));
  std::vector<std::string> names;
  list.GetTableNames(names);
  std::vector<int> rows;
  TDatabaseDouble db;
  for (size_t k = 1; k <= names.size(); ++k) {
    SCOPED_TRACE(TableName(int(k)));
    EXPECT_EQ(names[k - 1], TableName(int(k)));
    TZYRTableListRecord listed;
    EXPECT_TRUE(list.FindTable(TableName(int(k)), listed));
    TDiskTable t(&db, TableName(int(k)), *store, listed.GetTableID());
    t.Record = listed;
    // Definitions as the table stored them.
    TZYRMemoryStream meta;
    TZYRTableMetadataFile(store.get()).ReadToStream(SystemSessionID, t.Record.GetMetadataPage(), meta);
    TZYRFieldDefs fields;
    fields.LoadFromStream(meta);
    TZYRConstraintDefs constraints;
    constraints.LoadFromStream(meta);
    EXPECT_EQ(meta.Position(), meta.Size());
    TZYRTableMostUpdatedFile mostFile(store.get());
    mostFile.OpenFile(t.Record.GetMostUpdatedPage(), false);
    mostFile.ReadFile(kRowSession);
    TZYRMemoryStream most;
    most.Write(mostFile.GetBuffer(), mostFile.GetSize());
    most.Seek(0, os::soBeginning);
    t.CreateSequenceManager();
    t.SetFieldDefs(fields);
    t.LoadSequences(most);
    TZYRIndexDefs indexes;
    indexes.LoadFromStream(most);
    EXPECT_EQ(most.Position(), most.Size());
    t.CreateIndexManager(indexes);
    t.GetIndexManager()->AssignIndexDefs(indexes);  // keep the stored object ids
    t.CreateRecordManager();
    t.Disk().LoadMap(kRowSession);

    // Rows in physical order: 1 .. n, each as inserted, each found in the index.
    const TZYRFieldDefs& laid = t.GetFieldDefs();
    TZYRMemoryBlock record(laid.GetRecordBufferSize(), true);
    TZYRNavigationInfo info;
    info.SessionID = kRowSession;
    info.Mode = nmNext;
    info.BeforeFirst = true;
    info.RecordBuffer = record.Data();
    TZYRBTreeIndex& index = t.GetIndexManager()->GetIndex(indexes.GetItem(0)->GetObjectID());
    index.CheckIntegrity(kRowSession);
    int n = 0;
    for (;;) {
      t.Disk().GetNextRecord(info);
      if (info.Status != nsRead) break;
      ++n;
      EXPECT_EQ(GetInt(laid, record.Data(), 0), n);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.Data() + laid.GetItem(1)->GetMemoryOffset())),
                RowName(int(k), n));
      EXPECT_EQ(GetInt(laid, record.Data(), 2), n);  // the autoincrement value
      TZYRKeyPath path;
      EXPECT_TRUE(index.FindRecordKeyPath(kRowSession, info.RecordID, record.Data(), path));
      info.BeforeFirst = false;
    }
    EXPECT_EQ(t.Disk().GetRecordCount(), n);
    int entries = 0;
    TZYRKeyPath path;
    for (bool more = index.First(kRowSession, path); more; more = index.Next(kRowSession, path)) ++entries;
    EXPECT_EQ(entries, n);
    // The sequence went as far as the rows that were kept.
    EXPECT_EQ(t.GetSequenceManager()->GetSequence(laid.GetItem(2)->GetSequenceObjectID()).GetLastValue(), n);
    rows.push_back(n);
  }
  store->CloseFile();
  return rows;
}

TEST(TableCrashTest, KilledAtEveryWriteKeepsEveryCommittedTableAndRow) {
  ScratchDir dir;
  const std::string base = MakeDatabase(dir);
  const std::string name = dir.File("work.adb");
  int begun, ended;
  std::filesystem::copy_file(base, name);
  const int total = RunChild(name, 0, &begun, &ended);
  ASSERT_EQ(ended, kTables * (kRows + 1));
  ASSERT_EQ(ReadBack(name), StateAfter(ended));
  for (int k = 1; k <= total; ++k) {
    SCOPED_TRACE("killed at event " + std::to_string(k));
    std::filesystem::copy_file(base, name, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::remove(TZYRRollbackJournal::JournalFileName(name));
    ASSERT_EQ(RunChild(name, k, &begun, &ended), kv::test::kCrashedExitCode);
    const std::vector<int> found = ReadBack(name);
    EXPECT_TRUE(found == StateAfter(ended) || (begun > ended && found == StateAfter(begun)))
        << "commits ended " << ended << ", begun " << begun;
  }
}

}  // namespace
}  // namespace kv::engine::testing
