/*
 * Computes how many fixed-size disk records share a rows page behind their slot bitmap, or how one
 * long record is cut over a chain of pages.
 */
#include "engine/storage/rows/ZYRDiskRowGeometry.h"

#include <algorithm>

#include "engine/base/runtime/ZYRException.h"

namespace kv::engine {

TZYRDiskRowGeometry::TZYRDiskRowGeometry(int32_t PageDataSize, int32_t DiskRecordBufferSize)
    : FPageDataSize(PageDataSize), FRecordSize(DiskRecordBufferSize) {
  if (PageDataSize <= 0) throw EZYRException(10502, "Nil pointer occured");
  if (DiskRecordBufferSize <= 0) throw EZYRException(10515, "Error creating table - no fields were specified");
  FLarge = DiskRecordBufferSize > (PageDataSize - 1) / 2;
  if (FLarge) {
    FRecordsPerPage = 1;
    return;
  }
  // With 100 data bytes and 10-byte records r starts at 10, but 2 bitmap bytes + 100 exceed the
  // page, so r drops to 9.
  int32_t r = PageDataSize / DiskRecordBufferSize;
  while ((r + 7) / 8 + int64_t(r) * DiskRecordBufferSize > PageDataSize) --r;
  FRecordsPerPage = r;
}

// A 250-byte record on 100-byte pages gives 100, 100, 50, then 0.
int32_t TZYRDiskRowGeometry::ChainPageBytes(int32_t Page) const {
  const int64_t before = int64_t(Page) * FPageDataSize;
  return int32_t(std::clamp<int64_t>(FRecordSize - before, 0, FPageDataSize));
}

}  // namespace kv::engine
