// The memory table stream: round trips of tables with every field type,
// BLOBs, indexes and deleted rows through every compression choice, the
// header's fields, streams placed at other offsets, and a table of damaged
// streams, each refused with an engine error that leaves the table it was
// loaded into exactly as it was.
#include <cmath>
#include <cstring>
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

// One column of every type; sized types get 12.
std::vector<TColumn> EveryType() {
  std::vector<TColumn> columns{{"ID", aftInteger}};
  for (int t = aftChar; t <= aftWideMemo; ++t) {
    const bool sized = t == aftChar || t == aftVarchar || t == aftWideChar || t == aftWideVarchar || t == aftBytes ||
                       t == aftVarBytes;
    columns.push_back({"F" + std::to_string(t), t, sized ? 12 : 0});
  }
  return columns;
}

bool IsBLOBField(const TZYRFieldDef& F) { return IsBLOBType(F.GetBaseType()); }

TBytes ReadBLOB(TMemClient& C, int32_t FieldNo) {
  auto stream = C.Table->OpenBLOBStream(&C.Cursor, false, FieldNo, TZYRLocalBLOBStream::bmRead);
  TBytes bytes(size_t(stream->Size()));
  if (!bytes.empty() && stream->Read(bytes.data(), int64_t(bytes.size())) != int64_t(bytes.size()))
    ADD_FAILURE() << "short BLOB read";
  return bytes;
}

// A table "All" of every type, indexed on ID (primary) and the char
// column, with Rows rows of random values and BLOBs, every third row deleted.
void FillTable(TMemClient& C, int Rows, uint32_t Seed, bool Deletions = true) {
  TZYRIndexDefs indexes;
  AddIndex(indexes, "PK", {"ID"}, true, true);
  AddIndex(indexes, "IChar", {"F" + std::to_string(aftChar)}, false, false);
  TZYRConstraintDefs constraints;
  AddKeyConstraint(constraints, "PK", {"ID"}, true);
  C.Create(EveryType(), indexes, constraints);
  std::mt19937 rng(Seed);
  std::vector<TZYRRecordID> ids;
  for (int r = 0; r < Rows; ++r) {
    C.Cursor.InitRecord(C.Record(), false);
    C.Set("ID", r);
    for (int32_t i = 1; i < C.Fields().GetCount(); ++i) {
      const TZYRFieldDef& f = *C.Fields().GetItem(i);
      if (rng() % 5 == 0) continue;  // NULL
      if (IsBLOBField(f)) {
        TBytes bytes(rng() % 6 == 0 ? 20000 + rng() % 20000 : rng() % 300 + 1);
        for (uint8_t& b : bytes) b = uint8_t(rng() % 7);  // compressible
        WriteBLOB(C, i, bytes);
        continue;
      }
      for (int32_t b = 0; b < f.GetMemoryDataSize(); ++b) C.Record()[f.GetMemoryOffset() + b] = uint8_t(rng());
      SetBitValue(false, i, C.Record());
    }
    C.Insert();
    ids.push_back(C.Cursor.GetRecordID());
  }
  if (Deletions)
    for (size_t n = 0; n < ids.size(); n += 3) C.Delete(ids[n]);
}

