// Outside review of memory tables and their stream: compressed bodies that
// lie about themselves, BLOB descriptors that lie about their BLOB, record
// numbers against a model after deletions, and BLOBs replaced many times.
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/Endian.h"
#include "engine/base/streams/ZYRMemoryStream.h"
#include "engine/storage/managers/ZYRBaseConstraintManager.h"
#include "engine/storage/managers/ZYRBaseFieldManager.h"
#include "engine/storage/managers/ZYRBaseIndexManager.h"
#include "engine/storage/memory/ZYRMemoryDatabaseData.h"
#include "engine/storage/memory/ZYRMemoryRecordManager.h"
#include "engine/storage/memory/ZYRMemoryTableData.h"
#include "engine/storage/memory/ZYRMemoryTableStreamFormat.h"
#include "tests/engine/storage/memory/MemoryTableTestSupport.h"
#include "tests/support/TableChangesTestSupport.h"

namespace kv::engine::testing {
namespace {

using TMemClient = TTableClient<TZYRMemoryTableData>;
using TBytes = std::vector<uint8_t>;

// At most Max bytes of the BLOB; a short read throws.
TBytes ReadBLOBAtMost(TMemClient& C, int32_t FieldNo, int64_t Max = int64_t(1) << 26) {
  auto stream = C.Table->OpenBLOBStream(&C.Cursor, false, FieldNo, TZYRLocalBLOBStream::bmRead);
  TBytes bytes(size_t(std::min(stream->Size(), Max)));
  if (!bytes.empty() && stream->Read(bytes.data(), int64_t(bytes.size())) != int64_t(bytes.size()))
    throw EZYRException(1, "short BLOB read");
  return bytes;
}

// The table saved at the start of a stream of its own, a plain stream
// with 0 in its compressed-size field.
TBytes SaveAlone(TMemClient& C, uint8_t Algorithm, uint8_t Mode) {
  TZYRMemoryStream s;
  C.Table->SaveToStream(s, Algorithm, Mode, 0);
  return TBytes(s.Memory(), s.Memory() + s.Size());
}

void Close(TMemClient& C) {
  C.Table->CloseTable(&C.Cursor);
  C.Cursor.SetIsOpen(false);
}

// A table "T" (ID integer, Pic BLOB) of Rows rows, row r holding a BLOB of
// r * 37 bytes of text, closed.
void Fill(TMemClient& C, int Rows) {
  C.Create({{"ID", aftInteger}, {"Pic", aftBLOB}}, {}, {});
  for (int r = 0; r < Rows; ++r) {
    C.Cursor.InitRecord(C.Record(), false);
    C.Set("ID", r);
    TBytes b(size_t(r) * 37 + 1);
    for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t("memory table "[i % 13]);
    WriteBLOB(C, 1, b);
    C.Insert();
  }
  Close(C);
}

int32_t LoadError(TMemClient& C, const TBytes& Bytes) {
  try {
    Load(C, Bytes);
  } catch (const EZYRException& e) {
    return e.NativeError();
  }
  return 0;
}

// A compressed body whose header states a far larger body than it holds, or
// that is cut or damaged, is refused quickly, whatever the compressor.
TEST(MemoryOutside, CompressedBodiesThatLieAreRefusedQuickly) {
  TSQLServicesDouble services;
  TZYRMemoryDatabaseData db(services);
  TMemClient source(db, "T");
  Fill(source, 40);
  for (uint8_t algorithm : {1, 2, 3}) {
    TZYRMemoryDatabaseData other(services);
    TMemClient target(other, "U");
    Fill(target, 1);
    const TBytes good = SaveAlone(source, algorithm, 5);
    const int64_t plain = int64_t(LoadLE64(good.data() + zys::kOffUncompressedSize));
    const int64_t bodyAt = int64_t(good.size()) - LoadLE32s(good.data() + zys::kOffCompressedSize);
    auto stated = [&](TBytes B, int64_t Size) {
      StoreLE64(B.data() + zys::kOffUncompressedSize, uint64_t(Size));
      return B;
    };
    auto cut = [&](TBytes B, int64_t Keep) {
      B.resize(size_t(bodyAt + Keep));
      StoreLE32(B.data() + zys::kOffCompressedSize, uint32_t(Keep));
      return B;
    };
    TBytes flipped = good;
    flipped[size_t(bodyAt + (int64_t(good.size()) - bodyAt) / 2)] ^= 0x5A;
    struct TCase {
      std::string Name;
      TBytes Bytes;
    };
    const int64_t big = int64_t(1) << 28;
    const std::vector<TCase> cases{
        {"one more", stated(good, plain + 1)},
        {"one less", stated(good, plain - 1)},
        {"half cut", cut(good, (int64_t(good.size()) - bodyAt) / 2)},
        {"half cut, large stated", stated(cut(good, (int64_t(good.size()) - bodyAt) / 2), big)},
        {"first bytes only, large stated", stated(cut(good, 6), big)},
        {"flipped", flipped},
        {"flipped, large stated", stated(flipped, big)},
    };
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::to_string(algorithm) + " " + c.Name);
      EXPECT_NE(LoadError(target, c.Bytes), 0);
      EXPECT_EQ(target.Table->GetTableRecordCount(), 1);
    }
    Load(target, good);
    EXPECT_EQ(target.Table->GetTableRecordCount(), 40);
  }
}

