// Record changes of the table data: random inserts, updates and deletes
// against a model with primary and unique keys, NOT NULL and CHECK
// constraints, defaults, an autoincrement sequence and BLOB fields; a page
// allocation refused half-way through a row change; keys checked again at
// the write; the bulk operations; autoincrement overflow.
#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/base/streams/ZYRCompressedBLOBStream.h"
#include "engine/storage/definitions/ZYRBLOBData.h"
#include "engine/storage/index/ZYRBTreeFormat.h"
#include "engine/storage/managers/ZYRBaseConstraintManager.h"
#include "engine/storage/managers/ZYRBaseIndexManager.h"
#include "tests/support/TableChangesTestSupport.h"

namespace kv::engine::testing {
namespace {

// ID autoincrement primary key, Code unique, Qty NOT NULL with default 7 and
// CHECK 0..100, Name indexed, Pic a BLOB.
void CreateItems(TClient& C) {
  TZYRIndexDefs indexes;
  AddIndex(indexes, "PK", {"ID"}, true, true);
  AddIndex(indexes, "UCode", {"Code"}, true, false);
  AddIndex(indexes, "IName", {"Name"}, false, false);
  TZYRConstraintDefs constraints;
  AddKeyConstraint(constraints, "PK", {"ID"}, true);
  AddKeyConstraint(constraints, "UCode", {"Code"}, false);
  constraints.AddNotNull()->SetField("Qty");
  TZYRConstraintDefCheck* check = constraints.AddCheck();
  check->SetField("Qty");
  check->GetMinValue().SetAsLargeInt(0);
  check->GetMaxValue().SetAsLargeInt(100);
  C.Create({{"ID", aftAutoIncInteger},
            {"Code", aftInteger},
            {"Qty", aftInteger, 0, 7},
            {"Name", aftChar, 40},
            {"Pic", aftBLOB}},
           indexes, constraints);
}

struct TModelRow {
  std::optional<int64_t> Code;
  int64_t Qty = 0;
  std::vector<uint8_t> Pic;  // empty: NULL
  TZYRRecordID ID;
};

// The code the model expects a change to raise, 0 when it passes.
int32_t ExpectedFault(const std::map<int64_t, TModelRow>& Model, int64_t Self, std::optional<int64_t> Code,
                      std::optional<int64_t> Qty) {
  for (const auto& [id, row] : Model)
    if (id != Self && row.Code == Code) return 30320;  // NULLs are equal keys in the index
  if (!Qty) return 30026;
  if (*Qty < 0) return 30029;
  if (*Qty > 100) return 30030;
  return 0;
}

void WritePic(TClient& C, const std::vector<uint8_t>& Bytes) {
  auto stream = C.Table->OpenBLOBStream(&C.Cursor, false, C.No("Pic"), TZYRLocalBLOBStream::bmWrite);
  if (!Bytes.empty()) stream->Write(Bytes.data(), int64_t(Bytes.size()));
  stream->SetModified(true);
  C.Table->CloseBLOBStream(&C.Cursor, C.No("Pic"), *stream);
}

void ExpectTable(TClient& C, const std::map<int64_t, TModelRow>& Model) {
  std::map<int64_t, bool> seen;
  for (const TZYRRecordID& id : C.RowIDs()) {
    ASSERT_TRUE(C.Read(id));
    const int64_t key = *C.Get("ID");
    auto it = Model.find(key);
    ASSERT_NE(it, Model.end()) << "row " << key << " is not in the model";
    seen[key] = true;
    EXPECT_EQ(C.Get("Code"), it->second.Code) << key;
    EXPECT_EQ(C.Get("Qty"), it->second.Qty) << key;
    const TZYRFieldDef& pic = *C.Fields().GetItem(C.No("Pic"));
    ASSERT_EQ(IsBitSet(C.No("Pic"), C.Record()), it->second.Pic.empty()) << key;
    if (!it->second.Pic.empty()) {
      std::vector<uint8_t> stored;
      C.Table->Rows().ReadBlobItem(1, TZYRRecordID::Load(C.Record() + pic.GetMemoryOffset()), stored);
      EXPECT_EQ(stored, it->second.Pic) << key;
    }
  }
  EXPECT_EQ(seen.size(), Model.size());
  for (int64_t n : C.IndexEntryCounts()) EXPECT_EQ(n, int64_t(Model.size()));
  EXPECT_EQ(C.Table->GetBLOBDataBlocks().GetCount(), 0u) << "a BLOB block outlived its record";
}

TEST(TableChanges, RandomChangesAgainstAModel) {
  TChangesDatabase db;
  TClient c(db, "Items");
  CreateItems(c);
  std::mt19937 rng(20261217);
  std::map<int64_t, TModelRow> model;
  auto pick = [&]() {
    auto it = model.begin();
    std::advance(it, std::uniform_int_distribution<size_t>(0, model.size() - 1)(rng));
    return it;
  };
  auto randomCode = [&]() -> std::optional<int64_t> {
    if (rng() % 12 == 0) return std::nullopt;
    return int64_t(rng() % 60);
  };
  auto randomQty = [&]() -> std::optional<int64_t> {
    if (rng() % 25 == 0) return std::nullopt;
    return int64_t(rng() % 116) - 5;
  };
  for (int step = 0; step < 400; ++step) {
    SCOPED_TRACE(step);
    const unsigned op = rng() % 10;
    if (op < 5 || model.empty()) {
      c.New();
      const int64_t id = *c.Get("ID");
      const std::optional<int64_t> code = randomCode();
      std::optional<int64_t> qty = 7;  // the default
      c.Set("Code", code);
      if (rng() % 3 != 0) {
        qty = randomQty();
        c.Set("Qty", qty);
      }
      std::vector<uint8_t> pic;
      if (rng() % 3 == 0) {
        pic.resize(1 + rng() % 3000);
        for (uint8_t& b : pic) b = uint8_t(rng());
        WritePic(c, pic);
      }
      const int32_t fault = ExpectedFault(model, id, code, qty);
      if (fault != 0) {
        EXPECT_EQ(NativeErrorOf([&] { c.Insert(); }), fault);
        c.Table->UnlockRecord(&c.Cursor);
        continue;
      }
      c.Insert();
      model[id] = {code, *qty, pic, c.Cursor.GetRecordID()};
    } else if (op < 8) {
      auto it = pick();
      const std::optional<int64_t> code = rng() % 2 ? randomCode() : it->second.Code;
      const std::optional<int64_t> qty = rng() % 2 ? randomQty() : std::optional<int64_t>(it->second.Qty);
      const int32_t fault = ExpectedFault(model, it->first, code, qty);
      auto change = [&] {
        c.Update(it->second.ID, [&] {
          c.Set("Code", code);
          c.Set("Qty", qty);
        });
      };
      if (fault != 0) {
        EXPECT_EQ(NativeErrorOf(change), fault);
        continue;
      }
      change();
      it->second.Code = code;
      it->second.Qty = *qty;
    } else {
      auto it = pick();
      c.Delete(it->second.ID);
      model.erase(it);
    }
    if (step % 50 == 49) ExpectTable(c, model);
  }
  ExpectTable(c, model);
}

TEST(TableChanges, RefusedPageAllocationLeavesNothingOfTheRowBehind) {
  TChangesDatabase db;
  TClient c(db, "Items");
  CreateItems(c);
  TFailingStore& store = db.GetStore();
  std::map<int64_t, TModelRow> model;
  int refused = 0;
  for (int i = 0; i < 500; ++i) {
    SCOPED_TRACE(i);
    // Every change may allocate one page; a change that needs a second one
    // (a row page and an index split together) fails half-way.
    store.AllocationsLeft = 1;
    auto fill = [&] {
      c.New();
      c.Set("Code", i);
      c.SetText("Name", std::string(30, char('a' + (i * 7) % 26)) + std::to_string(i));
    };
    fill();
    const int64_t id = *c.Get("ID");
    const int32_t code = NativeErrorOf([&] { c.Insert(); });
    if (code != 0) {
      ASSERT_EQ(code, 10400);
      ++refused;
      store.AllocationsLeft = -1;
      ExpectTable(c, model);
      fill();
      c.Insert();
    }
    model[*c.Get("ID")] = {i, 7, {}, c.Cursor.GetRecordID()};
    (void)id;
  }
  store.AllocationsLeft = -1;
  EXPECT_GT(refused, 0) << "no change needed two pages: the test tried nothing";
  ExpectTable(c, model);
  // Updates that move entries in two indexes, refused at their first allocation.
  for (auto& [id, row] : model) {
    store.AllocationsLeft = 0;
    const int32_t code = NativeErrorOf([&, &id = id, &row = row] {
      c.Update(row.ID, [&] { c.SetText("Name", std::string(38, 'z') + std::to_string(id)); });
    });
    store.AllocationsLeft = -1;
    if (code != 0) {
      ASSERT_EQ(code, 10400);
      ExpectTable(c, model);
      break;
    }
  }
  store.ApplyChanges(1);
  ExpectTable(c, model);
}

// A delete reads the stored row once for its index entries and its items,
// and keeps its page-map, rows and items pages in use meanwhile: an index
// step that fails (here a damaged page of the last index) gives them back
// before the statement is taken back, so the row, its strings, its BLOB and
// every index entry are there again; later deletes work, also those that
// empty a page they hold.
TEST(TableChanges, ADeleteWhoseIndexStepFailsLeavesTheRowAsItWas) {
  TChangesDatabase db;
  TClient c(db, "Items");
  CreateItems(c);
  std::map<int64_t, TModelRow> model;
  for (int i = 0; i < 30; ++i) {
    c.New();
    c.Set("Code", i);
    c.SetText("Name", "name " + std::to_string(i));
    std::vector<uint8_t> pic;
    if (i % 3 == 0) {
      pic.assign(size_t(100 + 40 * i), uint8_t(i));
      WritePic(c, pic);
    }
    c.Insert();
    model[*c.Get("ID")] = {i, 7, pic, c.Cursor.GetRecordID()};
  }
  TZYRBaseIndexManager& indexes = *c.Table->GetIndexManager();
  const TZYRIndexDef* last = indexes.GetIndexDefs().GetItem(indexes.GetIndexDefs().GetCount() - 1);
  TFailingStore& store = db.GetStore();
  auto damage = [&](uint8_t Flag) {
    TZYRPage* root = store.GetPage(1, last->GetRootPage());
    root->GetBuffer()[btree::kLeafFlagOffset] = Flag;
    store.ReleasePage(root);
  };
  for (int64_t id : {int64_t(1), int64_t(13), int64_t(30)}) {
    SCOPED_TRACE(id);
    const uint8_t flag = [&] {
      TZYRPage* root = store.GetPage(1, last->GetRootPage());
      const uint8_t f = root->GetBuffer()[btree::kLeafFlagOffset];
      store.ReleasePage(root);
      return f;
    }();
    damage(7);
    EXPECT_EQ(NativeErrorOf([&] { c.Delete(model[id].ID); }), 20041);
    damage(flag);
    ExpectTable(c, model);
    c.Delete(model[id].ID);
    model.erase(id);
    ExpectTable(c, model);
  }
  // The rest, so that pages a delete holds empty and go while it holds them.
  while (!model.empty()) {
    c.Delete(model.begin()->second.ID);
    model.erase(model.begin());
  }
  ExpectTable(c, model);
  store.ApplyChanges(1);
  ExpectTable(c, model);
  EXPECT_EQ(store.GetDirtyPageCount(1), 0u);
}

TEST(TableChanges, KeysAreCheckedAgainWhenTheRowIsWritten) {
  TChangesDatabase db;
  TClient a(db, "Items", 1);
  CreateItems(a);
  TClient b(db, "Items", 2);
  b.Open();
  a.New();
  a.Set("Code", 5);
  b.New();
  b.Set("Code", 5);
  // Both pass validation before either writes.
  a.Table->ValidateRecord(&a.Cursor, 1, false, a.Cursor.GetRecordID(), true, nullptr, a.Record());
  b.Table->ValidateRecord(&b.Cursor, 2, false, b.Cursor.GetRecordID(), true, nullptr, b.Record());
  a.Table->InsertRecord(&a.Cursor);
  db.GetStore().ApplyChanges(1);
  EXPECT_EQ(NativeErrorOf([&] { b.Table->InsertRecord(&b.Cursor); }), 30320);
  EXPECT_EQ(b.RowIDs().size(), 1u);
}

TEST(TableChanges, ConstraintEdges) {
  TChangesDatabase db;
  TClient c(db, "Items");
  CreateItems(c);
  // A primary key column that is NULL is refused before any look-up.
  c.New();
  c.Set("ID", std::nullopt);
  EXPECT_EQ(NativeErrorOf([&] { c.Insert(); }), 30330);
  // The CHECK bounds themselves pass; NULL Code passes once.
  for (int64_t q : {0, 100}) {
    c.New();
    c.Set("Qty", q);
    c.Set("Code", q == 0 ? std::nullopt : std::optional<int64_t>(q));
    c.Insert();
  }
  // Duplicate keys on an empty table are not looked for.
  TClient e(db, "Empty");
  CreateItems(e);
  e.New();
  EXPECT_FALSE(e.Table->HasDuplicateKey(1, e.Table->GetIndexDefs().GetItem(1)->GetObjectID(), {}, true, nullptr,
                                        e.Record()));
  // An update that keeps the keys finds no duplicate of itself.
  const TZYRRecordID first = c.RowIDs().front();
  c.Update(first, [&] { c.Set("Qty", 50); });
}

TEST(TableChanges, BulkUpdateAndDelete) {
  TChangesDatabase db;
  TClient c(db, "Items");
  CreateItems(c);
  for (int i = 0; i < 5; ++i) {
    c.New();
    c.Set("Code", i);
    c.Insert();
  }
  TZYRVariant v1, v2, v3;
  v1.SetAsLargeInt(50);
  EXPECT_EQ(NativeErrorOf([&] { c.Table->UpdateAllRecords(&c.Cursor, {"Qty", "Code"}, false, 2, {&v1, &v2, &v3}); }),
            11448);
  c.Table->UpdateAllRecords(&c.Cursor, {"Qty"}, false, 0, {&v1});
  for (const TZYRRecordID& id : c.RowIDs()) {
    ASSERT_TRUE(c.Read(id));
    EXPECT_EQ(c.Get("Qty"), 50);
  }
  // The second row refused stops the loop: the first keeps its change.
  v2.SetAsLargeInt(9);
  EXPECT_EQ(NativeErrorOf([&] { c.Table->UpdateAllRecords(&c.Cursor, {"Code"}, false, 0, {&v2}); }), 30320);
  int nines = 0;
  for (const TZYRRecordID& id : c.RowIDs()) {
    ASSERT_TRUE(c.Read(id));
    nines += c.Get("Code") == 9 ? 1 : 0;
  }
  EXPECT_EQ(nines, 1);
  // A field outside the cursor's projection.
  c.Cursor.SetProjection({0});
  EXPECT_EQ(NativeErrorOf([&] { c.Table->UpdateAllRecords(&c.Cursor, {"Qty"}, false, 0, {&v1}); }), 11447);
  c.Cursor.SetProjection({0, 1, 2, 3, 4});
  // A record bitmap limits the delete to its rows.
  const std::vector<TZYRRecordID> ids = c.RowIDs();
  auto bitmap = std::make_unique<TZYRRecordBitmap>(c.Table);
  bitmap->Reset(true);
  bitmap->Add(ids[1]);
  bitmap->Add(ids[3]);
  c.Cursor.SetRecordBitmap(std::move(bitmap));
  c.Table->DeleteAllRecords(&c.Cursor);
  EXPECT_EQ(c.RowIDs(), (std::vector<TZYRRecordID>{ids[0], ids[2], ids[4]}));
  c.Cursor.SetRecordBitmap(nullptr);
  c.Table->DeleteAllRecords(&c.Cursor);
  EXPECT_TRUE(c.RowIDs().empty());
  for (int64_t n : c.IndexEntryCounts()) EXPECT_EQ(n, 0);
}

// A filtered cursor keeps its bitmap through its own inserts, updates and
// deletes: after each change the bitmap equals what a rebuild finds, in the
// cursor's order (an index, or record ids, whose slots the rows reuse), and
// the cursor stands where the change leaves it.
TEST(TableChanges, AFilteredCursorsBitmapFollowsItsChanges) {
  for (bool byIndex : {true, false}) {
    SCOPED_TRACE(byIndex ? "index order" : "physical order");
    TChangesDatabase db;
    TClient c(db, "Items");
    TZYRIndexDefs indexes;
    AddIndex(indexes, "PK", {"ID"}, true, true);
    AddIndex(indexes, "IVal", {"Val"}, false, false);
    TZYRConstraintDefs constraints;
    AddKeyConstraint(constraints, "PK", {"ID"}, true);
    c.Create({{"ID", aftAutoIncInteger}, {"Val", aftInteger}}, indexes, constraints);
    const int32_t val = c.No("Val");
    auto valueOf = [&](const uint8_t* Record) -> int32_t {
      const TZYRFieldDef& f = *c.Fields().GetItem(val);
      TZYRVariant v;
      v.SetBuffer(Record + f.GetMemoryOffset(), f.GetMemoryDataSize(), true, f.GetBaseType());
      return v.GetAsInteger();
    };
    auto visible = [&](int32_t V) { return V % 3 != 0; };
    c.Cursor.SetFilterCallback([&](TZYRCursor& Cursor) { return visible(valueOf(Cursor.GetRecordBuffer().Data())); });
    if (byIndex) c.Cursor.SetIndexID(c.Table->GetIndexDefs().FindByName("IVal")->GetObjectID());
    auto bitmapIDs = [&] {
      std::vector<TZYRRecordID> ids;
      const TZYRRecordBitmap& b = *c.Cursor.GetRecordBitmap();
      for (int64_t n = 1; n <= b.GetCount(); ++n) ids.push_back(b.GetRecordID(n));
      return ids;
    };
    // What a rebuild would hold: the visible rows by (Val, id) or by id.
    auto expected = [&] {
      std::vector<std::pair<int32_t, TZYRRecordID>> rows;
      TZYRMemoryBlock buffer(c.Fields().GetRecordBufferSize(), true);
      for (const TZYRRecordID& id : c.RowIDs()) {
        TZYRNavigationInfo info;
        info.SessionID = c.Session.GetSessionID();
        info.Mode = nmCurrent;
        info.RecordID = id;
        info.RecordBuffer = buffer.Data();
        c.Table->GetRecordManager()->GetNextRecord(info);
        if (visible(valueOf(buffer.Data()))) rows.emplace_back(byIndex ? valueOf(buffer.Data()) : 0, id);
      }
      std::sort(rows.begin(), rows.end(), [&](const auto& A, const auto& B) {
        if (A.first != B.first) return A.first < B.first;
        return c.Table->CompareRecordIDs(A.second, B.second) < 0;
      });
      std::vector<TZYRRecordID> ids;
      for (const auto& r : rows) ids.push_back(r.second);
      return ids;
    };
    std::mt19937 rng(7);
    for (int i = 0; i < 12; ++i) {
      c.New();
      c.Set("Val", int64_t(rng() % 20));
      c.Insert();
    }
    EXPECT_EQ(c.Table->GetRecordCount(&c.Cursor, false), int64_t(expected().size()));  // builds the bitmap
    for (int step = 0; step < 150; ++step) {
      SCOPED_TRACE(step);
      const std::vector<TZYRRecordID> before = bitmapIDs();
      const int32_t v = int32_t(rng() % 20);
      const unsigned op = rng() % 3;
      if (op == 0 || before.empty()) {
        const TZYRRecordID was = c.Cursor.GetRecordID();
        const bool edge = c.Cursor.GetBeforeFirst() || c.Cursor.GetAfterLast();
        c.New();
        c.Set("Val", v);
        c.Insert();
        if (!visible(v) && !edge) {
          EXPECT_EQ(c.Cursor.GetRecordID(), was);  // back on its record, read again
          EXPECT_TRUE(visible(valueOf(c.Record())));
        }
      } else {
        const TZYRRecordID id = before[rng() % before.size()];
        ASSERT_EQ(c.Table->GetRecNo(&c.Cursor) == -1, c.Cursor.GetBeforeFirst() || c.Cursor.GetAfterLast());
        if (op == 1) {
          c.Update(id, [&] { c.Set("Val", v); });
          const size_t at = size_t(std::find(before.begin(), before.end(), id) - before.begin());
          if (visible(v))
            EXPECT_EQ(c.Cursor.GetRecordID(), id);
          else if (before.size() == 1)
            EXPECT_TRUE(c.Cursor.GetBeforeFirst());
          else
            EXPECT_EQ(c.Cursor.GetRecordID(), at + 1 < before.size() ? before[at + 1] : before[at - 1])
                << "id " << id.ItemNo << " at " << at << " of " << before.size();
        } else {
          c.Delete(id);
        }
      }
      ASSERT_EQ(bitmapIDs(), expected());
    }
  }
}

TEST(TableChanges, BLOBStreamsOfARecordBuffer) {
  TChangesDatabase db;
  TClient c(db, "Items");
  CreateItems(c);
  c.New();
  const int32_t pic = c.No("Pic");
  // An unmodified stream leaves the buffer as it was.
  auto untouched = c.Table->OpenBLOBStream(&c.Cursor, false, pic, TZYRLocalBLOBStream::bmWrite);
  c.Table->CloseBLOBStream(&c.Cursor, pic, *untouched);
  EXPECT_TRUE(IsBitSet(pic, c.Record()));
  WritePic(c, {1, 2, 3, 4});
  EXPECT_FALSE(IsBitSet(pic, c.Record()));
  EXPECT_TRUE(IsBLOBDataAssigned(c.Record(), *c.Fields().GetItem(pic)));
  // Read back through a read stream over the buffer's block.
  auto reader = c.Table->OpenBLOBStream(&c.Cursor, false, pic, TZYRLocalBLOBStream::bmRead);
  std::vector<uint8_t> back(4);
  EXPECT_EQ(reader->Read(back.data(), 4), 4);
  EXPECT_EQ(back, (std::vector<uint8_t>{1, 2, 3, 4}));
  reader.reset();
  // Truncated to nothing: NULL again, the old block freed.
  WritePic(c, {});
  EXPECT_TRUE(IsBitSet(pic, c.Record()));
  EXPECT_EQ(c.Table->GetBLOBDataBlocks().GetCount(), 0u);
  // A block size of 0 cannot make a stream.
  TClient z(db, "Zero");
  z.Create({{"ID", aftInteger}, {"Pic", aftBLOB}}, TZYRIndexDefs(), TZYRConstraintDefs());
  z.Table->GetFieldDefs().GetItem(1)->SetBLOBBlockSize(0);
  EXPECT_EQ(NativeErrorOf([&] { (void)z.Table->OpenBLOBStream(&z.Cursor, false, 1, 0); }), 10420);
}

TEST(TableChanges, AutoIncrementOverflowRaisesInsteadOfRepeatingValues) {
  TChangesDatabase db;
  TClient c(db, "Small");
  TZYRIndexDefs indexes;
  AddIndex(indexes, "PK", {"ID"}, true, true);
  TZYRConstraintDefs constraints;
  AddKeyConstraint(constraints, "PK", {"ID"}, true);
  c.Create({{"ID", aftAutoIncSmallInt, 0, std::nullopt, 32765}, {"V", aftInteger}}, indexes, constraints);
  for (int64_t expected : {32766, 32767}) {
    c.New();
    EXPECT_EQ(c.Get("ID"), expected);
    c.Insert();
  }
  EXPECT_EQ(NativeErrorOf([&] { c.New(); }), 30009);
  EXPECT_EQ(NativeErrorOf([&] { c.New(); }), 30009);
  EXPECT_EQ(c.RowIDs().size(), 2u);
}

}  // namespace
}  // namespace kv::engine::testing
