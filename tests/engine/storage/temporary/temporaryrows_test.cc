// Rows of temporary tables: appended across the memory limit into the record
// file, read back, counted, positioned and stepped through; the record part
// of the table stream written, read back and refused when damaged.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/Endian.h"
#include "engine/base/streams/ZYRMemoryStream.h"
#include "engine/storage/rows/ZYRNavigationInfo.h"
#include "engine/storage/temporary/ZYRTemporaryRecordManager.h"
#include "tests/support/StorageTestSupport.h"

namespace kv::engine {
namespace {

using testing::NativeErrorOf;

constexpr int32_t kRecordSize = 13;

// The bytes of row P: its position spelled into every byte.
std::vector<uint8_t> Row(int64_t P) {
  std::vector<uint8_t> r(kRecordSize);
  for (int32_t i = 0; i < kRecordSize; ++i) r[size_t(i)] = uint8_t(P * 31 + i);
  return r;
}

void Append(TZYRTemporaryRecordManager& Rows, int64_t Count) {
  for (int64_t p = Rows.GetRecordCount(), end = p + Count; p < end; ++p) {
    std::vector<uint8_t> r = Row(p);
    TZYRRecordID id;
    ASSERT_TRUE(Rows.InsertRecord(r.data(), id, 1));
    ASSERT_EQ(TZYRTemporaryRecordManager::RecordIDToPosition(id), p);
  }
}

// One step from (Mode, flags, position); the status and the position reached.
struct TStep {
  uint8_t Status;
  int64_t Position;
};

TStep Step(TZYRTemporaryRecordManager& Rows, uint8_t Mode, bool BeforeFirst, bool AfterLast, int64_t From,
           std::vector<uint8_t>* Buffer = nullptr) {
  std::vector<uint8_t> own(kRecordSize);
  TZYRNavigationInfo info;
  info.Mode = Mode;
  info.BeforeFirst = BeforeFirst;
  info.AfterLast = AfterLast;
  info.RecordID = TZYRTemporaryRecordManager::PositionToRecordID(From);
  info.RecordBuffer = Buffer ? Buffer->data() : own.data();
  Rows.GetNextRecord(info);
  return {info.Status, TZYRTemporaryRecordManager::RecordIDToPosition(info.RecordID)};
}

// Every row read back forward and backward, and at random places.
void ExpectRows(TZYRTemporaryRecordManager& Rows, int64_t Count) {
  ASSERT_EQ(Rows.GetRecordCount(), Count);
  std::vector<uint8_t> buffer(kRecordSize);
  int64_t at = -1;
  for (int64_t p = 0; p < Count; ++p) {
    const TStep s = Step(Rows, nmNext, at < 0, false, at, &buffer);
    ASSERT_EQ(s.Status, nsRead) << p;
    ASSERT_EQ(s.Position, p);
    ASSERT_EQ(buffer, Row(p)) << "forward, row " << p;
    at = p;
  }
  EXPECT_EQ(Step(Rows, nmNext, Count == 0, false, at).Status, nsAfterLast);
  at = -1;
  for (int64_t p = Count - 1; p >= 0; --p) {
    const TStep s = Step(Rows, nmPrior, false, at < 0, at, &buffer);
    ASSERT_EQ(s.Status, nsRead);
    ASSERT_EQ(s.Position, p);
    ASSERT_EQ(buffer, Row(p)) << "backward, row " << p;
    at = p;
  }
  for (int64_t p = Count - 1; p >= 0; p -= 7) {
    ASSERT_EQ(Step(Rows, nmCurrent, false, false, p, &buffer).Status, nsRead);
    ASSERT_EQ(buffer, Row(p)) << "current, row " << p;
    EXPECT_TRUE(Rows.RecordExists(TZYRTemporaryRecordManager::PositionToRecordID(p), 1));
    EXPECT_EQ(Rows.GetApproxRecNo(TZYRTemporaryRecordManager::PositionToRecordID(p), 1), p + 1);
  }
  EXPECT_FALSE(Rows.RecordExists(TZYRTemporaryRecordManager::PositionToRecordID(Count), 1));
  EXPECT_EQ(Rows.GetApproxRecNo(TZYRTemporaryRecordManager::PositionToRecordID(Count), 1), -1);
}

TEST(TemporaryRows, RowsAcrossTheMemoryLimitReadBackCountedAndSaved) {
  struct TCase {
    int64_t Limit;
    int32_t WriteBuffer;
    int32_t GrowStep;
    int64_t Rows;
  };
  // L = 0 keeps every row in the file; L = 3 with 5 rows puts rows 3 and 4
  // at offsets 0 and 13; large steps and buffers meet small ones.
  const TCase cases[] = {{0, 1, 1, 9},    {0, 10, 1000, 40}, {3, 10, 1000, 5}, {3, 1, 2, 31},
                         {100, 4, 7, 100}, {100, 4, 7, 250},  {1000, 10, 1000, 0},
                         // Rows on file over several runs of the read cache.
                         {100, 10, 1000, 12000}};
  for (const TCase& c : cases) {
    SCOPED_TRACE("limit " + std::to_string(c.Limit) + ", buffer " + std::to_string(c.WriteBuffer) + ", rows " +
                 std::to_string(c.Rows));
    TZYRTemporaryRecordManager rows(kRecordSize, c.WriteBuffer, c.GrowStep, c.Limit);
    Append(rows, c.Rows);
    EXPECT_EQ(rows.GetRecordsInMemory(), std::min(c.Rows, c.Limit));
    EXPECT_LE(rows.GetMemoryCapacity(), c.Limit);
    ExpectRows(rows, c.Rows);

    // The record file holds exactly the rows from L on, at (p - L) x size.
    rows.FlushWriteBuffer();
    const int64_t onFile = std::max<int64_t>(0, c.Rows - c.Limit);
    ASSERT_EQ(rows.GetRecordFile() ? rows.GetRecordFile()->Size() : 0, onFile * kRecordSize);
    if (onFile > 0) {
      std::vector<uint8_t> bytes(static_cast<size_t>(kRecordSize));
      rows.GetRecordFile()->Seek((onFile - 1) * kRecordSize, os::soBeginning);
      ASSERT_EQ(rows.GetRecordFile()->Read(bytes.data(), kRecordSize), kRecordSize);
      // Enciphered on disk, the file reads back through its stream in clear.
      EXPECT_EQ(bytes, Row(c.Rows - 1));
    }

    TZYRMemoryStream saved;
    rows.SaveToStream(saved);
    saved.Seek(0, os::soBeginning);
    TZYRTemporaryRecordManager loaded(kRecordSize, 1, 1, 12345);
    loaded.LoadFromStream(saved);
    EXPECT_EQ(saved.Position(), saved.Size());
    EXPECT_EQ(loaded.GetMemoryLimit(), c.Limit);
    ExpectRows(loaded, c.Rows);
    // The loaded rows take new ones as the original would.
    Append(loaded, 3);
    ExpectRows(loaded, c.Rows + 3);

    rows.EmptyTable(1);
    EXPECT_EQ(rows.GetRecordFile(), nullptr);
    EXPECT_EQ(rows.GetRecordsInMemory(), 0);
    EXPECT_EQ(Step(rows, nmNext, true, false, 0).Status, nsAfterLast);
    Append(rows, 4);
    ExpectRows(rows, 4);
  }
}

TEST(TemporaryRows, NavigationEdges) {
  TZYRTemporaryRecordManager rows(kRecordSize, 10, 1000, 2);
  EXPECT_EQ(Step(rows, nmNext, true, false, 0).Status, nsAfterLast);
  EXPECT_EQ(Step(rows, nmCurrent, false, false, 0).Status, nsAfterLast);
  Append(rows, 4);
  struct TCase {
    uint8_t Mode;
    bool BeforeFirst, AfterLast;
    int64_t From;
    uint8_t Status;
    int64_t Position;  // when read
  };
  const TCase cases[] = {
      {nmNext, true, false, 9, nsRead, 0},        {nmPrior, true, false, 0, nsBeforeFirst, 0},
      {nmCurrent, true, false, 0, nsNotFound, 0}, {nmNext, false, true, 0, nsAfterLast, 0},
      {nmPrior, false, true, 0, nsRead, 3},        {nmCurrent, false, true, 0, nsNotFound, 0},
      {nmCurrent, false, false, 3, nsRead, 3},     {nmCurrent, false, false, 4, nsNotFound, 0},
      {nmNext, false, false, 2, nsRead, 3},        {nmNext, false, false, 3, nsAfterLast, 0},
      {nmPrior, false, false, 0, nsBeforeFirst, 0}, {nmPrior, false, false, 2, nsRead, 1},
      // A position beyond the rows (an emptied and refilled table) steps back to the last.
      {nmPrior, false, false, 40, nsRead, 3},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.Mode) + " from " + std::to_string(c.From));
    TZYRNavigationInfo info;
    std::vector<uint8_t> buffer(kRecordSize);
    info.Mode = c.Mode;
    info.BeforeFirst = c.BeforeFirst;
    info.AfterLast = c.AfterLast;
    info.RecordID = TZYRTemporaryRecordManager::PositionToRecordID(c.From);
    info.RecordBuffer = buffer.data();
    rows.GetNextRecord(info);
    EXPECT_EQ(info.Status, c.Status);
    if (c.Status == nsRead) {
      EXPECT_EQ(TZYRTemporaryRecordManager::RecordIDToPosition(info.RecordID), c.Position);
      EXPECT_EQ(buffer, Row(c.Position));
      EXPECT_FALSE(info.BeforeFirst || info.AfterLast);
    }
  }
}