// A BLOB descriptor whose sizes disagree with its stored bytes loads or is
// refused, but reading the BLOB never believes it: an error, no huge buffer.
TEST(MemoryOutside, BLOBDescriptorsThatLie) {
  TSQLServicesDouble services;
  TZYRMemoryDatabaseData db(services);
  TMemClient source(db, "T");
  Fill(source, 3);
  const TBytes plain = SaveAlone(source, 0, 0);
  const int64_t size = source.Table->GetRecordBufferSize();
  const TZYRFieldDef& pic = *source.Table->GetFieldDefs().FindByName("Pic");
  const int64_t first =
      RecordSection(source) + 13 + (source.Table->GetMemoryRecordManager()->GetSlotCount() + 7) / 8;
  const int64_t descriptor = int64_t(LoadLE64(plain.data() + first + pic.GetMemoryOffset()));
  ASSERT_EQ(descriptor, first + size);
  struct TCase {
    std::string Name;
    int32_t Blocks;
    int64_t Total;
  };
  for (const TCase& c : {TCase{"total huge", 1, int64_t(1) << 40}, TCase{"total larger", 1, 500},
                         TCase{"blocks huge", 0x7FFFFFF0, 1}, TCase{"blocks none", 0, 1},
                         TCase{"total zero", 1, 0}}) {
    SCOPED_TRACE(c.Name);
    TBytes bytes = plain;
    StoreLE32(bytes.data() + descriptor, uint32_t(c.Blocks));
    StoreLE64(bytes.data() + descriptor + 4, uint64_t(c.Total));
    TZYRMemoryDatabaseData other(services);
    TMemClient target(other, "U");
    Fill(target, 1);
    if (LoadError(target, bytes) != 0) continue;
    TMemClient reader(other, "T");
    reader.Open();
    const std::vector<TZYRRecordID> ids = reader.RowIDs();
    ASSERT_EQ(ids.size(), 3u);
    ASSERT_TRUE(reader.Read(ids[0]));
    try {
      const TBytes got = ReadBLOBAtMost(reader, 1);
      // The stated total rules the value's length; the stored bytes cannot stretch it.
      EXPECT_EQ(got, c.Total == 0 ? TBytes{} : TBytes{uint8_t('m')});
    } catch (const EZYRException& e) {
      EXPECT_NE(e.NativeError(), 0);
    }
  }
}

