// A random run of inserts, updates and deletes on a disk table with an
// index and a BLOB field, in single commits and in transactions committed or
// rolled back, checked against a model: by the engine while it runs, and
// afterwards by tools/dbfile_reader.py, the independent reader, over the
// whole file (every row page, string and BLOB item, no damaged or stray
// item pages, the sequence's last value).
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/storage/index/ZYRBTreeIndex.h"
#include "engine/storage/index/ZYRKeyPath.h"
#include "engine/storage/managers/ZYRBaseIndexManager.h"
#include "engine/storage/rows/ZYRNavigationInfo.h"
#include "tests/support/DbFileReaderSupport.h"
#include "tests/support/DiskRowsTestSupport.h"
#include "tests/support/DiskTableTestSupport.h"
#include "tests/support/StorageTestSupport.h"

namespace kv::engine {
namespace {

using namespace disktest;
using testing::ScratchDir;
using testing::TReaderLines;

constexpr int32_t kID = 0;  // kTitle and kBody are disktest's

struct TRow {
  std::string Title;
  std::optional<std::string> Body;
  bool operator==(const TRow&) const = default;
  friend void PrintTo(const TRow& R, std::ostream* Out) {
    *Out << R.Title << " / " << (R.Body ? std::to_string(R.Body->size()) + " bytes" : "null");
  }
};
using TModel = std::map<int32_t, TRow>;  // by ID

// One connection with the table open, ordered by its primary key.
struct TWorkload {
  TConnection Connection;
  std::unique_ptr<TCursorDouble> Cursor;
  TZYRDiskTableData* Table;
  std::mt19937 Random;
  int32_t HighestID = 0;  // the highest ID an insert got

  TWorkload(const std::string& File, uint32_t Seed, const std::string& Password = "", bool Exclusive = false)
      : Connection(File, Password),
        Cursor(Connection.Cursor("Items", Exclusive)),
        Table(&Connection.Table(*Cursor)),
        Random(Seed) {
    Connection.Data.GetDiskPageManager()->SetSyncCommits(false);  // the bytes written are the same
    Table->OpenTable(Cursor.get());
    Cursor->Setup(Fields());
    Cursor->GetOldRecordBuffer() = Cursor->AllocRecordBuffer();
    Cursor->SetIndexID(Table->GetIndexDefs().FindByName("PK")->GetObjectID());
  }
  ~TWorkload() { Table->CloseTable(Cursor.get()); }

  const TZYRFieldDefs& Fields() const { return Table->TZYRTableData::GetFieldDefs(); }
  uint8_t* Record() { return Cursor->GetRecordBuffer().Data(); }
  int Pick(int Low, int High) { return std::uniform_int_distribution<int>(Low, High)(Random); }

  // Few distinct titles, so the index holds duplicates.
  TRow RandomRow() {
    TRow row{"title " + std::to_string(Pick(0, 15)), std::nullopt};
    if (Pick(0, 4) != 0) {
      const size_t size = Pick(0, 9) == 0 ? size_t(Pick(8000, 20000)) : size_t(Pick(0, 2500));
      row.Body = std::string(size, '\0');
      for (char& c : *row.Body) c = char(Pick(0, 255));
    }
    return row;
  }

  void SetRow(const TRow& Row, bool NewBody) {
    const TZYRFieldDef& title = *Fields().GetItem(kTitle);
    std::memset(Record() + title.GetMemoryOffset(), 0, size_t(title.GetSize()));
    std::memcpy(Record() + title.GetMemoryOffset(), Row.Title.data(), Row.Title.size());
    SetBitValue(false, kTitle, Record());
    if (!NewBody) return;
    Table->FreeBLOBData(Record(), kBody);
    if (!Row.Body) return SetBitValue(true, kBody, Record());
    const TZYRFieldDef& body = *Fields().GetItem(kBody);
    const auto* bytes = reinterpret_cast<const uint8_t*>(Row.Body->data());
    const uint32_t handle = Table->GetBLOBDataBlocks().Add({1, int64_t(Row.Body->size())}, {bytes, Row.Body->size()});
    TZYRBLOBDataBlocks::SetHandle(Record(), body, handle);
    SetBLOBDataMark(true, Record(), body);
    SetBitValue(false, kBody, Record());
  }