TEST(TemporaryRows, LastRecordTakenBackFromMemoryOrBuffer) {
  // An insert whose index entries fail takes its row back, in memory or
  // still in the write buffer; the position is used again.
  for (int64_t rows : {int64_t(2), int64_t(3), int64_t(7)}) {
    TZYRTemporaryRecordManager m(kRecordSize, 10, 1000, 3);
    Append(m, rows);
    m.TakeBackLastRecord();
    EXPECT_EQ(m.GetRecordsInMemory(), std::min<int64_t>(rows - 1, 3));
    ExpectRows(m, rows - 1);
    Append(m, 2);
    ExpectRows(m, rows + 1);
  }
}

TEST(TemporaryRows, PositionsUseAllSixBytesOfARecordID) {
  for (int64_t p : {int64_t(0), int64_t(1), int64_t(0x7FFFFFFF), int64_t(0x80000000), int64_t(0xFFFFFFFF),
                    int64_t(0x100000000), (int64_t(1) << 48) - 1}) {
    const TZYRRecordID id = TZYRTemporaryRecordManager::PositionToRecordID(p);
    uint8_t bytes[6];
    id.Store(bytes);
    EXPECT_EQ(int64_t(LoadLE32(bytes)) | int64_t(LoadLE16(bytes + 4)) << 32, p);
    EXPECT_EQ(TZYRTemporaryRecordManager::RecordIDToPosition(TZYRRecordID::Load(bytes)), p);
  }
}

