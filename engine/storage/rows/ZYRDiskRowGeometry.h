// TZYRDiskRowGeometry: where the disk records of a table sit on its TableRows
// pages. A record of at most (data size - 1) / 2 bytes takes a slot on a
// shared page that starts with a slot bitmap (bit set = slot free); a longer
// one fills a chain of whole pages of its own ("large record mode").
#pragma once

#include <cstdint>

namespace kv::engine {

class TZYRDiskRowGeometry {
 public:
  // 10515 "Error creating table - no fields were specified" for a record of
  // no bytes; 10502 for a page without a data area.
  TZYRDiskRowGeometry(int32_t PageDataSize, int32_t DiskRecordBufferSize);

  int32_t GetDiskRecordBufferSize() const { return FRecordSize; }
  bool GetLargeRecordMode() const { return FLarge; }
  // 1 in large record mode.
  int32_t GetRecordsPerPage() const { return FRecordsPerPage; }
  // Bytes of the slot bitmap at the start of a rows page (0 for chains).
  int32_t GetSlotBitmapSize() const { return FLarge ? 0 : (FRecordsPerPage + 7) / 8; }
  int32_t SlotOffset(int32_t Slot) const { return GetSlotBitmapSize() + Slot * FRecordSize; }
  // Pages of one large record's chain, and the record bytes on its page i.
  int32_t GetChainPageCount() const { return (FRecordSize + FPageDataSize - 1) / FPageDataSize; }
  int32_t ChainPageBytes(int32_t Page) const;

 private:
  int32_t FPageDataSize;
  int32_t FRecordSize;
  bool FLarge;
  int32_t FRecordsPerPage;
};

}  // namespace kv::engine