// Everything a load must give back: per row its slot, physical number,
// field bytes and BLOB contents; the primary index's order; the row count.
// Read through a new cursor, laid out for the table's fields as they are now.
std::string Snapshot(TMemClient& Client) {
  TMemClient C(*Client.Table->GetDatabaseData(), Client.Table->GetTableName());
  C.Open();
  std::string s = "rows " + std::to_string(C.Table->GetTableRecordCount()) + "\n";
  for (const TZYRRecordID& id : C.RowIDs()) {
    EXPECT_TRUE(C.Read(id));
    s += "slot " + std::to_string(id.PageNo) + " no " + std::to_string(C.Table->GetPhysicalRecNo(&C.Cursor)) + ":";
    for (int32_t i = 0; i < C.Fields().GetCount(); ++i) {
      const TZYRFieldDef& f = *C.Fields().GetItem(i);
      s += " ";
      if (IsBitSet(i, C.Record())) {
        s += "null";
      } else if (IsBLOBField(f)) {
        const TBytes b = ReadBLOB(C, i);
        s += std::to_string(b.size()) + "/" + std::to_string(std::hash<std::string>{}(std::string(b.begin(), b.end())));
      } else {
        for (int32_t b = 0; b < f.GetMemoryDataSize(); ++b) s += std::to_string(C.Record()[f.GetMemoryOffset() + b]) + ".";
      }
    }
    s += "\n";
  }
  for (int64_t n : C.IndexEntryCounts()) s += "index " + std::to_string(n) + "\n";
  s += "blocks " + std::to_string(C.Table->GetBLOBDataBlocks().GetCount()) + "\n";
  C.Table->CloseTable(&C.Cursor);
  C.Cursor.SetIsOpen(false);
  return s;
}

TBytes Save(TMemClient& C, uint8_t Algorithm, uint8_t Mode, size_t Prefix = 0) {
  TZYRMemoryStream s;
  TBytes prefix(Prefix, 0xAB);
  if (Prefix) s.Write(prefix.data(), int64_t(Prefix));
  C.Table->SaveToStream(s, Algorithm, Mode, 77);
  EXPECT_EQ(s.Position(), s.Size());
  return TBytes(s.Memory(), s.Memory() + s.Size());
}

// Two memory databases: the saving side and the loading side.
struct TPair {
  TSQLServicesDouble Services;
  TZYRMemoryDatabaseData From{Services};
  TZYRMemoryDatabaseData To{Services};
  TMemClient Source{From, "All"};
  TMemClient Target{To, "Old"};
  TPair(int Rows, uint32_t Seed) {
    FillTable(Source, Rows, Seed);
    Source.Table->CloseTable(&Source.Cursor);
    Source.Cursor.SetIsOpen(false);
    // The target holds a table of its own, which a refused load must keep.
    Target.Create({{"ID", aftInteger}, {"Pic", aftBLOB}}, {}, {});
    Target.Cursor.InitRecord(Target.Record(), false);
    Target.Set("ID", 42);
    WriteBLOB(Target, 1, TBytes(5000, 9));
    Target.Insert();
    Target.Table->CloseTable(&Target.Cursor);
    Target.Cursor.SetIsOpen(false);
  }
};

TEST(MemoryTableStream, RoundTripsEveryTypeAndCompression) {
  TPair p(30, 7);
  const std::string expected = Snapshot(p.Source);
  struct TCase {
    uint8_t Algorithm, Mode;
  };
  for (TCase c : {TCase{0, 0}, TCase{1, 0}, TCase{1, 9}, TCase{2, 1}, TCase{2, 9}, TCase{3, 1}, TCase{3, 6}}) {
    SCOPED_TRACE(std::to_string(c.Algorithm) + "/" + std::to_string(c.Mode));
    const TBytes bytes = Save(p.Source, c.Algorithm, c.Mode);
    ASSERT_GT(bytes.size(), size_t(zys::kHeaderSize));
    EXPECT_EQ(std::memcmp(bytes.data(), "ZYS1", 4), 0);
    EXPECT_EQ(LoadLEDouble(bytes.data() + zys::kOffVersion), 4.06);
    EXPECT_EQ(int64_t(LoadLE64(bytes.data() + zys::kOffRecordCount)), 20);
    EXPECT_EQ(bytes[zys::kOffAlgorithm], c.Algorithm);
    EXPECT_EQ(bytes[zys::kOffMode], c.Mode == 0 ? 1 : c.Mode);
    if (c.Algorithm != 0) {
      // The two body sizes; the body holds more than the BLOBs' compressed bytes.
      EXPECT_EQ(int64_t(LoadLE32(bytes.data() + zys::kOffCompressedSize)),
                int64_t(bytes.size()) - zys::kHeaderSize - 3 - 8);
      EXPECT_GT(int64_t(LoadLE64(bytes.data() + zys::kOffUncompressedSize)), 0);
    } else {
      EXPECT_EQ(LoadLE32(bytes.data() + zys::kOffCompressedSize), 77u);
    }
    Load(p.Target, bytes);
    EXPECT_EQ(p.Target.Table->GetTableName(), "All");
    EXPECT_EQ(Snapshot(p.Target), expected);
  }
  // The object ids of the loading database never fall behind the stream's.
  EXPECT_GE(p.To.GetIDSequence().GetLastValue(), p.From.GetIDSequence().GetLastValue());
  // A loaded table takes rows, index entries and BLOBs like a new one.
  TMemClient c(p.To, "All");
  c.Open();
  c.Cursor.InitRecord(c.Record(), false);
  c.Set("ID", 1000);
  WriteBLOB(c, c.No("F" + std::to_string(aftBLOB)), TBytes(100, 1));
  c.Insert();
  EXPECT_EQ(c.Table->GetTableRecordCount(), 21);
  for (int64_t n : c.IndexEntryCounts()) EXPECT_EQ(n, 21);
}

