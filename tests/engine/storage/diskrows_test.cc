/*
 * Checks how records of a given size are laid out on a disk page: small ones share a page as slots
 * behind a bitmap, large ones run over a chain of pages.
 */
#include <numeric>
#include <vector>

#include <gtest/gtest.h>

#include "engine/storage/rows/ZYRDiskRowGeometry.h"
#include "StorageTestSupport.h"

namespace kv::engine {
namespace {

using testing::NativeErrorOf;

TEST(DiskRowGeometry, SlotsAndChainsByRecordSize) {
  struct Case {
    int32_t DataSize, RecordSize;
    bool Large;
    int32_t Slots, Bitmap;
    std::vector<int32_t> ChainBytes;
  } cases[] = {
      {4056, 100, false, 40, 5, {}},
      {4056, 2027, false, 2, 1, {}},
      {4056, 2028, true, 1, 0, {2028}},
      {4056, 10000, true, 1, 0, {4056, 4056, 1888}},
      {4056, 1, false, 3605, 451, {}},  // the bitmap takes slots from the division
      {4056, 8, false, 499, 63, {}},
      {4056, 4056, true, 1, 0, {4056}},
      {4056, 4057, true, 1, 0, {4056, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.RecordSize);
    const TZYRDiskRowGeometry g(c.DataSize, c.RecordSize);
    // Large mode begins where two records and their bitmap byte no longer fit: 1 + 2 * 2027 is
    // 4055, but 1 + 2 * 2028 is 4057.
    EXPECT_EQ(g.GetLargeRecordMode(), c.Large);
    EXPECT_EQ(g.GetRecordsPerPage(), c.Slots);
    EXPECT_EQ(g.GetSlotBitmapSize(), c.Bitmap);
    if (!c.Large) {
      // The slots end inside the page, and one more would not fit.
      EXPECT_LE(g.SlotOffset(c.Slots), c.DataSize);
      // The first term is the bitmap for one more slot, rounded up: 40 slots give 48 / 8 = 6, and
      // 6 + 4100 exceeds 4056.
      EXPECT_GT((c.Slots + 8) / 8 + (c.Slots + 1) * c.RecordSize, c.DataSize);
      continue;
    }
    ASSERT_EQ(g.GetChainPageCount(), int32_t(c.ChainBytes.size()));
    for (int32_t i = 0; i < g.GetChainPageCount(); ++i) EXPECT_EQ(g.ChainPageBytes(i), c.ChainBytes[size_t(i)]);
  }
  EXPECT_EQ(NativeErrorOf([] { TZYRDiskRowGeometry(4056, 0); }), 10515);
}

}  // namespace
}  // namespace kv::engine
