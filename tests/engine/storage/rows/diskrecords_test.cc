#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "engine/base/compression/ZYRCompression.h"
#include "engine/base/streams/ZYRCompressedBLOBStream.h"
#include "engine/base/streams/ZYRMemoryStream.h"
#include "tests/support/DiskRecordTestSupport.h"

namespace kv::engine {
namespace {

using namespace dbformat;
using testing::NativeErrorOf;
using testing::TDiskTable;
using testing::TFieldShape;
using testing::TRowModel;
using TValue = std::optional<std::vector<uint8_t>>;

using testing::kSession;

// Ints and a double, two string kinds (one compressed) and two BLOB kinds;
// with Pad the disk record is too long for two slots a page.
std::vector<TFieldShape> Layout(bool Pad) {
  std::vector<TFieldShape> f{{"ID", aftInteger},     {"Name", aftVarchar, 40},
                            {"Body", aftVarchar, 20000}, {"Summary", aftWideVarchar, 300, caZLIB},
                            {"Picture", aftBLOB},   {"Doc", aftMemo},
                            {"Amount", aftDouble}};
  if (Pad) f.push_back({"Pad", aftChar, 2500});
  return f;
}

std::vector<uint8_t> Text(size_t n, uint32_t seed, bool wide) {
  std::vector<uint8_t> v;
  for (size_t i = 0; i < n; ++i) {
    v.push_back(uint8_t('a' + (seed + i * 7 + i / 13) % 26));
    if (wide) v.push_back(0);
  }
  return v;
}

// A random value for field i of the table; NULL one time in four.
TValue RandomValue(const TDiskTable& t, int32_t i, std::mt19937& rng) {
  if (rng() % 4 == 0) return std::nullopt;
  const TZYRFieldDef& f = t.Field(i);
  const int base = f.GetBaseType();
  if (IsBLOBType(base)) {
    static const size_t sizes[] = {0, 1, 50, 4000, 4016, 4017, 12000, 200000};
    size_t n = sizes[rng() % std::size(sizes)] + rng() % 3;
    if (rng() % 60 == 0) n = 2500000;  // now and then several MB
    std::vector<uint8_t> v(n);
    const uint32_t seed = rng();
    for (size_t k = 0; k < n; ++k) v[k] = uint8_t(seed + k * 31 + (k >> 9));
    return v;
  }
  if (IsVarStringType(base)) {
    const bool wide = IsWideType(base);
    const size_t chars = size_t(f.GetSize());
    static const size_t lengths[] = {0, 1, 100, 2000, 4035, 4036, 9000, 19999};
    size_t n = chars > 1000 ? lengths[rng() % std::size(lengths)] : rng() % (chars + 1);
    return Text(std::min(n, chars), rng(), wide);
  }
  std::vector<uint8_t> v(size_t(f.GetMemoryDataSize()));
  for (auto& b : v) b = uint8_t(rng());
  if (base == bftString || base == bftChar) v.back() = 0;
  return v;
}

std::vector<TZYRRecordID> Walk(TDiskTable& t, bool Forward) {
  std::vector<TZYRRecordID> ids;
  std::vector<uint8_t> r = t.NewRecord();
  TZYRNavigationInfo info;
  info.SessionID = kSession;
  info.Mode = Forward ? nmNext : nmPrior;
  info.RecordBuffer = r.data();
  (Forward ? info.BeforeFirst : info.AfterLast) = true;
  for (;;) {
    t.Manager->GetNextRecord(info);
    if (info.Status != nsRead) {
      EXPECT_EQ(info.Status, Forward ? nsAfterLast : nsBeforeFirst);
      break;
    }
    EXPECT_FALSE(info.BeforeFirst || info.AfterLast);
    ids.push_back(info.RecordID);
  }
  return ids;
}

bool PhysicalOrder(const TZYRRecordID& a, const TZYRRecordID& b) {
  return std::pair(a.PageNo, a.ItemNo) < std::pair(b.PageNo, b.ItemNo);
}

// Random inserts, rewrites (of random fields, the rest as read back) and
// deletes against a model, slot rows and chained rows: every row reads back
// after each step, no BLOB data block is left behind, rows step and number
// in physical order, and the pages in use are exactly those the rows and
// their items reach, down to none at the end.
TEST(DiskRecordManager, RandomChangesMatchAModel) {
  for (bool pad : {false, true}) {
    SCOPED_TRACE(pad ? "chained rows" : "slot rows");
    TDiskTable t(Layout(pad));
    ASSERT_EQ(t.Manager->GetLargeRecordMode(), pad);
    std::mt19937 rng(pad ? 77 : 78);
    std::map<std::pair<int32_t, uint16_t>, TRowModel> model;
    auto idOf = [](const auto& key) { return TZYRRecordID{key.first, key.second}; };
    for (int step = 0; step < 120; ++step) {
      SCOPED_TRACE(step);
      const unsigned op = model.empty() ? 0 : rng() % 20;
      if (op < 9) {
        TRowModel row;
        for (int32_t i = 0; i < t.FieldCount(); ++i) row.push_back(RandomValue(t, i, rng));
        if (step == 3) row[4] = std::vector<uint8_t>(3000000, uint8_t(step));  // one value of several MB for sure
        std::vector<uint8_t> r = t.MakeRecord(row);
        TZYRRecordID id;
        ASSERT_TRUE(t.Manager->InsertRecord(r.data(), id, kSession));
        t.Expect(r, row);  // the stored BLOBs now refer to their items
        ASSERT_TRUE(model.emplace(std::pair(id.PageNo, id.ItemNo), row).second) << "id given twice";
      } else {
        auto it = std::next(model.begin(), long(rng() % model.size()));
        const TZYRRecordID id = idOf(it->first);
        if (op < 16) {
          std::vector<uint8_t> r = t.Read(id);
          for (int32_t i = 0; i < t.FieldCount(); ++i) {
            if (rng() % 2) continue;
            it->second[size_t(i)] = RandomValue(t, i, rng);
            t.SetField(r, i, it->second[size_t(i)]);
          }
          ASSERT_TRUE(t.Manager->UpdateRecord(r.data(), id, kSession));
        } else {
          ASSERT_TRUE(t.Manager->DeleteRecord(id, kSession));
          EXPECT_FALSE(t.Manager->RecordExists(id, kSession));
          model.erase(it);
        }
      }
      ASSERT_EQ(t.Table.Blocks.GetCount(), 0u);
      for (auto& [key, row] : model) {
        uint8_t status = 0xFF;
        const std::vector<uint8_t> r = t.Read(idOf(key), &status);
        ASSERT_EQ(status, nsRead);
        t.Expect(r, row);
        if (::testing::Test::HasFatalFailure()) return;
      }
      if (step % 10 != 9) continue;
      std::vector<TZYRRecordID> ids;
      for (auto& [key, row] : model) ids.push_back(idOf(key));
      std::sort(ids.begin(), ids.end(), PhysicalOrder);
      EXPECT_EQ(t.Manager->GetRecordCount(), int64_t(ids.size()));
      EXPECT_EQ(Walk(t, true), ids);
      std::vector<TZYRRecordID> back = Walk(t, false);
      std::reverse(back.begin(), back.end());
      EXPECT_EQ(back, ids);
      for (size_t n = 0; n < ids.size(); ++n) {
        EXPECT_EQ(t.Manager->GetPhysicalRecNo(ids[n], kSession), int64_t(n + 1));
        EXPECT_EQ(t.Manager->FindPhysicalRecNo(kSession, int64_t(n + 1)), ids[n]);
        const int64_t approx = t.Manager->GetApproxRecNo(ids[n], kSession);
        EXPECT_TRUE(approx >= 1 && approx <= int64_t(n + 1)) << approx;
        EXPECT_TRUE(n == 0 || ids[n - 1].PageNo != ids[n].PageNo || approx < int64_t(n + 1));
      }
      EXPECT_EQ(t.Manager->FindPhysicalRecNo(kSession, int64_t(ids.size()) + 1).PageNo, -1);
      ASSERT_EQ(t.PagesInUse(), t.PagesReached(ids));
    }
    for (auto& [key, row] : model) t.Manager->DeleteRecord(idOf(key), kSession);
    EXPECT_TRUE(t.PagesInUse().empty());
    EXPECT_EQ(t.Manager->GetRecordCount(), 0);
  }
}

// The fields of one table for the rewrite cases: a string and a BLOB.
std::vector<TFieldShape> NoteLayout() { return {{"Name", aftVarchar, 40}, {"Picture", aftBLOB}}; }

TValue Blob(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(seed + i);
  return v;
}

// A rewrite keeps an unchanged BLOB's item and frees every item the row no
// longer refers to: its old strings, and BLOBs changed or set to NULL.
TEST(DiskRecordManager, RewritesFreeWhatTheRowNoLongerRefersTo) {
  TDiskTable t(NoteLayout());
  TRowModel row{Text(5, 1, false), Blob(30000, 1)};
  std::vector<uint8_t> r = t.MakeRecord(row);
  TZYRRecordID id;
  t.Manager->InsertRecord(r.data(), id, kSession);
  const TZYRRecordID picture = TZYRRecordID::Load(r.data() + t.Field(1).GetMemoryOffset());
  const size_t pagesWithBlob = t.PagesInUse().size();

  struct Step {
    const char* Name;
    TValue Text, Picture;
    bool PictureChanged;
  } steps[] = {
      {"string only", Text(7, 2, false), row[1], false},
      {"BLOB changed", Text(7, 2, false), Blob(9000, 3), true},
      {"BLOB set to NULL", Text(9, 4, false), std::nullopt, true},
      {"string set to NULL", std::nullopt, std::nullopt, false},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.Name);
    r = t.Read(id);
    t.SetField(r, 0, s.Text);
    if (s.PictureChanged) t.SetField(r, 1, s.Picture);
    t.Manager->UpdateRecord(r.data(), id, kSession);
    t.Expect(t.Read(id), {s.Text, s.Picture});
    EXPECT_EQ(t.PagesInUse(), t.PagesReached({id}));
    if (!s.PictureChanged && s.Picture) {
      EXPECT_EQ(TZYRRecordID::Load(t.Read(id).data() + t.Field(1).GetMemoryOffset()), picture);
      EXPECT_EQ(t.PagesInUse().size(), pagesWithBlob);
    }
  }
  EXPECT_EQ(t.PagesInUse().size(), 1u);  // the rows page alone
}

// A change that fails part way (here a BLOB whose data block is gone, after
// the string before it was written) leaves the stored row, the memory record
// and the pages in use as they were.
TEST(DiskRecordManager, AFailedChangeLosesNothingAndLeaksNothing) {
  TDiskTable t(NoteLayout());
  const TRowModel row{Text(5, 1, false), Blob(20000, 1)};
  std::vector<uint8_t> r = t.MakeRecord(row);
  TZYRRecordID id;
  t.Manager->InsertRecord(r.data(), id, kSession);
  const std::set<int32_t> before = t.PagesInUse();

  std::vector<uint8_t> bad = t.MakeRecord({Text(30, 2, false), Blob(50000, 2)});
  const uint32_t handle = TZYRBLOBDataBlocks::GetHandle(bad.data(), t.Field(1));
  t.Table.Blocks.Free(handle);
  const std::vector<uint8_t> badCopy = bad;
  EXPECT_EQ(NativeErrorOf([&] { t.Manager->UpdateRecord(bad.data(), id, kSession); }), 10118);
  EXPECT_EQ(NativeErrorOf([&] {
              TZYRRecordID other;
              t.Manager->InsertRecord(bad.data(), other, kSession);
            }),
            10118);
  EXPECT_EQ(bad, badCopy);
  t.Expect(t.Read(id), row);
  EXPECT_EQ(t.PagesInUse(), before);
  EXPECT_EQ(t.Manager->GetRecordCount(), 1);

  // A row that is gone is refused before any item is written.
  std::vector<uint8_t> good = t.MakeRecord({Text(3, 3, false), Blob(9000, 3)});
  t.Manager->DeleteRecord(id, kSession);
  EXPECT_TRUE(t.PagesInUse().empty());
  EXPECT_EQ(NativeErrorOf([&] { t.Manager->UpdateRecord(good.data(), id, kSession); }), 10525);
  EXPECT_EQ(NativeErrorOf([&] { t.Manager->DeleteRecord(id, kSession); }), 10525);
  EXPECT_TRUE(t.PagesInUse().empty());
  EXPECT_TRUE(IsBLOBDataAssigned(good.data(), t.Field(1)));  // the block is still the record's
}

TEST(DiskRecordManager, NavigationEdgesAndDeletedPositions) {
  for (int32_t size : {100, 3000}) {
    SCOPED_TRACE(size);
    TDiskTable t({{"Data", aftChar, size - 2}});
    ASSERT_EQ(t.Manager->GetDiskRecordBufferSize(), size);
    std::vector<uint8_t> r = t.NewRecord();
    auto step = [&](bool BeforeFirst, bool AfterLast, uint8_t Mode, TZYRRecordID From = {}) {
      TZYRNavigationInfo info;
      info.SessionID = kSession;
      info.Mode = Mode;
      info.RecordID = From;
      info.BeforeFirst = BeforeFirst;
      info.AfterLast = AfterLast;
      info.RecordBuffer = r.data();
      t.Manager->GetNextRecord(info);
      return info;
    };
    struct Case {
      bool BeforeFirst, AfterLast;
      uint8_t Mode, Status;
    } empty[] = {
        {true, false, nmNext, nsAfterLast},  {false, true, nmPrior, nsBeforeFirst},
        {true, false, nmPrior, nsBeforeFirst}, {false, true, nmNext, nsAfterLast},
        {true, false, nmCurrent, nsNotFound}, {false, true, nmCurrent, nsNotFound},
    };
    for (const Case& c : empty) {
      const TZYRNavigationInfo info = step(c.BeforeFirst, c.AfterLast, c.Mode);
      EXPECT_EQ(info.Status, c.Status);
      EXPECT_EQ(info.BeforeFirst, c.BeforeFirst);  // kept when no row was reached
    }
    std::vector<TZYRRecordID> ids;
    std::map<std::pair<int32_t, uint16_t>, uint8_t> values;
    for (int i = 0; i < 90; ++i) {
      std::memset(r.data(), 0, r.size());
      r[1] = uint8_t(i);
      TZYRRecordID id;
      t.Manager->InsertRecord(r.data(), id, kSession);
      ids.push_back(id);
      values[{id.PageNo, id.ItemNo}] = uint8_t(i);
    }
    // Empty the second rows page (and its page goes), then step from one of its gone rows.
    std::sort(ids.begin(), ids.end(), PhysicalOrder);
    const int32_t perPage = t.Manager->GetRecordsPerPage();
    std::vector<TZYRRecordID> gone(ids.begin() + perPage, ids.begin() + 2 * perPage);
    for (const TZYRRecordID& id : gone) t.Manager->DeleteRecord(id, kSession);
    ids.erase(ids.begin() + perPage, ids.begin() + 2 * perPage);
    EXPECT_EQ(step(false, false, nmCurrent, gone[0]).Status, nsNotFound);
    TZYRNavigationInfo next = step(false, false, nmNext, gone[0]);
    EXPECT_EQ(next.Status, nsRead);
    EXPECT_EQ(next.RecordID, ids[size_t(perPage)]);
    TZYRNavigationInfo prior = step(false, false, nmPrior, gone.back());
    EXPECT_EQ(prior.RecordID, ids[size_t(perPage) - 1]);
    EXPECT_EQ(step(false, false, nmCurrent, ids[5]).Status, nsRead);
    EXPECT_EQ(r[1], (values[{ids[5].PageNo, ids[5].ItemNo}]));
    EXPECT_EQ(step(false, false, nmNext, ids.back()).Status, nsAfterLast);
    EXPECT_EQ(step(false, false, nmPrior, ids.front()).Status, nsBeforeFirst);
    EXPECT_EQ(Walk(t, true), ids);
    EXPECT_EQ(t.Manager->FindPhysicalRecNo(kSession, int64_t(ids.size())), ids.back());
    EXPECT_EQ(t.Manager->FindPhysicalRecNo(kSession, int64_t(ids.size()) + 1).PageNo, -1);
    EXPECT_EQ(t.Manager->FindPhysicalRecNo(kSession, 0).PageNo, -1);
    t.Manager->EmptyTable(kSession);
    EXPECT_EQ(t.Manager->GetRecordCount(), 0);
    EXPECT_EQ(step(true, false, nmNext).Status, nsAfterLast);
  }
}

// A string item that cannot be read: an error through navigation, or the
// field NULL when the table reads in repair mode.
TEST(DiskRecordManager, UnreadableStringItems) {
  TDiskTable t({{"Name", aftVarchar, 40}, {"Note", aftVarchar, 40}, {"N", aftInteger}});
  const TRowModel row{Text(4, 1, false), Text(6, 2, false), std::vector<uint8_t>{1, 2, 3, 4}};
  std::vector<uint8_t> r = t.MakeRecord(row);
  TZYRRecordID id;
  t.Manager->InsertRecord(r.data(), id, kSession);
  const TZYRRecordID name = TZYRRecordID::Load(t.Manager->GetDiskRecordBuffer() + t.Field(0).GetDiskOffset());
  // The first item's map entry names another item.
  TZYRPage* p = t.Store->GetPage(kSession, name.PageNo);
  StoreLE16(p->GetData() + p->GetDataSize() - 2 - 8, 77);
  p->SetDirty(true);
  t.Store->ReleasePage(p);
  EXPECT_EQ(NativeErrorOf([&] { t.Read(id); }), 10519);
  t.Manager->SetRepairRead(true);
  t.Expect(t.Read(id), {std::nullopt, row[1], row[2]});
}

// A BLOB value written through a compressed BLOB stream is stored from its
// data block and comes back as a block the stream reads again.
TEST(DiskRecordManager, BLOBStreamValuesRoundTrip) {
  TDiskTable t({{"Picture", aftGraphic}});
  std::vector<uint8_t> value(300000);
  for (size_t i = 0; i < value.size(); ++i) value[i] = uint8_t(i % 251 < 200 ? 'x' : i);
  TZYRMemoryStream base;
  TZYRCompressedStreamSettings s;
  s.BlockSize = t.Field(0).GetBLOBBlockSize();
  s.CompressionAlgorithm = caZLIB;
  s.CompressionMode = 6;
  {
    TZYRCompressedBLOBStream stream(base, true, s);
    ASSERT_EQ(stream.Write(value.data(), int64_t(value.size())), int64_t(value.size()));
    s = stream.Settings();
  }
  std::vector<uint8_t> r = t.NewRecord();
  SetBitValue(false, 0, r.data());
  const uint32_t handle = t.Table.Blocks.Add({int32_t(s.BlockCount), s.UncompressedSize},
                                             {base.Memory(), size_t(base.Size())});
  TZYRBLOBDataBlocks::SetHandle(r.data(), t.Field(0), handle);
  SetBLOBDataMark(true, r.data(), t.Field(0));
  TZYRRecordID id;
  t.Manager->InsertRecord(r.data(), id, kSession);
  EXPECT_EQ(t.Table.Blocks.GetCount(), 0u);

  const std::vector<uint8_t> back = t.Read(id);
  const uint32_t loaded =
      t.Manager->LoadBLOBData(kSession, TZYRRecordID::Load(back.data() + t.Field(0).GetMemoryOffset()));
  const TZYRMemoryBlock& block = *t.Table.Blocks.Find(loaded);
  const TZYRBLOBDataHeader h = TZYRBLOBDataBlocks::ReadHeader(block);
  const std::span<const uint8_t> stored = TZYRBLOBDataBlocks::StoredBytes(block);
  TZYRMemoryStream copy;
  copy.Write(stored.data(), int64_t(stored.size()));
  TZYRCompressedStreamSettings rs = s;
  rs.BlockCount = h.BlockCount;
  rs.UncompressedSize = h.UncompressedSize;
  TZYRCompressedBLOBStream reread(copy, false, rs);
  std::vector<uint8_t> out(value.size());
  ASSERT_EQ(reread.Read(out.data(), int64_t(out.size())), int64_t(out.size()));
  EXPECT_EQ(out, value);
}

// Field places that do not fit the records are refused when the manager is made.
TEST(DiskRecordManager, FieldLayoutIsCheckedUpFront) {
  TDiskTable t({{"Name", aftVarchar, 40}, {"N", aftInteger}});
  struct Case {
    const char* Name;
    int32_t Field, DiskOffset, MemoryOffset;
  } cases[] = {
      {"disk offset past the record", 1, 1000, -1},
      {"memory offset past the record", 1, -1, 1000},
      {"offset inside the null bitmap", 0, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TZYRFieldDef& f = *t.Table.Defs.GetItem(c.Field);
    const int32_t disk = f.GetDiskOffset(), mem = f.GetMemoryOffset();
    if (c.DiskOffset >= 0) f.SetDiskOffset(c.DiskOffset);
    if (c.MemoryOffset >= 0) f.SetMemoryOffset(c.MemoryOffset);
    EXPECT_EQ(NativeErrorOf([&] {
                TZYRDiskRecordManager m(t.MapPage, t.Table.Defs.GetRecordBufferSize(),
                                        t.Table.Defs.GetDiskRecordSize(), t.Store, &t.Table);
              }),
              10517);
    f.SetDiskOffset(disk);
    f.SetMemoryOffset(mem);
  }
}

}  // namespace
}  // namespace kv::engine
