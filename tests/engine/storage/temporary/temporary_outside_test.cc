// Temporary tables and spill files attacked from outside: table streams
// flipped and cut at every length, rows and spill streams driven at random
// against a plain model, crafted page-store streams, cursors left over a
// table whose layout a load replaced. Every refusal is an EZYRException and
// leaves the table as it was; nothing crashes or allocates without bound.
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/Endian.h"
#include "engine/base/runtime/ZYRBitRoutines.h"
#include "engine/base/runtime/ZYRException.h"
#include "engine/base/streams/ZYRMemoryStream.h"
#include "engine/base/streams/ZYRSpillFileStream.h"
#include "engine/base/streams/ZYRTemporaryStream.h"
#include "engine/base/values/ZYRDataTypes.h"
#include "engine/storage/rows/ZYRNavigationInfo.h"
#include "engine/storage/pages/ZYRPageManager.h"
#include "engine/storage/pages/ZYRTemporaryPageManager.h"
#include "engine/storage/items/ZYRDataItems.h"
#include "engine/storage/temporary/ZYRTemporaryDatabaseData.h"
#include "engine/storage/temporary/ZYRTemporaryRecordManager.h"
#include "engine/storage/temporary/ZYRTemporaryTableData.h"
#include "tests/support/TableDataTestSupport.h"
#include "tests/support/TemporaryTableTestSupport.h"
#include "tests/support/StorageTestSupport.h"