TEST(MemoryTableStream, EmptyTablesAndOffsets) {
  TSQLServicesDouble services;
  TZYRMemoryDatabaseData db(services);
  TMemClient empty(db, "Empty");
  FillTable(empty, 0, 1);
  empty.Table->CloseTable(&empty.Cursor);
  empty.Cursor.SetIsOpen(false);
  const TBytes plain = Save(empty, 0, 0);
  // Header, name, sequence value, definitions and index pages: no records section.
  TZYRMemoryStream defs;
  empty.Table->SaveSequences(defs);
  empty.Table->GetFieldManager()->SaveToStream(defs);
  empty.Table->GetConstraintManager()->SaveToStream(defs);
  empty.Table->GetIndexManager()->SaveToStream(defs);
  EXPECT_EQ(int64_t(plain.size()), zys::kHeaderSize + 5 + 8 + defs.Size());
  // Loaded in another database: a name another table has is refused.
  TZYRMemoryDatabaseData second(services);
  TMemClient other(second, "Other");
  Load(other, plain);
  EXPECT_EQ(Snapshot(other), Snapshot(empty));

  // A stream reads the same wherever it is placed, plain or compressed.
  TPair p(20, 3);
  const std::string expected = Snapshot(p.Source);
  for (uint8_t algorithm : {0, 1}) {
    const TBytes saved = Save(p.Source, algorithm, 0, 300);
    const TBytes table(saved.begin() + 300, saved.end());
    for (size_t at : {size_t(0), size_t(17)}) {
      TBytes moved(at, 0xCD);
      moved.insert(moved.end(), table.begin(), table.end());
      Load(p.Target, moved, at);
      EXPECT_EQ(Snapshot(p.Target), expected);
    }
  }
  {
    // Loading over a table with rows leaves exactly the loaded ones.
    TMemClient c(p.To, "All");
    c.Open();
    c.Cursor.InitRecord(c.Record(), false);
    c.Set("ID", 999);
    c.Insert();
    c.Table->CloseTable(&c.Cursor);
    c.Cursor.SetIsOpen(false);
    Load(c, Save(p.Source, 0, 0));
    EXPECT_EQ(Snapshot(c), expected);
    // Saving or loading a table with a cursor attached is refused.
    c.Open();
    EXPECT_EQ(NativeErrorOf([&] { Save(c, 0, 0); }), 10153);
    EXPECT_EQ(NativeErrorOf([&] { Load(c, Save(p.Source, 0, 0)); }), 10152);
  }
  // Settings no compressor can use are refused before a byte is written.
  TZYRMemoryStream s;
  EXPECT_EQ(NativeErrorOf([&] { p.Source.Table->SaveToStream(s, 4, 1, 0); }), 10442);
  EXPECT_EQ(NativeErrorOf([&] { p.Source.Table->SaveToStream(s, 3, 20, 0); }), 10442);
  EXPECT_EQ(s.Size(), 0);
}