  bool Locate(int32_t ID) {
    testing::TExpressionDouble e(&Fields());
    e.Compare("ID", testing::opEqual, int64_t(ID));
    return Table->LocateByExpression(Cursor.get(), &e);
  }

  void Insert(TModel& Model) {
    const TRow row = RandomRow();
    Cursor->InitRecord(Record(), false);
    Table->ApplyDefaultValues(Cursor.get(), Record(), true);
    SetRow(row, true);
    Table->InsertRecord(Cursor.get());
    const int32_t id = CurrentID();
    ASSERT_FALSE(Model.contains(id)) << id;
    Model[id] = row;
    HighestID = std::max(HighestID, id);
  }

  void InsertInOneTransaction(TModel& Model, int Rows) {
    Connection.Session.StartTransaction();
    for (int i = 0; i < Rows; ++i) ASSERT_NO_FATAL_FAILURE(Insert(Model));
    Connection.Session.Commit(true);
  }

  // One random change, applied to the model as well: of ten, Inserts are
  // inserts, Deletes deletes and the rest updates.
  void Step(TModel& Model, int Inserts = 5, int Deletes = 2) {
    const int kind = Model.empty() ? 0 : Pick(0, 9);
    if (kind < Inserts) return Insert(Model);
    auto at = Model.begin();
    std::advance(at, Pick(0, int(Model.size()) - 1));
    ASSERT_TRUE(Locate(at->first)) << at->first;
    if (kind < 10 - Deletes) {
      Table->LockRecordForEdit(Cursor.get());
      std::memcpy(Cursor->GetOldRecordBuffer().Data(), Record(), size_t(Table->GetRecordBufferSize()));
      TRow row = RandomRow();
      const bool newBody = Pick(0, 2) != 0;  // else the stored BLOB stays
      if (!newBody) row.Body = at->second.Body;
      SetRow(row, newBody);
      Table->UpdateRecord(Cursor.get());
      at->second = row;
    } else {
      Table->DeleteRecord(Cursor.get());
      Model.erase(at);
    }
  }

  int32_t CurrentID() { return LoadLE32s(Record() + Fields().GetItem(kID)->GetMemoryOffset()); }
  TRow CurrentRow() {
    const int32_t s = Cursor->GetSessionID();
    TRow row{ReadValue(*Table, Record(), kTitle, s), std::nullopt};
    if (!IsBitSet(kBody, Record())) row.Body = ReadValue(*Table, Record(), kBody, s);
    return row;
  }

  // The rows as the engine reads them, in primary-key order.
  TModel Read() {
    TModel rows;
    Cursor->SetToBegin();
    while (Table->GetNextRecord(Cursor.get(), nmNext) == nsRead) rows[CurrentID()] = CurrentRow();
    return rows;
  }

  // The primary keys walked backwards, highest first.
  std::vector<int32_t> KeysBackwards() {
    std::vector<int32_t> ids;
    Cursor->CursorSetToEnd();
    while (Table->GetNextRecord(Cursor.get(), nmPrior) == nsRead) ids.push_back(CurrentID());
    return ids;
  }

  // Rows both ways in key order, an equality search for every key (and for
  // a few that are gone), every index's entries.
  void CheckAgainst(const TModel& Model, int32_t HighestEver) {
    EXPECT_EQ(Read(), Model);
    std::vector<int32_t> backwards;
    for (auto at = Model.rbegin(); at != Model.rend(); ++at) backwards.push_back(at->first);
    EXPECT_EQ(KeysBackwards(), backwards);
    for (int32_t id = 1; id <= HighestEver; ++id) {
      const bool found = Locate(id);
      ASSERT_EQ(found, Model.contains(id)) << "ID " << id;
      if (found) EXPECT_EQ(CurrentRow(), Model.at(id)) << "ID " << id;
    }
    CheckIndexes(Model.size());
  }