// A first BLOB whose stored length swallows the second row, in a stream whose
// record count, bitmap and last slot agree with what is left: the load is
// consistent, and the swallowed bytes never reach a reader as a value.
TEST(MemoryOutside, BLOBThatSwallowsTheNextRow) {
  TSQLServicesDouble services;
  TZYRMemoryDatabaseData db(services);
  TMemClient source(db, "T");
  Fill(source, 3);
  TBytes bytes = SaveAlone(source, 0, 0);
  const int64_t size = source.Table->GetRecordBufferSize();
  const int64_t rows = RecordSection(source);
  const int64_t first = rows + 13 + (source.Table->GetMemoryRecordManager()->GetSlotCount() + 7) / 8;
  const int64_t descriptor = first + size;
  const int64_t stored0 = int64_t(LoadLE64(bytes.data() + descriptor + 12));
  const int64_t second = descriptor + zys::kBLOBDescriptorSize + stored0;
  const int64_t stored1 = int64_t(LoadLE64(bytes.data() + second + size + 12));
  const TZYRFieldDef& pic = *source.Table->GetFieldDefs().FindByName("Pic");
  ASSERT_EQ(int64_t(LoadLE64(bytes.data() + second + pic.GetMemoryOffset())), second + size);
  StoreLE64(bytes.data() + descriptor + 12, uint64_t(stored0 + size + zys::kBLOBDescriptorSize + stored1));
  StoreLE64(bytes.data() + zys::kOffRecordCount, 2);
  bytes[size_t(rows + 13)] |= 0x04;  // slot 2 holds no row
  StoreLE32(bytes.data() + rows + 9, 1);  // last live slot
  // The third row now follows the first; its BLOB position names where it was.
  const int64_t third = second + size + zys::kBLOBDescriptorSize + stored1;
  ASSERT_EQ(int64_t(LoadLE64(bytes.data() + third + pic.GetMemoryOffset())), third + size);
  TZYRMemoryDatabaseData other(services);
  TMemClient target(other, "U");
  Fill(target, 1);
  if (LoadError(target, bytes) != 0) return;
  TMemClient reader(other, "T");
  reader.Open();
  const std::vector<TZYRRecordID> ids = reader.RowIDs();
  ASSERT_EQ(ids.size(), 2u);
  ASSERT_TRUE(reader.Read(ids[0]));
  try {
    EXPECT_EQ(ReadBLOBAtMost(reader, 1), TBytes{uint8_t('m')});
  } catch (const EZYRException& e) {
    EXPECT_NE(e.NativeError(), 0);
  }
  ASSERT_TRUE(reader.Read(ids[1]));
  EXPECT_EQ(reader.Get("ID"), 2);
  EXPECT_EQ(ReadBLOBAtMost(reader, 1).size(), 75u);
}

// Index pages damaged in the stream (children naming pages outside, keys
// and counts changed): the load, inserts and walks of the index end in a
// result or an engine error, never a crash or a hang.
TEST(MemoryOutside, DamagedIndexPages) {
  TSQLServicesDouble services;
  TZYRMemoryDatabaseData db(services);
  TMemClient source(db, "T");
  TZYRIndexDefs indexes;
  AddIndex(indexes, "PK", {"ID"}, true, true);
  TZYRConstraintDefs constraints;
  AddKeyConstraint(constraints, "PK", {"ID"}, true);
  source.Create({{"ID", aftInteger}, {"Pic", aftBLOB}}, indexes, constraints);
  for (int r = 0; r < 600; ++r) {
    source.Cursor.InitRecord(source.Record(), false);
    source.Set("ID", (r * 7919) % 600);
    source.Insert();
  }
  Close(source);
  const TBytes plain = SaveAlone(source, 0, 0);
  TZYRMemoryStream before;
  source.Table->SaveSequences(before);
  source.Table->GetFieldManager()->SaveToStream(before);
  source.Table->GetConstraintManager()->SaveToStream(before);
  const int64_t pagesAt = zys::kHeaderSize + 1 + 8 + before.Size();
  const int64_t pagesEnd = RecordSection(source);
  ASSERT_GT(pagesEnd - pagesAt, 3 * ZYRMemoryPageSize);
  std::mt19937 rng(5);
  for (int n = 0; n < 60; ++n) {
    TBytes bytes = plain;
    for (int k = 0; k < 1 + n % 4; ++k) {
      const size_t at = size_t(pagesAt + int64_t(rng() % uint32_t(pagesEnd - pagesAt)));
      bytes[at] = n % 3 == 0 ? uint8_t(0xFF) : uint8_t(bytes[at] ^ uint8_t(1 + rng() % 255));
    }
    SCOPED_TRACE(n);
    TZYRMemoryDatabaseData other(services);
    TMemClient target(other, "U");
    Fill(target, 1);
    if (LoadError(target, bytes) != 0) continue;
    TMemClient reader(other, "T");
    try {
      reader.Open();
      reader.IndexEntryCounts();
    } catch (const EZYRException&) {
    }
    try {
      for (int r = 600; r < 640; ++r) {
        reader.Cursor.InitRecord(reader.Record(), false);
        reader.Set("ID", r);
        reader.Insert();
      }
      const std::vector<TZYRRecordID> ids = reader.RowIDs();
      for (size_t i = 0; i < ids.size(); i += 15) reader.Delete(ids[i]);
    } catch (const EZYRException&) {
    }
  }
}