// A plain stream written away from its stream's start by an older writer
// counts its BLOB positions from that stream's start; it loads all the same.
TEST(MemoryTableStream, AbsoluteBLOBPositionsOfOlderWriters) {
  TPair p(10, 5);
  const std::string expected = Snapshot(p.Source);
  const TBytes saved = Save(p.Source, 0, 0);
  constexpr int64_t kAt = 29;
  TBytes moved(kAt, 0xEE);
  moved.insert(moved.end(), saved.begin(), saved.end());
  // Walk the records section and move every BLOB position by kAt.
  TZYRMemoryRecordManager& rows = *p.Source.Table->GetMemoryRecordManager();
  const TZYRFieldDefs& fields = p.Source.Table->GetFieldDefs();
  const int64_t size = p.Source.Table->GetRecordBufferSize();
  int64_t at = kAt + RecordSection(p.Source) + 13 + (rows.GetSlotCount() + 7) / 8;
  for (int64_t n = 0; n < rows.GetRecordCount(); ++n) {
    uint8_t* record = moved.data() + at;
    at += size;
    for (int32_t i = 0; i < fields.GetCount(); ++i) {
      const TZYRFieldDef& f = *fields.GetItem(i);
      if (!IsBLOBField(f) || IsBitSet(i, record)) continue;
      ASSERT_EQ(int64_t(LoadLE64(record + f.GetMemoryOffset())), at - kAt);
      StoreLE64(record + f.GetMemoryOffset(), uint64_t(at));
      at += zys::kBLOBDescriptorSize + int64_t(LoadLE64(moved.data() + at + 12));
    }
  }
  ASSERT_EQ(at, int64_t(moved.size()));
  Load(p.Target, moved, kAt);
  EXPECT_EQ(Snapshot(p.Target), expected);
}