  // Every index holds one entry per row and passes its own check.
  void CheckIndexes(size_t Rows) {
    const int32_t s = Cursor->GetSessionID();
    for (int32_t i = 0; i < Table->GetIndexDefs().GetCount(); ++i) {
      TZYRBTreeIndex& index = Table->GetIndexManager()->GetIndex(Table->GetIndexDefs().GetItem(i)->GetObjectID());
      index.CheckIntegrity(s);
      size_t entries = 0;
      TZYRKeyPath path;
      for (bool more = index.First(s, path); more; more = index.Next(s, path)) ++entries;
      EXPECT_EQ(entries, Rows) << Table->GetIndexDefs().GetItem(i)->GetName();
    }
  }
};

std::string Hex(const std::string& Bytes) {
  std::string s;
  char two[3];
  for (unsigned char b : Bytes) {
    std::snprintf(two, sizeof two, "%02x", b);
    s += two;
  }
  return s;
}

// The reader's words for one row of the model: ID, title, BLOB (stored as
// given, one block, no compression).
std::vector<std::string> Shown(int32_t ID, const TRow& Row) {
  std::string id(4, '\0');
  StoreLE32(reinterpret_cast<uint8_t*>(id.data()), uint32_t(ID));
  std::string body = "null";
  if (Row.Body) {
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08lx",
                  crc32(0, reinterpret_cast<const Bytef*>(Row.Body->data()), uInt(Row.Body->size())));
    const std::string size = std::to_string(Row.Body->size());
    body = "b:1:" + size + ":" + size + ":" + crc;
  }
  return {Hex(id), "s:" + Hex(Row.Title), body};
}

// The kinds of file every workload runs on.
struct TFileKind {
  const char* Name;
  std::string Password;
  bool Exclusive;
};
const TFileKind kFileKinds[] = {{"plain", "", false}, {"encrypted", "s3cret", false}, {"exclusive", "", true}};

void CreateItems(const std::string& File, const std::string& Password) {
  CreateDatabase(File, Password);
  TConnection c(File, Password);
  auto cursor = c.Cursor("Items");
  const TSchema schema{"Items",
                       {{"ID", aftAutoInc}, {"Title", aftVarchar, 40}, {"Body", aftBLOB}},
                       {{"PK", "ID"}, {"ByTitle", "Title"}}};
  c.Table(*cursor).CreateTable(cursor.get(), *MakeFields(schema), *MakeIndexes(schema), TZYRConstraintDefs());
}

TEST(DiskTableWorkload, RandomChangesLeaveTheFileAsTheModel) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    ScratchDir dir;
    const std::string file = dir.File("workload.adb");
    CreateItems(file, "");
    TModel model;
    int32_t lastID = 0;  // the highest ID of a committed insert
    {
      TWorkload w(file, seed);
      for (int round = 0; round < 12; ++round) {
        // Rounds of single commits, of a transaction committed and of one
        // rolled back.
        const int mode = round % 3;
        const TModel before = model;
        const int32_t highest = w.HighestID;
        if (mode != 0) w.Connection.Session.StartTransaction();
        for (int n = w.Pick(5, 20); n > 0; --n) {
          w.Step(model);
          if (::testing::Test::HasFatalFailure()) return;
        }
        EXPECT_EQ(w.Read(), model) << "round " << round;
        if (mode == 1) w.Connection.Session.Commit(true);
        if (mode == 2) {
          w.Connection.Session.Rollback();
          model = before;
          w.HighestID = highest;
        } else {
          lastID = w.HighestID;
        }
        EXPECT_EQ(w.Read(), model) << "round " << round;
        w.CheckIndexes(model.size());
      }
    }
    ASSERT_FALSE(model.empty());

    const auto out = testing::RunDbFileReader(file, "--schema --rows");
    auto lines = [&](const char* Key) { return out.contains(Key) ? out.at(Key) : TReaderLines{}; };
    EXPECT_EQ(lines("rowsdamaged"), TReaderLines{});
    EXPECT_EQ(lines("itemsdamaged"), TReaderLines{});
    EXPECT_EQ(lines("unreached"), TReaderLines{});
    EXPECT_EQ(lines("schemadamaged"), TReaderLines{});
    EXPECT_EQ(lines("damaged"), TReaderLines{});
    // Rows in physical order: compare their values, sorted by ID.
    std::vector<std::vector<std::string>> stored, expected;
    for (const auto& line : lines("row")) stored.emplace_back(line.begin() + 3, line.end());
    std::sort(stored.begin(), stored.end());
    for (const auto& [id, row] : model) expected.push_back(Shown(id, row));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(stored, expected);
    // The sequence kept the last ID handed out by a committed change.
    const TReaderLines sequences = lines("sequence");
    ASSERT_EQ(sequences.size(), 1u);
    EXPECT_EQ(sequences[0][6], std::to_string(lastID));
  }
}

