/*
 * Moves string values between a memory record and the items that hold them on disk. Writing
 * measures the string, compresses it if the field asks for that, stores it as an item and then
 * records the item's reference. Reading follows the reference back, checks the size before and
 * after any decompression, and only then fills the field's place.
 */
#include "engine/storage/items/ZYRStringItems.h"

#include <cstring>
#include <span>
#include <vector>

#include "engine/base/compression/ZYRCompression.h"
#include "engine/base/runtime/ZYRException.h"
#include "engine/base/values/ZYRDataTypes.h"

namespace kv::engine {

int64_t StringItemByteCount(const TZYRFieldDef& Field, const uint8_t* Place) {
  const int64_t size = Field.GetMemoryDataSize();
  // Stepping by two keeps to whole characters: in 41 00 42 00 00 00 the zeros at offsets 3 and 4
  // straddle two characters, so the scan ends at offset 4 and returns 6.
  if (Field.GetBaseType() == bftWideString) {
    for (int64_t i = 0; i + 1 < size; i += 2)
      if (Place[i] == 0 && Place[i + 1] == 0) return i + 2;
  } else {
    for (int64_t i = 0; i < size; ++i)
      if (Place[i] == 0) return i + 1;
  }
  // A string that fills its place has no terminator, and is stored without one.
  return size;
}

TZYRRecordID WriteStringField(TZYRDataItems& Items, int32_t SessionID, const TZYRFieldDef& Field,
                              const uint8_t* MemoryRecord, uint8_t* DiskRecord) {
  const uint8_t* place = MemoryRecord + Field.GetMemoryOffset();
  const int64_t count = StringItemByteCount(Field, place);
  TZYRDataItemHeader header{-1, count, count};
  std::span<const uint8_t> stored(place, size_t(count));
  std::vector<uint8_t> packed;
  if (const uint8_t alg = Field.GetBLOBCompressionAlgorithm(); alg != 0) {
    if (!CompressBuffer(alg, Field.GetBLOBCompressionMode(), place, count, packed))
      throw EZYRException::CreateFmt(10085, "Compress buffer failed. CompAlg = %d, CompMode = %d, InSize = %d, OutSize = %d",
                                     alg, Field.GetBLOBCompressionMode(), count, packed.size());
    // The span only points into packed, which is therefore declared outside this block to outlive
    // the write.
    stored = packed;
  }
  const TZYRRecordID ref = Items.WriteBlobItem(SessionID, header, stored, true);
  ref.Store(DiskRecord + Field.GetDiskOffset());
  return ref;
}

void ReadStringField(TZYRDataItems& Items, int32_t SessionID, const TZYRFieldDef& Field, const uint8_t* DiskRecord,
                     uint8_t* MemoryRecord, std::vector<uint8_t>* Scratch) {
  ReadStringItem(Items, SessionID, TZYRRecordID::Load(DiskRecord + Field.GetDiskOffset()),
                 Field.GetBLOBCompressionAlgorithm(), MemoryRecord + Field.GetMemoryOffset(), Field.GetMemoryDataSize(),
                 Scratch);
}

void ReadStringItem(TZYRDataItems& Items, int32_t SessionID, TZYRRecordID Ref, uint8_t Algorithm, uint8_t* Place,
                    int64_t PlaceSize, std::vector<uint8_t>* Scratch) {
  std::vector<uint8_t> local;
  std::span<const uint8_t> stored;
  // The bytes may be a view that lasts only until the next read through Items, so they are used up
  // before returning.
  const TZYRDataItemHeader header = Items.ViewBlobItem(SessionID, Ref, Scratch ? *Scratch : local, stored);
  auto refuse = [&](int64_t Size) {
    return TZYRDataItems::BadDataSize(Size, int64_t(stored.size()), Items.GetTableName(), Ref.PageNo);
  };
  // This bound also keeps the copy and the zero fill below inside the place.
  if (header.UncompressedSize < 0 || header.UncompressedSize > PlaceSize) throw refuse(header.UncompressedSize);
  std::vector<uint8_t> expanded;
  std::span<const uint8_t> bytes = stored;
  if (Algorithm != 0) {
    int64_t out = header.UncompressedSize;
    if (!DecompressBuffer(Algorithm, stored.data(), int64_t(stored.size()), out, expanded))
      throw EZYRException::CreateFmt(10087, "Decompress buffer failed. CompAlg = %d, InSize = %d, OutSize = %d",
                                     Algorithm, int64_t(stored.size()), header.UncompressedSize);
    bytes = expanded;
  }
  if (int64_t(bytes.size()) != header.UncompressedSize) throw refuse(int64_t(bytes.size()));
  if (!bytes.empty()) std::memcpy(Place, bytes.data(), bytes.size());
  // Clears what an earlier value left: 6 bytes read into a 10-byte place zero the last 4.
  std::memset(Place + bytes.size(), 0, size_t(PlaceSize - int64_t(bytes.size())));
}

}  // namespace kv::engine