namespace kv::engine {
namespace temporary_outside_test {
namespace {

using testing::GetInt;
using testing::NativeErrorOf;
using testing::SetInt;
using testing::SetText;
using testing::TCursorDouble;
using namespace temptest;

std::unique_ptr<TZYRFieldDefs> Fields(int32_t NameSize = 40) { return WorkFields(NameSize, 512); }

std::string BodyOf(int R) { return std::string(size_t(R * 37 % 700 + 1), char('a' + R % 26)); }

void InsertRows(TZYRTemporaryTableData& T, TCursorDouble& C, int From, int To) {
  for (int r = From; r < To; ++r) {
    uint8_t* record = C.GetRecordBuffer().Data();
    C.InitRecord(record, false);
    SetInt(T.GetFieldDefs(), record, kID, r);
    SetText(T.GetFieldDefs(), record, kName, "name " + std::to_string(r * 7 % 13));
    if (r % 2 != 0) WriteBody(T, C, BodyOf(r));
    T.InsertRecord(&C);
  }
}

// Steps through every row (and, with an index, in its order), reading
// each BLOB; any refusal is an EZYRException. Answers the rows reached.
int ReadEverything(TZYRTemporaryTableData& T, TCursorDouble& C, bool UseIndex) {
  if (UseIndex && T.GetIndexDefs().GetCount() > 0) {
    C.GetCursorIndexDefs().Assign(T.GetIndexDefs());
    C.SetIndexName(T.GetIndexDefs().GetItem(0)->GetName());
  } else {
    C.SetIndexName("");
  }
  int rows = 0;
  C.SetToBegin();
  while (T.GetNextRecord(&C, nmNext) == nsRead && rows < 1000) {
    ++rows;
    const TZYRFieldDefs& defs = T.GetFieldDefs();
    for (int32_t f = 0; f < defs.GetCount(); ++f)
      if (IsBLOBType(defs.GetItem(f)->GetBaseType())) {
        std::unique_ptr<TZYRLocalBLOBStream> s = T.OpenBLOBStream(&C, false, f, TZYRLocalBLOBStream::bmRead);
        std::vector<uint8_t> bytes(size_t(std::min<int64_t>(s->Size(), 1 << 20)));
        s->Read(bytes.data(), int64_t(bytes.size()));
      }
  }
  return rows;
}

// A table of 12 rows (9 on file), BLOBs and an index whose pages spill.
std::vector<uint8_t> SavedTable(TTempDatabase& Db) {
  auto c = Db.Cursor("Source");
  TZYRTemporaryTableData& t = Db.Table(*c);
  t.CreateTable(c.get(), *Fields(), *ByName(), TZYRConstraintDefs());
  c->Setup(t.GetFieldDefs());
  t.OpenTable(c.get());
  InsertRows(t, *c, 0, 12);
  TZYRMemoryStream saved;
  t.SaveToStream(saved);
  t.CloseTable(c.get());
  std::vector<uint8_t> bytes(size_t(saved.Size()));
  saved.Seek(0, os::soBeginning);
  saved.Read(bytes.data(), saved.Size());
  return bytes;
}

// Loads the first Size of Bytes (all without it) into a new table of Db. A
// refusal must be an EZYRException that leaves the table unnamed and empty;
// a load that passes must read back without a crash. Answers the native
// error (0: loaded).
int32_t LoadHostile(TTempDatabase& Db, const std::vector<uint8_t>& Bytes, size_t Size = SIZE_MAX) {
  Size = std::min(Size, Bytes.size());
  auto loader = Db.Cursor("Target");
  loader->SetKeepTable(1);
  TZYRTemporaryTableData& t = Db.Table(*loader);
  TZYRMemoryStream stream;
  if (Size > 0) stream.Write(Bytes.data(), int64_t(Size));
  stream.Seek(0, os::soBeginning);
  int32_t code = 0;
  try {
    t.LoadFromStream(stream);
  } catch (const EZYRException& e) {
    code = e.NativeError();
  }
  if (code != 0) {
    EXPECT_EQ(t.GetTableName(), "Target");
    EXPECT_EQ(t.GetRecordManager(), nullptr);
  } else {
    auto reader = Db.Cursor(t.GetTableName());
    reader->Setup(t.GetFieldDefs());
    t.OpenTable(reader.get());
    NativeErrorOf([&] { ReadEverything(t, *reader, false); });
    NativeErrorOf([&] { ReadEverything(t, *reader, true); });
    NativeErrorOf([&] { InsertRows(t, *reader, 100, 103); });
    reader->SetKeepTable(1);
    t.CloseTable(reader.get());
  }
  // A table loaded from damaged bytes is still dropped whole.
  EXPECT_EQ(NativeErrorOf([&] { t.DeleteTable(nullptr, true, false); }), 0);
  return code;
}

TEST(TemporaryOutside, TableStreamCutOrFlippedIsRefusedOrReadsBack) {
  TTempDatabase db;
  const std::vector<uint8_t> good = SavedTable(db);
  EXPECT_EQ(LoadHostile(db, good), 0);

  // Cuts are refused.
  for (size_t cut = 0; cut < good.size(); cut += cut < 200 ? 3 : 1009)
    EXPECT_NE(LoadHostile(db, good, cut), 0) << cut;

  // Flipped bytes: every byte of the definitions, a sample of the rest,
  // with a few patterns.
  std::mt19937 rng(7);
  std::vector<uint8_t> bytes = good;
  for (size_t at = 0; at < good.size(); at += at < 240 ? 1 : 509) {
    switch (at % 4) {
      case 0: bytes[at] ^= 0xFF; break;
      case 1: bytes[at] = 0x80; break;
      case 2: bytes[at] = uint8_t(rng()); break;
      default: bytes[at] ^= 0x01; break;
    }
    LoadHostile(db, bytes);
    bytes[at] = good[at];
  }
}

// The record part with values near the limits of their types.
TEST(TemporaryOutside, RecordPartValuesNearTheLimits) {
  const int32_t size = 8;
  struct TCase {
    int64_t Count;
    int32_t Capacity, BufferSize, InMemory, MemCapacity, Limit, Grow;
    int64_t FileSize;
  };
  const TCase cases[] = {
      {INT64_MAX, 1, 8, 2, 2, 2, 1, 0},
      {(int64_t(1) << 48) - 1, 1, 8, 2, 2, 2, 1, ((int64_t(1) << 48) - 3) * 8},
      {5, INT32_MAX, int32_t(int64_t(INT32_MAX) * 8), 2, 2, 2, 1, 24},
      {5, 1, 8, INT32_MAX, INT32_MAX, INT32_MAX, 1, 0},
      {5, 1, 8, 5, INT32_MAX, INT32_MAX, INT32_MAX, 0},
      {5, 1, 8, 2, 2, 2, INT32_MAX, INT64_MAX},
      {5, 1, 8, 2, 2, 2, 1, -1},
      {INT32_MAX + int64_t(10), 1, 8, 0, 0, 0, 1, (INT32_MAX + int64_t(10)) * 8},
  };
  for (const TCase& k : cases) {
    TZYRMemoryStream s;
    int32_t i32;
    int64_t i64;
    auto put32 = [&](int32_t v) { i32 = v; s.Write(&i32, 4); };
    auto put64 = [&](int64_t v) { i64 = v; s.Write(&i64, 8); };
    put32(size);
    put64(k.Count);
    put32(k.Capacity);
    put32(k.BufferSize);
    put32(k.InMemory);
    put32(k.MemCapacity);
    put32(k.Limit);
    put32(k.Grow);
    std::vector<uint8_t> some(64, 0x5A);
    s.Write(some.data(), 16);
    put64(k.FileSize);
    s.Write(some.data(), 64);
    s.Seek(0, os::soBeginning);
    TZYRTemporaryRecordManager rows(size, 1, 1, 4);
    uint8_t record[size] = {1, 2, 3, 4, 5, 6, 7, 8};
    TZYRRecordID id;
    rows.InsertRecord(record, id, -1);
    EXPECT_NE(NativeErrorOf([&] { rows.LoadFromStream(s); }), 0) << k.Count << " " << k.Limit;
    EXPECT_EQ(rows.GetRecordCount(), 1);
    uint8_t back[size] = {};
    rows.ReadRecord(back, 0);
    EXPECT_EQ(std::memcmp(back, record, size), 0);
  }
}

// Random appends, reads, steps, take-backs, empties and stream round trips
// of small record managers against a vector of rows.
TEST(TemporaryOutside, RowsAgainstAModel) {
  struct TShape {
    int32_t RecordSize, Buffer, Grow;
    int64_t Limit;
  };
  for (const TShape shape : {TShape{7, 3, 2, 5}, TShape{1, 1, 1, 0}, TShape{33, 4, 5, 9}, TShape{16, 1000, 1, 1},
                             TShape{9000, 2, 3, 4}}) {
    std::mt19937 rng(uint32_t(shape.RecordSize * 131 + shape.Limit));
    auto rows = std::make_unique<TZYRTemporaryRecordManager>(shape.RecordSize, shape.Buffer, shape.Grow, shape.Limit);
    std::vector<std::vector<uint8_t>> model;
    std::vector<uint8_t> buffer(size_t(shape.RecordSize));
    bool justInserted = false;
    for (int step = 0; step < 1500; ++step) {
      const int op = int(rng() % 100);
      const bool wasInserted = justInserted;
      justInserted = false;
      if (op < 55) {
        for (auto& b : buffer) b = uint8_t(rng());
        TZYRRecordID id;
        ASSERT_TRUE(rows->InsertRecord(buffer.data(), id, -1));
        ASSERT_EQ(TZYRTemporaryRecordManager::RecordIDToPosition(id), int64_t(model.size()));
        model.push_back(buffer);
        justInserted = true;
      } else if (op < 80 && !model.empty()) {
        const int64_t p = int64_t(rng() % model.size());
        std::vector<uint8_t> out(buffer.size());
        rows->ReadRecord(out.data(), p);
        ASSERT_EQ(out, model[size_t(p)]) << "step " << step << " position " << p;
      } else if (op < 88) {
        TZYRNavigationInfo info;
        std::vector<uint8_t> out(buffer.size());
        info.RecordBuffer = out.data();
        const int64_t p = model.empty() ? 0 : int64_t(rng() % (model.size() + 2));
        info.RecordID = TZYRTemporaryRecordManager::PositionToRecordID(p);
        info.Mode = uint8_t(rng() % 3);
        rows->GetNextRecord(info);
        const int64_t count = int64_t(model.size());
        int64_t want = -1;
        if (count > 0) {
          if (info.Mode == nmCurrent && p < count) want = p;
          if (info.Mode == nmNext && p < count - 1) want = p + 1;
          if (info.Mode == nmPrior && p > 0) want = std::min(p - 1, count - 1);
        }
        ASSERT_EQ(info.Status == nsRead, want >= 0) << step;
        if (want >= 0) {
          ASSERT_EQ(out, model[size_t(want)]);
        }
      } else if (op < 92 && wasInserted) {
        // Only right after its insert, as an insert whose index failed does.
        rows->TakeBackLastRecord();
        model.pop_back();
      } else if (op < 97) {
        TZYRMemoryStream s;
        rows->SaveToStream(s);
        s.Seek(0, os::soBeginning);
        auto loaded = std::make_unique<TZYRTemporaryRecordManager>(shape.RecordSize, 1, 1, 0);
        loaded->LoadFromStream(s);
        ASSERT_EQ(s.Position(), s.Size());
        rows = std::move(loaded);
      } else if (op < 98) {
        rows->EmptyTable(1);
        model.clear();
      }
      ASSERT_EQ(rows->GetRecordCount(), int64_t(model.size()));
      ASSERT_EQ(rows->GetRecordsInMemory(), std::min<int64_t>(int64_t(model.size()), rows->GetMemoryLimit()));
    }
    for (size_t p = 0; p < model.size(); ++p) {
      std::vector<uint8_t> out(buffer.size());
      rows->ReadRecord(out.data(), int64_t(p));
      ASSERT_EQ(out, model[p]) << p;
    }
  }
}

// Reads, writes, seeks and resizes of spill streams at random offsets and
// sizes (0, 1, block edges, across the 1 MiB spill point, past the end)
// against a byte vector.
TEST(TemporaryOutside, SpillStreamsAgainstAModel) {
  for (int kind = 0; kind < 2; ++kind) {
    std::mt19937 rng(uint32_t(11 + kind));
    std::unique_ptr<TZYRStream> s;
    if (kind == 0)
      s = std::make_unique<TZYRSpillFileStream>();
    else
      s = std::make_unique<TZYRTemporaryStream>();
    std::vector<uint8_t> model;
    int64_t pos = 0;
    const int64_t edges[] = {0, 1, 15, 16, 17, 4095, 4096, 4097, 65536, 262143, 262144, 262145, 1048575, 1048576,
                             1048577};
    auto pick = [&](int64_t Around) {
      const int64_t e = edges[rng() % std::size(edges)];
      switch (rng() % 3) {
        case 0: return e;
        case 1: return Around + int64_t(rng() % 33) - 16;
        default: return int64_t(rng() % 1300000);
      }
    };
    for (int step = 0; step < 400; ++step) {
      const int op = int(rng() % 10);
      if (op < 4) {
        const int64_t n = std::max<int64_t>(0, pick(0) % 300000);
        std::vector<uint8_t> data(static_cast<size_t>(n));
        for (auto& b : data) b = uint8_t(rng());
        ASSERT_EQ(s->Write(data.data(), n), n);
        if (n > 0) {
          if (int64_t(model.size()) < pos + n) model.resize(size_t(pos + n), 0);
          std::memcpy(model.data() + pos, data.data(), size_t(n));
          pos += n;
        }
      } else if (op < 7) {
        const int64_t n = std::max<int64_t>(0, pick(0) % 300000);
        std::vector<uint8_t> data(static_cast<size_t>(n) + 1);
        const int64_t got = s->Read(data.data(), n);
        const int64_t want = std::clamp<int64_t>(int64_t(model.size()) - pos, 0, n);
        ASSERT_EQ(got, want) << "step " << step;
        ASSERT_EQ(std::memcmp(data.data(), model.data() + std::min<int64_t>(pos, int64_t(model.size())), size_t(want)), 0)
            << "step " << step << " at " << pos;
        pos += want;
      } else if (op < 9) {
        const int64_t to = std::max<int64_t>(0, pick(int64_t(model.size())));
        ASSERT_EQ(s->Seek(to, os::soBeginning), to);
        pos = to;
      } else {
        const int64_t to = std::max<int64_t>(0, pick(int64_t(model.size())));
        s->SetSize(to);
        model.resize(size_t(to), 0);
        pos = std::min(pos, to);
      }
      ASSERT_EQ(s->Size(), int64_t(model.size())) << step;
      ASSERT_EQ(s->Position(), pos) << step;
    }
    s->Seek(0, os::soBeginning);
    std::vector<uint8_t> all(model.size());
    ASSERT_EQ(s->Read(all.data(), int64_t(all.size())), int64_t(all.size()));
    EXPECT_EQ(all, model);
    EXPECT_EQ(s->Seek(-1, os::soBeginning), -1);
  }
  // Far past the end: the gap is a hole that reads as zeros, and cutting
  // back drops it.
  {
    TZYRSpillFileStream far;
    const int64_t at = int64_t(1) << 40;
    ASSERT_EQ(far.Seek(at, os::soBeginning), at);
    ASSERT_EQ(far.Write("tail!", 5), 5);
    EXPECT_EQ(far.Size(), at + 5);
    char back[9] = {};
    far.Seek(at - 4, os::soBeginning);
    EXPECT_EQ(far.Read(back, 9), 9);
    EXPECT_EQ(std::string(back, 9), std::string("\0\0\0\0tail!", 9));
    far.SetSize(3);
    EXPECT_EQ(far.Position(), 3);
    EXPECT_EQ(far.Read(back, 9), 0);
    EXPECT_EQ(far.Seek(INT64_MAX, os::soBeginning), INT64_MAX);
    EXPECT_EQ(far.Seek(1, os::soCurrent), -1);
    EXPECT_EQ(far.Write("x", 1), 0);
    EXPECT_EQ(far.Size(), 3);
  }
  // A temporary stream grown past its memory limit by a resize moves to its
  // file as a write would: the new room is a hole, not memory.
  for (const int64_t size : {TZYRTemporaryStream::MaxMemorySize, TZYRTemporaryStream::MaxMemorySize + 1,
                             int64_t(1) << 40}) {
    TZYRTemporaryStream s;
    s.Write("abc", 3);
    s.SetSize(size);
    EXPECT_EQ(s.UsesMemory(), size <= TZYRTemporaryStream::MaxMemorySize) << size;
    EXPECT_EQ(s.Size(), size);
    EXPECT_EQ(s.Position(), 3);
    char back[4] = {};
    s.Seek(0, os::soBeginning);
    EXPECT_EQ(s.Read(back, 4), 4);
    EXPECT_EQ(std::string(back, 4), std::string("abc\0", 4));
  }
}

// A page store's stream flipped at every byte and cut at every length: a
// refusal keeps the store; a load that passes serves every page it claims.
TEST(TemporaryOutside, PageStoreStreamFlippedOrCut) {
  TZYRTemporaryPageManager source(2);
  for (int i = 0; i < 5; ++i) {
    TZYRPage page(&source);
    source.AllocatePage(page);
    std::memset(page.GetData(), 'A' + i, 64);
    source.WritePage(page);
  }
  source.FreePage(1);
  TZYRMemoryStream saved;
  source.SaveToStream(saved);
  const std::vector<uint8_t> good(saved.Memory(), saved.Memory() + saved.Size());
  // The bytes given are the first Size of Bytes (no copy per attempt: the
  // stream is megabytes long).
  auto attempt = [&](const std::vector<uint8_t>& Bytes, size_t Size, size_t Label) {
    TZYRTemporaryPageManager store(2);
    TZYRPage first(&store);
    store.AllocatePage(first);
    std::memset(first.GetData(), 'z', 16);
    store.WritePage(first);
    TZYRMemoryStream s;
    if (Size > 0) s.Write(Bytes.data(), int64_t(Size));
    s.Seek(0, os::soBeginning);
    if (NativeErrorOf([&] { store.LoadFromStream(s); }) != 0) {
      EXPECT_EQ(store.GetPageCount(), 1) << Label;
      TZYRPage back(&store);
      back.SetPageNo(0);
      store.ReadPage(back);
      EXPECT_EQ(back.GetData()[0], 'z') << Label;
      return;
    }
    // Whatever passed: every page it has or allocates can be used.
    for (int32_t n = 0; n < std::min(store.GetPageSlots(), 16) + 3; ++n) {
      NativeErrorOf([&] {
        TZYRPage page(&store);
        page.SetPageNo(n);
        store.ReadPage(page);
        store.WritePage(page);
      });
    }
    for (int i = 0; i < 4; ++i)
      NativeErrorOf([&] {
        TZYRPage page(&store);
        store.AllocatePage(page);
        std::memset(page.GetData(), 'n', 32);
        store.WritePage(page);
        TZYRPage again(&store);
        again.SetPageNo(page.GetPageNo());
        store.ReadPage(again);
        EXPECT_EQ(again.GetData()[0], 'n') << Label << " page " << page.GetPageNo();
      });
  };
  for (size_t cut = 0; cut < good.size(); cut += cut < 200 ? 3 : 1009) attempt(good, cut, cut);
  std::vector<uint8_t> bytes = good;
  for (size_t at = 0; at < good.size(); at += at < 200 ? 1 : 509) {
    for (uint8_t pattern : {uint8_t(0xFF), uint8_t(0x01)}) {
      bytes[at] ^= pattern;
      attempt(bytes, bytes.size(), at);
      bytes[at] ^= pattern;
    }
  }
}

// BLOB descriptors a record may point at: outside the file, overlapping
// another value, with counts and sizes near their limits. Each is refused
// with an EZYRException (or reads what the bytes hold) and nothing grows
// without bound.
TEST(TemporaryOutside, CraftedBLOBDescriptors) {
  TTempDatabase db;
  auto c = db.Cursor("Work");
  TZYRTemporaryTableData& t = db.Table(*c);
  t.CreateTable(c.get(), *Fields(), TZYRIndexDefs(), TZYRConstraintDefs());
  c->Setup(t.GetFieldDefs());
  t.OpenTable(c.get());
  uint8_t* record = c->GetRecordBuffer().Data();
  c->InitRecord(record, false);
  WriteBody(t, *c, BodyOf(5));
  const int64_t valid = 0, end = t.GetBLOBFile()->Size();
  struct TCase {
    int64_t Offset;
    int32_t Blocks;
    int64_t Uncompressed, Stored;
  };
  const TCase cases[] = {
      {end, 1, 10, 10},         {end, INT32_MAX, INT64_MAX, 0},  {end, 0, INT64_MAX, 0},
      {end, -1, 5, 0},          {end, 1, -5, 0},                 {end, 1, 10, INT64_MAX},
      {end, 1, 10, -1},         {end, 1, 10, INT64_MAX - 10},    {end + 7, 0, 0, 0},
      {valid + 5, 0, 0, 0},     {end, 3, 1 << 20, 8},            {(int64_t(1) << 48) - 1, 0, 0, 0},
  };
  for (const TCase& k : cases) {
    // A crafted descriptor appended at the end, as a damaged file would hold it.
    TZYRDataItemHeader h;
    h.BlockCount = k.Blocks;
    h.UncompressedSize = k.Uncompressed;
    h.CompressedSize = k.Stored;
    uint8_t bytes[TZYRDataItemHeader::StoredSize];
    h.Store(bytes);
    t.GetBLOBFile()->Seek(end, os::soBeginning);
    t.GetBLOBFile()->Write(bytes, sizeof bytes);
    t.GetBLOBFile()->Write("0123456789", 10);
    SetBitValue(false, kBody, record);
    StoreLE64(record + t.GetFieldDefs().GetItem(kBody)->GetMemoryOffset(), uint64_t(k.Offset));
    NativeErrorOf([&] {
      std::unique_ptr<TZYRLocalBLOBStream> s = t.OpenBLOBStream(c.get(), false, kBody, TZYRLocalBLOBStream::bmRead);
      std::vector<uint8_t> out(size_t(std::min<int64_t>(s->Size(), 4096)));
      s->Read(out.data(), int64_t(out.size()));
    });
  }
  // The valid value still reads back.
  StoreLE64(record + t.GetFieldDefs().GetItem(kBody)->GetMemoryOffset(), 0);
  EXPECT_EQ(ReadBody(t, *c), BodyOf(5));
  t.CloseTable(c.get());
}

// A cursor attached while a load gives the table longer records: what the
// cursor hands in is never read past its own buffer.
TEST(TemporaryOutside, CursorAttachedAcrossALoadOfLongerRecords) {
  TTempDatabase db;
  auto src = db.Cursor("Wide");
  TZYRTemporaryTableData& wide = db.Table(*src);
  wide.CreateTable(src.get(), *Fields(2000), TZYRIndexDefs(), TZYRConstraintDefs());
  src->Setup(wide.GetFieldDefs());
  wide.OpenTable(src.get());
  InsertRows(wide, *src, 0, 2);
  TZYRMemoryStream saved;
  wide.SaveToStream(saved);
  wide.CloseTable(src.get());

  auto c = db.Cursor("Narrow");
  TZYRTemporaryTableData& t = db.Table(*c);
  t.CreateTable(c.get(), *Fields(4), TZYRIndexDefs(), TZYRConstraintDefs());
  c->Setup(t.GetFieldDefs());
  t.OpenTable(c.get());
  saved.Seek(0, os::soBeginning);
  t.LoadFromStream(saved);
  EXPECT_EQ(t.GetTableRecordCount(), 2);
  c->InitRecord(c->GetRecordBuffer().Data(), false);
  EXPECT_EQ(NativeErrorOf([&] { t.InsertRecord(c.get()); }), 10135);
  EXPECT_EQ(t.GetTableRecordCount(), 2);
  c->SetToBegin();
  EXPECT_EQ(NativeErrorOf([&] { t.GetNextRecord(c.get(), nmNext); }), 10016);
  // A cursor laid out for the loaded table reads and adds rows.
  auto fresh = db.Cursor(t.GetTableName());
  fresh->Setup(t.GetFieldDefs());
  t.OpenTable(fresh.get());
  fresh->SetToBegin();
  EXPECT_EQ(t.GetNextRecord(fresh.get(), nmNext), nsRead);
  EXPECT_EQ(GetInt(t.GetFieldDefs(), fresh->GetRecordBuffer().Data(), kID), 0);
  t.InsertRecord(fresh.get());
  EXPECT_EQ(t.GetTableRecordCount(), 3);
  // Searches read rows into the table's own work buffer, which must fit them too.
  auto filter = std::make_unique<testing::TExpressionDouble>(&t.GetFieldDefs());
  filter->Compare("ID", testing::opGreater, 0);
  fresh->SetSecondFilterExpression(std::move(filter));
  EXPECT_EQ(t.GetRecordCount(fresh.get(), true), 1);  // rows 0, 1 and a copy of row 0
  t.CloseTable(c.get());
  t.CloseTable(fresh.get());
  EXPECT_TRUE(db.Data.GetTableDatas().empty());
}

// Cursors closed in odd orders: a forced drop with cursors attached keeps
// the emptied object for them, closing them afterwards changes nothing, and
// a table of the same name can be made and used again.
TEST(TemporaryOutside, ForcedDropThenTheSameNameAgain) {
  TTempDatabase db;
  auto a = db.Cursor("Work");
  auto b = db.Cursor("Work");
  TZYRTemporaryTableData& t = db.Table(*a);
  t.CreateTable(a.get(), *Fields(), *ByName(), TZYRConstraintDefs());
  a->Setup(t.GetFieldDefs());
  b->Setup(t.GetFieldDefs());
  t.OpenTable(a.get());
  t.OpenTable(b.get());
  InsertRows(t, *a, 0, 6);
  t.DeleteTable(&db.Session, true, true);
  EXPECT_EQ(NativeErrorOf([&] { t.InsertRecord(a.get()); }), 20016);
  t.CloseTable(b.get());
  t.CloseTable(a.get());

  auto again = db.Cursor("Work");
  TZYRTemporaryTableData& u = db.Table(*again);
  EXPECT_EQ(NativeErrorOf([&] { u.CreateTable(again.get(), *Fields(), *ByName(), TZYRConstraintDefs()); }), 0);
  again->Setup(u.GetFieldDefs());
  EXPECT_EQ(NativeErrorOf([&] { u.OpenTable(again.get()); }), 0);
  EXPECT_EQ(NativeErrorOf([&] { InsertRows(u, *again, 0, 2); }), 0);
  EXPECT_EQ(NativeErrorOf([&] { EXPECT_EQ(u.GetTableRecordCount(), 2); }), 0);
  again->SetKeepTable(0);
  u.CloseTable(again.get());
}

// A BLOB replaced many times, small and past the temporary stream's memory
// limit: every copy stays in the file and the record reads the last one.
TEST(TemporaryOutside, BLOBReplacedManyTimes) {
  TTempDatabase db;
  auto c = db.Cursor("Work");
  TZYRTemporaryTableData& t = db.Table(*c);
  std::unique_ptr<TZYRFieldDefs> defs = Fields();
  defs->GetItem(kBody)->SetBLOBBlockSize(1 << 16);
  t.CreateTable(c.get(), *defs, TZYRIndexDefs(), TZYRConstraintDefs());
  c->Setup(t.GetFieldDefs());
  t.OpenTable(c.get());
  c->InitRecord(c->GetRecordBuffer().Data(), false);
  const size_t sizes[] = {1, 0, 1048575, 1048577, 17, 1300000, 2};
  int64_t fileSize = 0;
  for (int round = 0; round < 14; ++round) {
    const size_t n = sizes[size_t(round) % std::size(sizes)];
    std::string body(n, '\0');
    for (size_t i = 0; i < n; ++i) body[i] = char('a' + (i * 7 + size_t(round)) % 26);
    WriteBody(t, *c, body);
    EXPECT_EQ(ReadBody(t, *c), body) << round;
    EXPECT_GE(t.GetBLOBFile()->Size(), fileSize);
    fileSize = t.GetBLOBFile()->Size();
  }
  t.InsertRecord(c.get());
  c->InitRecord(c->GetRecordBuffer().Data(), false);
  c->SetToBegin();
  ASSERT_EQ(t.GetNextRecord(c.get(), nmNext), nsRead);
  EXPECT_EQ(ReadBody(t, *c).size(), sizes[13 % std::size(sizes)]);
  t.CloseTable(c.get());
}

// Two spill streams holding the same bytes hold different bytes on disk,
// and neither holds the clear bytes.
TEST(TemporaryOutside, SpillStreamsNeverShareAKeystream) {
  std::vector<uint8_t> zeros(8192, 0);
  TZYRSpillFileStream a, b;
  a.Write(zeros.data(), int64_t(zeros.size()));
  b.Write(zeros.data(), int64_t(zeros.size()));
  std::vector<uint8_t> ra(zeros.size()), rb(zeros.size());
  size_t got = 0;
  ASSERT_EQ(a.Handle().ReadAt(ra.data(), ra.size(), 0, &got), 0);
  ASSERT_EQ(b.Handle().ReadAt(rb.data(), rb.size(), 0, &got), 0);
  EXPECT_NE(ra, zeros);
  EXPECT_NE(ra, rb);
  // Nor do two blocks of one stream.
  EXPECT_NE(std::memcmp(ra.data(), ra.data() + 16, 16), 0);
  EXPECT_NE(std::memcmp(ra.data(), ra.data() + 4096, 16), 0);
}

}  // namespace
}  // namespace temporary_outside_test
}  // namespace kv::engine