// Definitions with extreme values (sizes, counts, types, offsets) written over
// every position of the definitions: a load that succeeds gives a table that
// takes a row and saves; the rest are engine errors.
TEST(MemoryOutside, ExtremeDefinitions) {
  TSQLServicesDouble services;
  TZYRMemoryDatabaseData db(services);
  TMemClient source(db, "T");
  TZYRIndexDefs indexes;
  AddIndex(indexes, "PK", {"ID"}, true, true);
  TZYRConstraintDefs constraints;
  AddKeyConstraint(constraints, "PK", {"ID"}, true);
  source.Create({{"ID", aftInteger}, {"Name", aftVarchar, 20}, {"Pic", aftBLOB}}, indexes, constraints);
  source.Cursor.InitRecord(source.Record(), false);
  source.Set("ID", 1);
  source.Insert();
  Close(source);
  const TBytes plain = SaveAlone(source, 0, 0);
  TZYRMemoryStream defs;
  source.Table->SaveSequences(defs);
  source.Table->GetFieldManager()->SaveToStream(defs);
  source.Table->GetConstraintManager()->SaveToStream(defs);
  const int64_t from = zys::kHeaderSize + 1 + 8;
  const int64_t to = from + defs.Size();
  int loaded = 0;
  for (int64_t at = from; at + 4 <= to; ++at) {
    for (uint32_t value : {0x7FFFFFFFu, 0x80000000u, 0xFFFFu, 0u}) {
      TBytes bytes = plain;
      StoreLE32(bytes.data() + at, value);
      TZYRMemoryDatabaseData other(services);
      TMemClient target(other, "U");
      Fill(target, 1);
      if (LoadError(target, bytes) != 0) continue;
      ++loaded;
      try {
        TMemClient reader(other, target.Table->GetTableName());
        reader.Open();
        reader.Cursor.InitRecord(reader.Record(), false);
        reader.Insert();
        Close(reader);
        SaveAlone(reader, 1, 1);
      } catch (const EZYRException&) {
      }
    }
  }
  EXPECT_GT(loaded, 0);
}