TEST(MemoryTableStream, DamagedStreamsLeaveTheTableAsItWas) {
  TPair p(12, 11);
  const TBytes plain = Save(p.Source, 0, 0);
  const TBytes zipped = Save(p.Source, 1, 6);
  const int64_t rows = RecordSection(p.Source);
  auto* manager = p.Source.Table->GetMemoryRecordManager();
  const int64_t firstRecord = rows + 13 + (manager->GetSlotCount() + 7) / 8;
  const TZYRFieldDef& blob = *p.Source.Table->GetFieldDefs().FindByName("F" + std::to_string(aftBLOB));
  const std::string before = Snapshot(p.Target);

  auto patched = [](TBytes B, int64_t At, auto Value) {
    std::memcpy(B.data() + At, &Value, sizeof(Value));
    return B;
  };
  auto version = [&](double V) { return patched(plain, zys::kOffVersion, V); };
  struct TCase {
    std::string Name;
    TBytes Bytes;
    int32_t Code;  // 0: any engine error
  };
  std::vector<TCase> cases{
      {"empty", {}, 10160},
      {"header cut", TBytes(plain.begin(), plain.begin() + 30), 10160},
      {"signature", patched(plain, 0, uint8_t('X')), 10161},
      {"version too new", version(4.07), 10162},
      {"version NaN", version(std::nan("")), 10162},
      {"version 1.01", version(1.01), 10454},
      {"version 0.9", version(0.9), 10443},
      {"version 1.015", version(1.015), 10455},
      {"record count huge", patched(plain, zys::kOffRecordCount, int64_t(1) << 40), 10458},
      {"record count negative", patched(plain, zys::kOffRecordCount, int64_t(-1)), 10458},
      {"record count too large", patched(plain, zys::kOffRecordCount, int64_t(9)), 0},
      {"record count too small", patched(plain, zys::kOffRecordCount, int64_t(7)), 10458},
      {"slot count huge", patched(plain, rows, int32_t(0x7FFFFFFF)), 0},
      {"slot count negative", patched(plain, rows, int32_t(-5)), 10458},
      {"flag", patched(plain, rows + 4, uint8_t(7)), 10458},
      {"first after last", patched(plain, rows + 5, int32_t(100)), 10458},
      {"last beyond slots", patched(plain, rows + 9, int32_t(1000000)), 10458},
      {"bitmap says fewer rows", patched(plain, rows + 13, uint8_t(0xFF)), 0},
      {"BLOB position beyond", patched(plain, firstRecord + blob.GetMemoryOffset(), int64_t(1) << 40), 10458},
      {"BLOB position negative", patched(plain, firstRecord + blob.GetMemoryOffset(), int64_t(-8)), 10458},
      {"BLOB position back to its record", patched(plain, firstRecord + blob.GetMemoryOffset(), firstRecord),
       10458},
      {"compressed size zero", patched(zipped, zys::kOffCompressedSize, int32_t(0)), 10458},
      {"compressed size huge", patched(zipped, zys::kOffCompressedSize, int32_t(0x7FFFFFF0)), 0},
      {"body size huge", patched(zipped, zys::kOffUncompressedSize, int64_t(1) << 50), 10458},
      {"body size short", patched(zipped, zys::kOffUncompressedSize,
                                  int64_t(LoadLE64(zipped.data() + zys::kOffUncompressedSize)) - 1), 10441},
      {"algorithm", patched(zipped, zys::kOffAlgorithm, uint8_t(9)), 10458},
      {"compressed bytes", patched(zipped, int64_t(zipped.size()) - 40, uint32_t(0xDEADBEEF)), 0},
  };
  // Every length the stream can be cut to, in steps, and the last bytes.
  for (size_t n = zys::kHeaderSize; n < plain.size(); n += plain.size() / 40 + 1)
    cases.push_back({"cut at " + std::to_string(n), TBytes(plain.begin(), plain.begin() + int64_t(n)), 0});
  cases.push_back({"last byte cut", TBytes(plain.begin(), plain.end() - 1), 0});
  cases.push_back({"zlib cut", TBytes(zipped.begin(), zipped.end() - 1), 0});
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    int32_t code = -1;
    std::string message;
    try {
      Load(p.Target, c.Bytes);
    } catch (const EZYRException& e) {
      code = e.NativeError();
      message = e.what();
    }
    if (c.Code != 0) {
      EXPECT_EQ(code, c.Code) << message;
    }
    EXPECT_GT(code, 0) << "refused";
    EXPECT_NE(message.find("Native error"), std::string::npos) << message;
    EXPECT_EQ(Snapshot(p.Target), before);
    EXPECT_EQ(p.Target.Table->GetTableName(), "Old");
  }
  // Flipped bytes anywhere: a clean load or an engine error that changes nothing.
  std::mt19937 rng(99);
  std::string current = before;
  for (int n = 0; n < 60; ++n) {
    TBytes bytes = n % 2 ? plain : zipped;
    const size_t at = rng() % bytes.size();
    bytes[at] ^= uint8_t(1 + rng() % 255);
    SCOPED_TRACE(std::to_string(n) + " at " + std::to_string(at));
    try {
      Load(p.Target, bytes);
      // A flip the checks cannot see (a value byte): the table is the stream's now.
      Snapshot(p.Target);
      Load(p.Target, plain);
      current = Snapshot(p.Target);
    } catch (const EZYRException&) {
      EXPECT_EQ(Snapshot(p.Target), current);
    }
  }
}

}  // namespace
}  // namespace kv::engine::testing