TEST(TemporaryRows, RefusedSizesAndSafeCapacities) {
  EXPECT_EQ(NativeErrorOf([] { TZYRTemporaryRecordManager(0, 10, 1000); }), 10124);
  EXPECT_EQ(NativeErrorOf([] { TZYRTemporaryRecordManager(-4, 10, 1000); }), 10124);
  // Buffer and grow step below 1 become 1; a huge buffer is cut to what a buffer may hold.
  TZYRTemporaryRecordManager small(kRecordSize, 0, 0, 5);
  EXPECT_EQ(small.GetWriteBufferCapacity(), 1);
  EXPECT_EQ(small.GetMemoryGrowStep(), 1);
  Append(small, 12);
  ExpectRows(small, 12);
  TZYRTemporaryRecordManager huge(1 << 20, INT32_MAX, INT32_MAX, 3);
  EXPECT_EQ(huge.GetWriteBufferCapacity(), 1);
  // The limit from the free memory fits memory blocks and 32 bits.
  TZYRTemporaryRecordManager automatic(1, 10, 1000);
  EXPECT_GT(automatic.GetMemoryLimit(), 0);
}

// The record part of a stream of L = 3 and 5 rows, and its fields' offsets.
std::vector<uint8_t> SavedPart() {
  TZYRTemporaryRecordManager rows(kRecordSize, 10, 1000, 3);
  Append(rows, 5);
  TZYRMemoryStream saved;
  rows.SaveToStream(saved);
  std::vector<uint8_t> bytes(size_t(saved.Size()));
  saved.Seek(0, os::soBeginning);
  saved.Read(bytes.data(), int64_t(bytes.size()));
  return bytes;
}

TEST(TemporaryRows, DamagedRecordPartsAreRefusedAndChangeNothing) {
  const std::vector<uint8_t> good = SavedPart();
  // Field offsets: record size 0, count 4, buffer capacity 12, buffer size 16,
  // in memory 20, capacity 24, L 28, grow step 32, records 36, file size 75.
  struct TPatch {
    size_t Offset;
    int Width;
    int64_t Value;
    int32_t Code;
  };
  const TPatch patches[] = {
      {0, 4, 14, 11217},          {0, 4, 0, 11217},         {4, 8, -1, 11218},
      {4, 8, int64_t(1) << 48, 11218}, {4, 8, 6, 11227},    {12, 4, 0, 11219},
      {16, 4, 7, 11220},          {20, 4, 2, 11221},        {24, 4, 2, 11222},
      {24, 4, 4, 11222},          {28, 4, -1, 11223},       {28, 4, 0x7FFFFFFF, 11221},
      {32, 4, 0, 11224},          {75, 8, 27, 11227},       {75, 8, INT64_MAX, 11227},
  };
  for (const TPatch& p : patches) {
    SCOPED_TRACE("offset " + std::to_string(p.Offset) + " value " + std::to_string(p.Value));
    std::vector<uint8_t> bytes = good;
    if (p.Width == 4) StoreLE32(bytes.data() + p.Offset, uint32_t(p.Value));
    else StoreLE64(bytes.data() + p.Offset, uint64_t(p.Value));
    TZYRMemoryStream stream;
    stream.Write(bytes.data(), int64_t(bytes.size()));
    stream.Seek(0, os::soBeginning);
    TZYRTemporaryRecordManager target(kRecordSize, 10, 1000, 3);
    Append(target, 2);
    EXPECT_EQ(NativeErrorOf([&] { target.LoadFromStream(stream); }), p.Code);
    ExpectRows(target, 2);
  }
  // Every cut of the part is refused with a clear error.
  for (size_t cut = 0; cut < good.size(); ++cut) {
    TZYRMemoryStream stream;
    stream.Write(good.data(), int64_t(cut));
    stream.Seek(0, os::soBeginning);
    TZYRTemporaryRecordManager target(kRecordSize, 10, 1000, 3);
    EXPECT_NE(NativeErrorOf([&] { target.LoadFromStream(stream); }), 0) << cut;
    EXPECT_EQ(target.GetRecordCount(), 0);
  }
}

}  // namespace
}  // namespace kv::engine