// Record numbers and positions after deletions at both ends and in the
// middle, and after every row was deleted and rows came back, match a model;
// the table saves and loads the same.
TEST(MemoryOutside, RecordNumbersFollowAModel) {
  TSQLServicesDouble services;
  TZYRMemoryDatabaseData db(services);
  TMemClient c(db, "T");
  c.Create({{"ID", aftInteger}, {"Pic", aftBLOB}}, {}, {});
  std::vector<std::pair<TZYRRecordID, int>> model;
  int next = 0;
  auto insert = [&](int N) {
    for (int n = 0; n < N; ++n) {
      c.Cursor.InitRecord(c.Record(), false);
      c.Set("ID", next);
      if (next % 3 == 0) WriteBLOB(c, 1, TBytes(size_t(next % 7), uint8_t(next)));
      c.Insert();
      model.push_back({c.Cursor.GetRecordID(), next++});
    }
  };
  auto erase = [&](size_t At) {
    c.Delete(model[At].first);
    model.erase(model.begin() + int64_t(At));
  };
  auto check = [&](const std::string& Step) {
    SCOPED_TRACE(Step);
    ASSERT_EQ(c.Table->GetTableRecordCount(), int64_t(model.size()));
    const std::vector<TZYRRecordID> ids = c.RowIDs();
    ASSERT_EQ(ids.size(), model.size());
    for (size_t i = 0; i < model.size(); ++i) {
      ASSERT_TRUE(c.Read(ids[i]));
      EXPECT_EQ(c.Get("ID"), model[i].second);
      EXPECT_EQ(c.Table->GetPhysicalRecNo(&c.Cursor), int64_t(i) + 1);
      c.Table->GotoPhysicalRecNo(&c.Cursor, int64_t(i) + 1);
      EXPECT_EQ(c.Cursor.GetRecordID().PageNo, ids[i].PageNo);
    }
  };
  insert(50);
  check("inserted");
  erase(0);
  erase(model.size() - 1);
  erase(20);
  erase(20);
  check("ends and middle");
  insert(5);
  check("appended after deletions");
  while (!model.empty()) erase(model.size() / 2);
  check("all deleted");
  EXPECT_EQ(c.Table->GetBLOBDataBlocks().GetCount(), 0);
  Close(c);
  const TBytes empty = SaveAlone(c, 0, 0);
  c.Open();
  insert(17);
  erase(16);
  erase(3);
  check("reinserted");
  Close(c);
  for (uint8_t algorithm : {0, 1, 2, 3}) {
    SCOPED_TRACE(int(algorithm));
    const TBytes saved = SaveAlone(c, algorithm, 1);
    TZYRMemoryDatabaseData other(services);
    TMemClient loaded(other, "U");
    Fill(loaded, 2);
    Load(loaded, empty);
    EXPECT_EQ(loaded.Table->GetTableRecordCount(), 0);
    Load(loaded, saved);
    TMemClient reader(other, "T");
    reader.Open();
    const std::vector<TZYRRecordID> ids = reader.RowIDs();
    ASSERT_EQ(ids.size(), model.size());
    for (size_t i = 0; i < ids.size(); ++i) {
      ASSERT_TRUE(reader.Read(ids[i]));
      EXPECT_EQ(reader.Get("ID"), model[i].second);
      EXPECT_EQ(reader.Table->GetPhysicalRecNo(&reader.Cursor), int64_t(i) + 1);
    }
  }
}

// BLOBs replaced many times, emptied, set NULL and grown to megabytes keep
// one block per non-null value (the sanitizer build checks nothing leaks).
TEST(MemoryOutside, BLOBsReplacedManyTimes) {
  TSQLServicesDouble services;
  TZYRMemoryDatabaseData db(services);
  TMemClient c(db, "T");
  Fill(c, 3);
  c.Open();
  const std::vector<TZYRRecordID> ids = c.RowIDs();
  for (int round = 0; round < 60; ++round) {
    c.Update(ids[1], [&] {
      if (round % 5 == 4) c.Set("Pic", std::nullopt);
      else WriteBLOB(c, 1, TBytes(size_t(round % 5 == 3 ? 0 : round * 101), uint8_t(round)));
    });
  }
  EXPECT_EQ(c.Table->GetBLOBDataBlocks().GetCount(), 2);
  TBytes big(3 << 20);
  for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i * 2654435761u >> 13);
  c.Update(ids[1], [&] { WriteBLOB(c, 1, big); });
  c.Update(ids[2], [&] { WriteBLOB(c, 1, {}); });
  Close(c);
  for (uint8_t algorithm : {0, 1}) {
    const TBytes saved = SaveAlone(c, algorithm, 1);
    TZYRMemoryDatabaseData other(services);
    TMemClient target(other, "U");
    Fill(target, 1);
    Load(target, saved);
    TMemClient reader(other, "T");
    reader.Open();
    const std::vector<TZYRRecordID> loaded = reader.RowIDs();
    ASSERT_EQ(loaded.size(), 3u);
    ASSERT_TRUE(reader.Read(loaded[1]));
    EXPECT_EQ(ReadBLOBAtMost(reader, 1), big);
    ASSERT_TRUE(reader.Read(loaded[2]));
    EXPECT_TRUE(ReadBLOBAtMost(reader, 1).empty());
  }
}

}  // namespace
}  // namespace kv::engine::testing

