// Memory tables: the slot rows and their deletion bitmap (growth, holes,
// ranks, slot reuse, record numbers), random row operations through the
// table against a model (insert, update, delete, locate, navigate, physical
// record numbers, BLOB blocks owned by the rows), and the table rules
// (emptying under a cascading foreign key, a cascade refused below taken
// back with its BLOBs, renames, drops).
#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/base/streams/ZYRMemoryStream.h"
#include "engine/storage/cursor/ZYRCursor.h"
#include "engine/storage/memory/ZYRMemoryDatabaseData.h"
#include "engine/storage/memory/ZYRMemoryRecordManager.h"
#include "engine/storage/memory/ZYRMemoryTableData.h"
#include "tests/support/TableChangesTestSupport.h"

namespace kv::engine::testing {
namespace {

using TMemClient = TTableClient<TZYRMemoryTableData>;

// Rows of 8 bytes holding their own number.
struct TRows {
  TZYRMemoryRecordManager Rows{nullptr, 8, 10};
  TZYRRecordID Insert(int64_t V) {
    uint8_t b[8];
    std::memcpy(b, &V, 8);
    TZYRRecordID id;
    EXPECT_TRUE(Rows.InsertRecord(b, id, 0));
    return id;
  }
  std::vector<int64_t> Forward() {
    std::vector<int64_t> values;
    uint8_t b[8];
    TZYRNavigationInfo info;
    info.Mode = nmNext;
    info.BeforeFirst = true;
    info.RecordBuffer = b;
    for (Rows.GetNextRecord(info); info.Status == nsRead; Rows.GetNextRecord(info)) {
      int64_t v;
      std::memcpy(&v, b, 8);
      values.push_back(v);
    }
    EXPECT_EQ(info.Status, nsAfterLast);
    return values;
  }
};

TEST(MemoryRecordManager, SlotsBitmapAndRanks) {
  TRows r;
  EXPECT_EQ(NativeErrorOf([] { TZYRMemoryRecordManager bad(nullptr, 0, 10); }), 10011);
  // The eleventh insert grows the slots from 10 to 20 (3 bitmap bytes).
  for (int v = 0; v < 10; ++v) r.Insert(v);
  EXPECT_EQ(r.Rows.GetSlotCount(), 10);
  EXPECT_EQ(r.Insert(10).PageNo, 10);
  EXPECT_EQ(r.Rows.GetSlotCount(), 20);
  // Growth is geometric once the table is larger than the step.
  for (int v = 11; v < 200; ++v) r.Insert(v);
  EXPECT_LT(r.Rows.GetSlotCount(), 400);
  EXPECT_GE(r.Rows.GetSlotCount(), 200);
  // Without deletions positions are exact: slot + 1.
  EXPECT_EQ(r.Rows.GetApproxRecNo({0, 0}, 0), 1);
  EXPECT_EQ(r.Rows.GetApproxRecNo({5, 0}, 0), 6);
  EXPECT_EQ(r.Rows.GetApproxRecNo({199, 0}, 0), 200);
  EXPECT_EQ(r.Rows.SlotToRank(9), 10);
  EXPECT_EQ(r.Rows.RankToSlot(9), 9);
  EXPECT_EQ(r.Rows.RankToSlot(200), -1);

  TRows s;
  const TZYRRecordID a = s.Insert(1), b = s.Insert(2), c = s.Insert(3);
  EXPECT_TRUE(s.Rows.DeleteRecord(b, 0));
  EXPECT_FALSE(s.Rows.DeleteRecord(b, 0));
  EXPECT_FALSE(s.Rows.RecordExists(b, 0));
  uint8_t buf[8];
  TZYRNavigationInfo info;
  info.Mode = nmNext;
  info.RecordID = a;
  info.RecordBuffer = buf;
  s.Rows.GetNextRecord(info);
  EXPECT_EQ(info.RecordID.PageNo, c.PageNo);
  EXPECT_EQ(s.Rows.SlotToRank(c.PageNo), 2);
  EXPECT_EQ(s.Rows.RankToSlot(1), c.PageNo);
  EXPECT_EQ(s.Rows.GetNoDeletions(), 0);
  // Deleting the last row moves the last live slot down; its slot is taken again.
  EXPECT_TRUE(s.Rows.DeleteRecord(c, 0));
  EXPECT_EQ(s.Rows.GetMaxPosition(), 1);
  EXPECT_EQ(s.Insert(4).PageNo, 1);
  EXPECT_EQ(s.Forward(), (std::vector<int64_t>{1, 4}));
  // A hole below the last row is never taken again until the table empties.
  EXPECT_TRUE(s.Rows.DeleteRecord(a, 0));
  EXPECT_EQ(s.Insert(5).PageNo, 2);
  EXPECT_EQ(s.Forward(), (std::vector<int64_t>{4, 5}));
  EXPECT_TRUE(s.Rows.DeleteRecord({1, 0}, 0));
  EXPECT_TRUE(s.Rows.DeleteRecord({2, 0}, 0));
  EXPECT_EQ(s.Rows.GetRecordCount(), 0);
  EXPECT_EQ(s.Insert(6).PageNo, 0);
  // Navigation at the edges.
  info = {};
  info.Mode = nmPrior;
  info.BeforeFirst = true;
  info.RecordBuffer = buf;
  s.Rows.GetNextRecord(info);
  EXPECT_EQ(info.Status, nsBeforeFirst);
  info = {};
  info.Mode = nmCurrent;
  info.RecordID = {7, 0};
  info.RecordBuffer = buf;
  s.Rows.GetNextRecord(info);
  EXPECT_EQ(info.Status, nsNotFound);
}

// Record numbers after deletions against a model of the live slots, over
// tables spanning many blocks of the rank summary: inserts, deletes (holes
// everywhere, the last rows too), emptying, and a table loaded from its
// stream, whose bitmap arrives whole.
TEST(MemoryRecordManager, RanksFollowRandomInsertsAndDeletes) {
  TRows r;
  std::vector<int32_t> live;  // slots of the rows, ascending
  std::mt19937 rng(5);
  const auto check = [&](int Queries) {
    ASSERT_EQ(r.Rows.GetRecordCount(), int64_t(live.size()));
    for (int q = 0; q < Queries && !live.empty(); ++q) {
      const size_t k = rng() % live.size();
      ASSERT_EQ(r.Rows.RankToSlot(int64_t(k)), live[k]);
      ASSERT_EQ(r.Rows.SlotToRank(live[k]), int64_t(k) + 1);
      // A hole ranks with the rows before it.
      const int32_t slot = int32_t(rng() % uint32_t(live.back() + 1));
      const int64_t below = std::upper_bound(live.begin(), live.end(), slot) - live.begin();
      ASSERT_EQ(r.Rows.SlotToRank(slot), below);
    }
    ASSERT_EQ(r.Rows.RankToSlot(int64_t(live.size())), -1);
  };
  for (int op = 0; op < 30000; ++op) {
    SCOPED_TRACE(op);
    if (op == 12000) {  // emptied, then filled anew
      r.Rows.EmptyTable(0);
      live.clear();
    }
    if (op == 24000) {  // through its stream
      TZYRMemoryStream stream;
      r.Rows.SaveToStream(stream);
      stream.Seek(0, os::soBeginning);
      r.Rows.LoadFromStream(stream, int64_t(live.size()));
      int32_t slot = -1;
      uint8_t row[8] = {};
      for (const int32_t s : live) {
        r.Rows.AppendLoadedRecord(row, slot);
        ASSERT_EQ(slot, s);
      }
      r.Rows.FinishLoad();
    }
    if (live.empty() || rng() % 10 < 6) {
      const int32_t slot = r.Insert(op).PageNo;
      ASSERT_EQ(slot, live.empty() ? 0 : live.back() + 1);
      live.push_back(slot);
    } else {
      // Now and then the last row, so the next insert takes its slot again.
      const size_t k = rng() % 8 == 0 ? live.size() - 1 : rng() % live.size();
      ASSERT_TRUE(r.Rows.DeleteRecord({live[k], 0}, 0));
      live.erase(live.begin() + std::ptrdiff_t(k));
    }
    check(op % 500 == 0 ? 200 : 2);
  }
}

// A table of ID (primary key), Code (indexed), Name, Pic (BLOB).
void CreateItems(TMemClient& C) {
  TZYRIndexDefs indexes;
  AddIndex(indexes, "PK", {"ID"}, true, true);
  AddIndex(indexes, "ICode", {"Code"}, false, false);
  TZYRConstraintDefs constraints;
  AddKeyConstraint(constraints, "PK", {"ID"}, true);
  C.Create({{"ID", aftInteger}, {"Code", aftInteger}, {"Name", aftChar, 20}, {"Pic", aftBLOB}}, indexes, constraints);
}

void WritePic(TMemClient& C, const std::vector<uint8_t>& Bytes) {
  auto stream = C.Table->OpenBLOBStream(&C.Cursor, false, C.No("Pic"), TZYRLocalBLOBStream::bmWrite);
  if (!Bytes.empty()) stream->Write(Bytes.data(), int64_t(Bytes.size()));
  stream->SetModified(true);
  C.Table->CloseBLOBStream(&C.Cursor, C.No("Pic"), *stream);
}

std::vector<uint8_t> ReadPic(TMemClient& C) {
  if (IsBitSet(C.No("Pic"), C.Record())) return {};
  auto stream = C.Table->OpenBLOBStream(&C.Cursor, false, C.No("Pic"), TZYRLocalBLOBStream::bmRead);
  std::vector<uint8_t> bytes(size_t(stream->Size()));
  if (!bytes.empty()) {
    EXPECT_EQ(stream->Read(bytes.data(), int64_t(bytes.size())), int64_t(bytes.size()));
  }
  return bytes;
}

struct TModelRow {
  int64_t Code = 0;
  std::vector<uint8_t> Pic;
};

// Physical order (and record numbers), the primary index's order, every
// row's values and BLOB, and no BLOB block without its row.
void ExpectTable(TMemClient& C, const std::map<int64_t, TModelRow>& Model, const std::vector<int64_t>& Physical) {
  const std::vector<TZYRRecordID> ids = C.RowIDs();
  ASSERT_EQ(ids.size(), Physical.size());
  size_t blobs = 0;
  for (size_t n = 0; n < ids.size(); ++n) {
    ASSERT_TRUE(C.Read(ids[n]));
    const int64_t key = *C.Get("ID");
    EXPECT_EQ(key, Physical[n]);
    EXPECT_EQ(C.Table->GetPhysicalRecNo(&C.Cursor), int64_t(n) + 1);
    const TModelRow& row = Model.at(key);
    EXPECT_EQ(C.Get("Code"), row.Code);
    EXPECT_EQ(ReadPic(C), row.Pic) << key;
    blobs += row.Pic.empty() ? 0 : 1;
  }
  EXPECT_EQ(C.Table->GetBLOBDataBlocks().GetCount(), blobs) << "a BLOB block outlived its row";
  for (int64_t n : C.IndexEntryCounts()) EXPECT_EQ(n, int64_t(Model.size()));
  EXPECT_EQ(C.Table->GetTableRecordCount(), int64_t(Model.size()));
}

TEST(MemoryTable, RandomOperationsAgainstAModel) {
  TSQLServicesDouble services;
  TZYRMemoryDatabaseData db(services);
  TMemClient c(db, "Items");
  CreateItems(c);
  std::mt19937 rng(1217);
  std::map<int64_t, TModelRow> model;
  std::vector<int64_t> physical;  // keys in slot order
  int64_t nextKey = 1;
  auto seek = [&](int64_t Key) {
    TExpressionDouble e(&c.Fields());
    e.Compare("ID", opEqual, Key);
    return c.Table->LocateByExpression(&c.Cursor, &e);
  };
  for (int step = 0; step < 600; ++step) {
    SCOPED_TRACE(step);
    const unsigned op = rng() % 10;
    if (op < 4 || model.empty()) {
      c.New();
      const int64_t key = nextKey++;
      TModelRow row{int64_t(rng() % 50), {}};
      c.Set("ID", key);
      c.Set("Code", row.Code);
      if (rng() % 3 == 0) {
        row.Pic.resize(1 + rng() % 2000);
        for (uint8_t& b : row.Pic) b = uint8_t(rng());
        WritePic(c, row.Pic);
      }
      c.Insert();
      model[key] = row;
      physical.push_back(key);
      // A duplicate key is refused and changes nothing.
      if (rng() % 8 == 0) {
        c.New();
        c.Set("ID", key);
        c.Set("Code", 1);
        EXPECT_EQ(NativeErrorOf([&] { c.Insert(); }), 30319);
        c.Table->UnlockRecord(&c.Cursor);
      }
    } else if (op < 6) {
      auto it = model.begin();
      std::advance(it, rng() % model.size());
      ASSERT_TRUE(seek(it->first));
      const TZYRRecordID id = c.Cursor.GetRecordID();
      c.Update(id, [&] {
        it->second.Code = int64_t(rng() % 50);
        c.Set("Code", it->second.Code);
        if (rng() % 2 == 0) {
          it->second.Pic.assign(1 + rng() % 500, uint8_t(rng()));
          WritePic(c, it->second.Pic);
        } else if (rng() % 3 == 0) {
          it->second.Pic.clear();
          WritePic(c, {});
        }
      });
    } else if (op < 8) {
      auto it = model.begin();
      std::advance(it, rng() % model.size());
      ASSERT_TRUE(seek(it->first));
      c.Table->DeleteRecord(&c.Cursor);
      std::erase(physical, it->first);
      model.erase(it);
      // The cursor stands on a neighbour, or after the last row.
      if (!model.empty() && !c.Cursor.GetAfterLast()) {
        EXPECT_TRUE(c.Table->GetRecordManager()->RecordExists(c.Cursor.GetRecordID(), 0));
      }
    } else if (op == 8) {
      // Locate of a key that is gone leaves the answer false.
      EXPECT_FALSE(seek(nextKey + 5));
      // Physical record numbers go both ways.
      const int64_t n = 1 + int64_t(rng() % physical.size());
      c.Table->GotoPhysicalRecNo(&c.Cursor, n);
      ASSERT_TRUE(c.Read(c.Cursor.GetRecordID()));
      EXPECT_EQ(*c.Get("ID"), physical[size_t(n - 1)]);
      EXPECT_EQ(c.Table->GetPhysicalRecNo(&c.Cursor), n);
      const TZYRRecordID before = c.Cursor.GetRecordID();
      c.Table->GotoPhysicalRecNo(&c.Cursor, int64_t(physical.size()) + 1);
      EXPECT_EQ(c.Cursor.GetRecordID(), before);
    } else {
      // A walk through the primary index in both directions.
      c.Cursor.SetIndexName("PK");
      c.Cursor.SetIndexID(c.Table->GetIndexDefs().FindByName("PK")->GetObjectID());
      c.Cursor.SetToBegin();
      std::vector<int64_t> forward;
      while (c.Table->GetNextRecord(&c.Cursor, nmNext) == nsRead) forward.push_back(*c.Get("ID"));
      std::vector<int64_t> backward;
      while (c.Table->GetNextRecord(&c.Cursor, nmPrior) == nsRead) backward.insert(backward.begin(), *c.Get("ID"));
      std::vector<int64_t> keys;
      for (const auto& [k, row] : model) keys.push_back(k);
      EXPECT_EQ(forward, keys);
      EXPECT_EQ(backward, keys);
      c.Cursor.SetIndexID(-1);
    }
    if (step % 50 == 0) ExpectTable(c, model, physical);
  }
  ExpectTable(c, model, physical);
  // Emptying frees every row and its BLOB blocks; the next row takes slot 0.
  c.Table->CloseTable(&c.Cursor);
  c.Cursor.SetIsOpen(false);
  c.Table->EmptyTable(nullptr);
  EXPECT_EQ(c.Table->GetBLOBDataBlocks().GetCount(), 0u);
  c.Open();
  c.New();
  c.Set("ID", 1);
  c.Insert();
  EXPECT_EQ(c.Cursor.GetRecordID().PageNo, 0);
  c.Table->CloseTable(&c.Cursor);
  c.Cursor.SetIsOpen(false);
  c.Table->Close();
}

TEST(MemoryTable, RowsOwnTheirBLOBs) {
  TSQLServicesDouble services;
  TZYRMemoryDatabaseData db(services);
  TMemClient c(db, "Items");
  CreateItems(c);
  c.New();
  c.Set("ID", 1);
  WritePic(c, {1, 2, 3});
  c.Insert();
  const TZYRRecordID a = c.Cursor.GetRecordID();
  // A row read and posted again as a new row gets a block of its own.
  ASSERT_TRUE(c.Read(a));
  c.Set("ID", 2);
  c.Insert();
  const TZYRRecordID b = c.Cursor.GetRecordID();
  EXPECT_EQ(c.Table->GetBLOBDataBlocks().GetCount(), 2u);
  c.Delete(a);
  ASSERT_TRUE(c.Read(b));
  EXPECT_EQ(ReadPic(c), (std::vector<uint8_t>{1, 2, 3}));
  // An update that sets the BLOB to NULL frees the row's block.
  c.Update(b, [&] { WritePic(c, {}); });
  EXPECT_EQ(c.Table->GetBLOBDataBlocks().GetCount(), 0u);
  // Updating or deleting a row that is gone is refused before anything moves.
  EXPECT_EQ(NativeErrorOf([&] {
              c.Cursor.SetRecordID(a);
              c.Table->DeleteRecord(&c.Cursor);
            }),
            10525);
  c.Table->CloseTable(&c.Cursor);
  c.Cursor.SetIsOpen(false);
  // Close refuses while a cursor is attached and otherwise gives every page back.
  c.Open();
  EXPECT_EQ(NativeErrorOf([&] { c.Table->Close(); }), 20017);
  c.Table->CloseTable(&c.Cursor);
  c.Cursor.SetIsOpen(false);
  c.Table->Close();
  EXPECT_EQ(c.Table->GetMemoryPageManager().GetPageCount(), 0);
}

// A cascade refused a level down takes back the rows it deleted above,
// BLOBs included; once it goes through, their blocks go with them.
TEST(MemoryTable, CascadeRefusedBelowKeepsRowsAndBLOBs) {
  TSQLServicesDouble services;
  TZYRMemoryDatabaseData db(services);
  services.SetDatabase(&db);
  TMemClient parent(db, "P"), child(db, "C"), grandchild(db, "G");
  for (TMemClient* c : {&parent, &child, &grandchild}) c->Session.Tables = {"P", "C", "G"};
  auto create = [](TMemClient& C, const std::vector<TColumn>& Fields) {
    TZYRIndexDefs indexes;
    AddIndex(indexes, "PK_" + C.Cursor.GetTableName(), {"ID"}, true, true);
    TZYRConstraintDefs constraints;
    AddKeyConstraint(constraints, "PK_" + C.Cursor.GetTableName(), {"ID"}, true);
    C.Create(Fields, indexes, constraints);
  };
  auto key = [](TMemClient& C, const char* Parent, TZYRForeignKeyAction Action) {
    auto fk = std::make_unique<TZYRConstraintDefForeignKey>();
    fk->SetName(std::string("FK_") + C.Cursor.GetTableName());
    fk->SetReference(1, Parent, 0);
    fk->GetColumns().Add("Ref");
    fk->SetOnDelete(Action);
    fk->SetOnUpdate(Action);
    C.Table->AddForeignKey(&C.Cursor, *fk);
  };
  create(parent, {{"ID", aftInteger}});
  create(child, {{"ID", aftInteger}, {"Ref", aftInteger}, {"Pic", aftBLOB}});
  create(grandchild, {{"ID", aftInteger}, {"Ref", aftInteger}});
  parent.New();
  parent.Set("ID", 1);
  parent.Insert();
  const std::map<int64_t, std::vector<uint8_t>> pics{{10, {1, 2, 3}}, {11, {4, 5}}, {12, {6}}};
  for (const auto& [id, pic] : pics) {
    child.New();
    child.Set("ID", id);
    child.Set("Ref", 1);
    auto stream = child.Table->OpenBLOBStream(&child.Cursor, false, child.No("Pic"), TZYRLocalBLOBStream::bmWrite);
    stream->Write(pic.data(), int64_t(pic.size()));
    stream->SetModified(true);
    child.Table->CloseBLOBStream(&child.Cursor, child.No("Pic"), *stream);
    child.Insert();
  }
  grandchild.New();
  grandchild.Set("ID", 20);
  grandchild.Set("Ref", 11);
  grandchild.Insert();
  key(child, "P", fkaCascade);
  key(grandchild, "C", fkaNotSpecified);
  auto childPics = [&] {
    std::map<int64_t, std::vector<uint8_t>> found;
    for (const TZYRRecordID& id : child.RowIDs()) {
      EXPECT_TRUE(child.Read(id));
      auto stream = child.Table->OpenBLOBStream(&child.Cursor, false, child.No("Pic"), TZYRLocalBLOBStream::bmRead);
      std::vector<uint8_t>& bytes = found[*child.Get("ID")];
      bytes.resize(size_t(stream->Size()));
      EXPECT_EQ(stream->Read(bytes.data(), int64_t(bytes.size())), int64_t(bytes.size()));
    }
    for (int64_t n : child.IndexEntryCounts()) EXPECT_EQ(n, int64_t(found.size()));
    return found;
  };
  const TZYRRecordID p1 = parent.RowIDs().at(0);
  EXPECT_EQ(NativeErrorOf([&] { parent.Delete(p1); }), 11455);
  EXPECT_EQ(parent.RowIDs().size(), 1u);
  EXPECT_EQ(childPics(), pics);
  EXPECT_EQ(child.Table->GetBLOBDataBlocks().GetCount(), 3u);
  grandchild.Delete(grandchild.RowIDs().at(0));
  parent.Delete(p1);
  EXPECT_TRUE(parent.RowIDs().empty());
  EXPECT_TRUE(childPics().empty());
  EXPECT_EQ(child.Table->GetBLOBDataBlocks().GetCount(), 0u);
}

TEST(MemoryTable, TableRules) {
  TSQLServicesDouble services;
  TZYRMemoryDatabaseData db(services);
  services.SetDatabase(&db);
  TMemClient parent(db, "P"), child(db, "C");
  for (TMemClient* c : {&parent, &child}) c->Session.Tables = {"P", "C"};
  TZYRIndexDefs indexes;
  AddIndex(indexes, "PK_P", {"ID"}, true, true);
  TZYRConstraintDefs constraints;
  AddKeyConstraint(constraints, "PK_P", {"ID"}, true);
  parent.Create({{"ID", aftInteger}}, indexes, constraints);
  child.Create({{"ID", aftInteger}, {"Ref", aftInteger}}, {}, {});
  EXPECT_EQ(db.GetTableDatas().size(), 2u);
  // Every session on the memory database has id 0.
  TSessionDouble session;
  session.SetSessionID(7);
  db.ConnectSession(session);
  EXPECT_EQ(session.GetSessionID(), 0);
  db.DisconnectSession(session);

  auto fk = std::make_unique<TZYRConstraintDefForeignKey>();
  fk->SetName("FK_C");
  fk->SetReference(1, "P", 0);
  fk->GetColumns().Add("Ref");
  fk->SetOnDelete(fkaCascade);
  fk->SetOnUpdate(fkaCascade);
  child.Table->AddForeignKey(&child.Cursor, *fk);
  parent.Table->CloseTable(&parent.Cursor);
  parent.Cursor.SetIsOpen(false);
  EXPECT_EQ(NativeErrorOf([&] { parent.Table->EmptyTable(nullptr); }), 11494);
  // A rename onto another table's name (in any letter case) is refused.
  EXPECT_EQ(NativeErrorOf([&] { parent.Table->RenameTable(nullptr, "c"); }), 11491);
  parent.Table->RenameTable(nullptr, "Parent");
  EXPECT_EQ(parent.Table->GetTableName(), "Parent");
  // Counters of autoincrement fields: field numbers are checked.
  EXPECT_EQ(NativeErrorOf([&] { parent.Table->GetLastAutoIncValue(5, nullptr); }), 30335);
  EXPECT_EQ(NativeErrorOf([&] { parent.Table->SetAutoIncValue(5, nullptr, 1); }), 10575);
  // A table stays with its rows when its last cursor closes; a drop frees it.
  child.Table->CloseTable(&child.Cursor);
  child.Cursor.SetIsOpen(false);
  EXPECT_EQ(NativeErrorOf([&] { child.Table->DeleteTable(nullptr, false, false); }), 11481);
  child.Table->DeleteTable(nullptr, true, false);
  child.Table = nullptr;
  EXPECT_EQ(db.GetTableDatas().size(), 1u);
  db.Close();
  parent.Table = nullptr;
  EXPECT_EQ(db.GetTableDatas().size(), 0u);
}

// A key that validation found free is checked again at the write whenever
// the table's indexes changed in between: another client's row with that
// primary key or unique code is refused, while one inserted and deleted
// again, or leaves split or merged around the key meanwhile, leave the
// insert good.
TEST(MemoryTable, KeysValidatedBeforeAnotherChangeAreCheckedAgain) {
  TSQLServicesDouble services;
  TZYRMemoryDatabaseData db(services);
  TMemClient a(db, "K"), b(db, "K");
  TZYRIndexDefs indexes;
  TZYRConstraintDefs constraints;
  AddPrimaryKey(indexes, constraints, "PK_K", "ID");
  AddIndex(indexes, "UQ_Code", {"Code"}, true, false);
  AddKeyConstraint(constraints, "UQ_Code", {"Code"}, false);
  a.Create({{"ID", aftInteger}, {"Code", aftInteger}}, indexes, constraints);
  b.Open();
  auto fill = [](TMemClient& C, int64_t ID, int64_t Code) {
    C.New();
    C.Set("ID", ID);
    C.Set("Code", Code);
  };
  for (int64_t k = 0; k < 2000; k += 2) {
    fill(a, k, k);
    a.Insert();
  }
  int64_t rows = 1000;
  struct TCase {
    const char* Name;
    int64_t ID;
    std::function<void()> Meanwhile;
    int Expected;
  };
  const TCase cases[] = {
      {"same primary key", 1, [&] { fill(b, 1, 100001), b.Insert(), ++rows; }, 30319},
      {"same unique code", 3, [&] { fill(b, 100003, 3), b.Insert(), ++rows; }, 30320},
      {"key inserted and deleted", 5, [&] { fill(b, 5, 100005), b.Insert(), b.Delete(b.Cursor.GetRecordID()); }, 0},
      {"leaves split around the key", 7,
       [&] {
         for (int64_t k = 9; k < 1000; k += 2, ++rows) fill(b, k, k), b.Insert();
       },
       0},
      {"leaves merged around the key", 2001,
       [&] {
         for (const TZYRRecordID& id : b.RowIDs())
           if (b.Read(id) && *b.Get("ID") >= 1000) b.Delete(id), --rows;
       },
       0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    fill(a, c.ID, c.ID);
    a.Table->ValidateRecord(&a.Cursor, a.Session.GetSessionID(), false, a.Cursor.GetRecordID(), true, nullptr,
                            a.Record());
    c.Meanwhile();
    EXPECT_EQ(NativeErrorOf([&] { a.Table->InsertRecord(&a.Cursor); }), c.Expected);
    if (c.Expected == 0) ++rows;
    EXPECT_EQ(a.Table->GetTableRecordCount(), rows);
    for (int64_t n : a.IndexEntryCounts()) EXPECT_EQ(n, rows);
  }
}

// The key check's remembered descent meets two sessions of their own: the
// other session's row, update, failed insert, emptying or index rebuild
// between the validation and the write, and a post of another key than the
// one validated. Every write gives what a fresh check gives, and every index
// stays whole and ordered.
TEST(MemoryTableKeyReuse, TwoSessionsBetweenValidationAndWrite) {
  TSQLServicesDouble services;
  TZYRMemoryDatabaseData db(services);
  TMemClient a(db, "R", 1), b(db, "R", 2);
  TZYRIndexDefs indexes;
  TZYRConstraintDefs constraints;
  AddPrimaryKey(indexes, constraints, "PK_R", "ID");
  AddIndex(indexes, "UQ_Code", {"Code"}, true, false);
  AddKeyConstraint(constraints, "UQ_Code", {"Code"}, false);
  a.Create({{"ID", aftInteger}, {"Code", aftInteger}}, indexes, constraints);
  b.Open();
  auto put = [](TMemClient& C, int64_t ID, int64_t Code) {
    C.New();
    C.Set("ID", ID);
    C.Set("Code", Code);
  };
  for (int64_t k = 0; k < 1200; k += 2) put(b, k, k), b.Insert();
  auto rowOf = [&](int64_t ID) {
    for (const TZYRRecordID& id : b.RowIDs())
      if (b.Read(id) && *b.Get("ID") == ID) return id;
    return TZYRRecordID{};
  };
  struct TReuseCase {
    const char* Name;
    int64_t Validated;  // ID and code checked by a's validation
    int64_t Posted;     // ID and code a then posts
    std::function<void()> Meanwhile;
    int Expected;
  };
  const TReuseCase cases[] = {
      {"other session posts the key", 1, 1, [&] { put(b, 1, 100001), b.Insert(); }, 30319},
      {"other session posts the code", 3, 3, [&] { put(b, 100003, 3), b.Insert(); }, 30320},
      {"other session updates a row onto the key", 5, 5,
       [&] { b.Update(rowOf(0), [&] { b.Set("ID", 5); }); }, 30319},
      {"other session's insert refused", 7, 7, [&] { put(b, 7, 2), b.Insert(); }, 0},
      {"validated a key, posted one in a far leaf", 9, 1197, [] {}, 0},
      {"validated a key, other session splits its leaf, posted the next", 11, 13,
       [&] {
         for (int64_t k = 15; k < 600; k += 2) put(b, k, k), b.Insert();
       },
       0},
      {"other session empties the table", 1001, 1001, [&] { b.Table->EmptyTable(&b.Cursor); }, 0},
  };
  for (const TReuseCase& c : cases) {
    SCOPED_TRACE(c.Name);
    put(a, c.Validated, c.Validated);
    a.Table->ValidateRecord(&a.Cursor, a.Session.GetSessionID(), false, a.Cursor.GetRecordID(), true, nullptr,
                            a.Record());
    NativeErrorOf(c.Meanwhile);
    put(a, c.Posted, c.Posted);
    EXPECT_EQ(NativeErrorOf([&] { a.Table->InsertRecord(&a.Cursor); }), c.Expected);
    const int64_t rows = a.Table->GetTableRecordCount();
    for (int64_t n : a.IndexEntryCounts()) EXPECT_EQ(n, rows);
    for (int64_t n : b.IndexEntryCounts()) EXPECT_EQ(n, rows);
    // The posted key is found where a fresh check looks for it.
    if (c.Expected == 0) {
      put(b, c.Posted, -1);
      EXPECT_EQ(NativeErrorOf([&] { b.Insert(); }), 30319);
    }
  }
}

}  // namespace
}  // namespace kv::engine::testing