// 250 rows spread the primary index over several leaves of a 1,024-byte
// page; deleting a row and rolling back must leave every index as
// committed, also for the session's next commit and another connection.
TEST(DiskTableWorkload, ARolledBackDeleteLeavesEveryIndexAsCommitted) {
  for (const TFileKind& kind : kFileKinds) {
    SCOPED_TRACE(kind.Name);
    ScratchDir dir;
    const std::string file = dir.File("rollback.adb");
    CreateItems(file, kind.Password);
    TModel model;
    {
      TWorkload w(file, 7, kind.Password, kind.Exclusive);
      ASSERT_NO_FATAL_FAILURE(w.InsertInOneTransaction(model, 250));
      for (int32_t id : {1, 125, 250}) {
        SCOPED_TRACE("deleted " + std::to_string(id));
        w.Connection.Session.StartTransaction();
        ASSERT_TRUE(w.Locate(id));
        w.Table->DeleteRecord(w.Cursor.get());
        w.Connection.Session.Rollback();
        ASSERT_NO_FATAL_FAILURE(w.CheckAgainst(model, 250));
      }
      ASSERT_NO_FATAL_FAILURE(w.Insert(model));
      ASSERT_NO_FATAL_FAILURE(w.CheckAgainst(model, 251));
    }
    TWorkload fresh(file, 0, kind.Password, kind.Exclusive);
    fresh.CheckAgainst(model, 251);
    EXPECT_EQ(fresh.Connection.Data.CheckPages(), std::vector<std::string>{});
  }
}

// Rounds of the random workload below; KV_WORKLOAD_ROUNDS asks for more.
int WorkloadRounds() {
  const char* v = std::getenv("KV_WORKLOAD_ROUNDS");
  return v && std::atoi(v) > 0 ? std::atoi(v) : 6;
}

// Random inserts, updates and deletes over indexes of several levels, in
// transactions committed or rolled back and in single commits, checked
// against the model after every transaction and by a new connection, whose
// page check finds every page owned once.
TEST(DiskTableWorkload, RandomTransactionsOverManyLeavesKeepTheModel) {
  const int rounds = WorkloadRounds();
  for (const TFileKind& kind : kFileKinds) {
    SCOPED_TRACE(kind.Name);
    ScratchDir dir;
    const std::string file = dir.File("leaves.adb");
    CreateItems(file, kind.Password);
    TModel model;
    int32_t highest = 0;
    {
      TWorkload w(file, 11, kind.Password, kind.Exclusive);
      // Every page stays cached: a copy the file no longer matches shows.
      w.Connection.Data.GetDiskPageManager()->SetCacheCapacity(4096);
      ASSERT_NO_FATAL_FAILURE(w.InsertInOneTransaction(model, 300));
      for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const int mode = round % 3;  // single commits, committed, rolled back
        const TModel before = model;
        const int32_t highestBefore = w.HighestID;
        if (mode != 0) w.Connection.Session.StartTransaction();
        // As many deletes as inserts: leaves empty, merge and split.
        for (int n = w.Pick(20, 60); n > 0; --n) ASSERT_NO_FATAL_FAILURE(w.Step(model, 4, 4));
        if (mode == 1) w.Connection.Session.Commit(true);
        if (mode == 2) {
          w.Connection.Session.Rollback();
          model = before;
          w.HighestID = highestBefore;
        }
        ASSERT_NO_FATAL_FAILURE(w.CheckAgainst(model, std::max(highest, w.HighestID)));
        highest = std::max(highest, w.HighestID);
      }
    }
    TWorkload fresh(file, 0, kind.Password, kind.Exclusive);
    fresh.CheckAgainst(model, highest);
    EXPECT_EQ(fresh.Connection.Data.CheckPages(), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace kv::engine