namespace kv::engine::testing {
namespace {

// Drops with cursors open: refused unless forced; a forced drop leaves the
// cursors refused and the name free for a new table.
TEST(MemoryOutside, DropsWithCursorsOpen) {
  TSQLServicesDouble services;
  TZYRMemoryDatabaseData db(services);
  TMemClient a(db, "T");
  Fill(a, 4);
  a.Open();
  TMemClient b(db, "T");
  b.Open();
  EXPECT_NE(LoadError(a, {}), 0);
  try {
    a.Table->DeleteTable(&a.Session, false, false);
    ADD_FAILURE() << "drop with cursors open";
  } catch (const EZYRException&) {
  }
  EXPECT_EQ(a.Table->GetTableRecordCount(), 4);
  a.Table->DeleteTable(&a.Session, false, true);
  EXPECT_FALSE(a.Cursor.GetIsOpen());
  EXPECT_FALSE(b.Cursor.GetIsOpen());
  TMemClient again(db, "T");
  ASSERT_NE(again.Table, nullptr);
  again.Create({{"X", aftInteger}}, {}, {});
  again.Cursor.InitRecord(again.Record(), false);
  again.Set("X", 1);
  again.Insert();
  EXPECT_EQ(again.Table->GetTableRecordCount(), 1);
}

// A million tiny rows (a quadratic growth would show as a test timeout;
// the cost itself is measured in bench/), and a record number far into
// the table is found.
TEST(MemoryOutside, AMillionTinyRows) {
  TSQLServicesDouble services;
  TZYRMemoryDatabaseData db(services);
  TMemClient c(db, "T");
  c.Create({{"X", aftInteger}}, {}, {});
  Close(c);
  TZYRMemoryRecordManager& rows = *c.Table->GetMemoryRecordManager();
  TBytes record(size_t(c.Table->GetRecordBufferSize()), 0);
  TZYRRecordID id;
  for (int n = 0; n < 1000000; ++n) rows.InsertRecord(record.data(), id, SystemSessionID);
  EXPECT_EQ(rows.GetRecordCount(), 1000000);
  for (int32_t s : {0, 1, 500000, 999998}) EXPECT_TRUE(rows.DeleteRecord({s, 0}, SystemSessionID));
  c.Open();
  c.Table->GotoPhysicalRecNo(&c.Cursor, 999996);
  EXPECT_EQ(c.Cursor.GetRecordID().PageNo, 999999);
  EXPECT_EQ(c.Table->GetPhysicalRecNo(&c.Cursor), 999996);
}

}  // namespace
}  // namespace kv::engine::testing

namespace kv::engine::testing {
namespace {

// Foreign keys between two memory tables: a cascade deletes the
// children (with their BLOBs), a key without an action refuses.
TEST(MemoryOutside, ForeignKeysBetweenMemoryTables) {
  for (TZYRForeignKeyAction action : {fkaCascade, fkaNotSpecified}) {
    SCOPED_TRACE(int(action));
    TSQLServicesDouble services;
    TZYRMemoryDatabaseData db(services);
    services.SetDatabase(&db);
    TMemClient parent(db, "P"), child(db, "C");
    for (TMemClient* c : {&parent, &child}) c->Session.Tables = {"P", "C"};
    for (TMemClient* c : {&parent, &child}) {
      TZYRIndexDefs indexes;
      AddIndex(indexes, "PK_" + c->Cursor.GetTableName(), {"ID"}, true, true);
      TZYRConstraintDefs constraints;
      AddKeyConstraint(constraints, "PK_" + c->Cursor.GetTableName(), {"ID"}, true);
      c->Create({{"ID", aftInteger}, {"Ref", aftInteger}, {"Pic", aftBLOB}}, indexes, constraints);
    }
    auto add = [](TMemClient& C, int64_t ID, std::optional<int64_t> Ref) {
      C.Cursor.InitRecord(C.Record(), false);
      C.Set("ID", ID);
      C.Set("Ref", Ref);
      WriteBLOB(C, 2, TBytes(size_t(ID) * 10, uint8_t(ID)));
      C.Insert();
    };
    for (int64_t id : {1, 2, 3}) add(parent, id, std::nullopt);
    for (int64_t id : {10, 11, 12, 13}) add(child, id, id == 13 ? 2 : 1);
    auto fk = std::make_unique<TZYRConstraintDefForeignKey>();
    fk->SetName("FK_C");
    fk->SetReference(1, "P", 0);
    fk->GetColumns().Add("Ref");
    fk->SetOnDelete(action);
    fk->SetOnUpdate(action);
    child.Table->AddForeignKey(&child.Cursor, *fk);
    // A child whose parent does not exist is refused.
    child.Cursor.InitRecord(child.Record(), false);
    child.Set("ID", 20);
    child.Set("Ref", 9);
    EXPECT_NE(NativeErrorOf([&] { child.Insert(); }), 0);
    EXPECT_EQ(child.Table->GetTableRecordCount(), 4);
    auto rowOf = [](TMemClient& C, int64_t ID) {
      for (const TZYRRecordID& id : C.RowIDs())
        if (C.Read(id) && C.Get("ID") == ID) return id;
      return TZYRRecordID{-1, 0};
    };
    const int32_t fault = NativeErrorOf([&] { parent.Delete(rowOf(parent, 1)); });
    if (action == fkaCascade) {
      EXPECT_EQ(fault, 0);
      EXPECT_EQ(parent.Table->GetTableRecordCount(), 2);
      EXPECT_EQ(child.Table->GetTableRecordCount(), 1);
      EXPECT_EQ(child.Table->GetBLOBDataBlocks().GetCount(), 1);
      for (int64_t n : child.IndexEntryCounts()) EXPECT_EQ(n, 1);
    } else {
      EXPECT_EQ(fault, 11455);
      EXPECT_EQ(parent.Table->GetTableRecordCount(), 3);
      EXPECT_EQ(child.Table->GetTableRecordCount(), 4);
      EXPECT_EQ(parent.Table->GetBLOBDataBlocks().GetCount(), 3);
    }
    // An unreferenced parent goes either way.
    EXPECT_EQ(NativeErrorOf([&] { parent.Delete(rowOf(parent, 3)); }), 0);
  }
}


// A stream whose table name another table of the database has is refused
// (no two tables of one name), leaving the table and its partner's key as
// they were; under a free name it loads.
TEST(MemoryOutside, LoadedNameMustBeFree) {
  TSQLServicesDouble services;
  TZYRMemoryDatabaseData db(services);
  services.SetDatabase(&db);
  TMemClient source(db, "S");
  Fill(source, 2);
  const TBytes stream = SaveAlone(source, 0, 0);
  TMemClient parent(db, "P"), child(db, "C");
  for (TMemClient* c : {&parent, &child}) c->Session.Tables = {"P", "C", "S", "T"};
  TZYRIndexDefs indexes;
  AddIndex(indexes, "PK_P", {"ID"}, true, true);
  TZYRConstraintDefs constraints;
  AddKeyConstraint(constraints, "PK_P", {"ID"}, true);
  parent.Create({{"ID", aftInteger}}, indexes, constraints);
  child.Create({{"ID", aftInteger}, {"Ref", aftInteger}}, {}, {});
  parent.Cursor.InitRecord(parent.Record(), false);
  parent.Set("ID", 1);
  parent.Insert();
  auto fk = std::make_unique<TZYRConstraintDefForeignKey>();
  fk->SetName("FK_C");
  fk->SetReference(1, "P", 0);
  fk->GetColumns().Add("Ref");
  fk->SetOnDelete(fkaCascade);
  child.Table->AddForeignKey(&child.Cursor, *fk);
  child.Cursor.InitRecord(child.Record(), false);
  child.Set("ID", 10);
  child.Set("Ref", 1);
  child.Insert();
  Close(parent);
  EXPECT_EQ(LoadError(parent, stream), 11491);
  EXPECT_EQ(parent.Table->GetTableName(), "P");
  EXPECT_EQ(parent.Table->GetTableRecordCount(), 1);
  child.Cursor.InitRecord(child.Record(), false);
  child.Set("ID", 11);
  child.Set("Ref", 1);
  EXPECT_EQ(NativeErrorOf([&] { child.Insert(); }), 0);
  source.Table->DeleteTable(nullptr, false, false);
  source.Table = nullptr;
  TMemClient free(db, "F");
  Fill(free, 1);
  EXPECT_EQ(LoadError(free, stream), 0);
  EXPECT_EQ(free.Table->GetTableName(), "S");
  EXPECT_EQ(free.Table->GetTableRecordCount(), 2);
}

}  // namespace
}  // namespace kv::engine::testing
