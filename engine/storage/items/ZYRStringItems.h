// String fields of a disk row kept as items: the string with its terminator,
// compressed as one buffer when the field names an algorithm. The disk record
// holds the item's 6-byte reference at the field's disk offset; the memory
// record holds the string at the field's memory offset in MemoryDataSize bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/base/runtime/ZYRRecordID.h"
#include "engine/storage/definitions/ZYRFieldDef.h"
#include "engine/storage/items/ZYRDataItems.h"

namespace kv::engine {

// The bytes of the string in the field's memory place, terminator included:
// up to the first zero byte (narrow) or the first zero pair at an even
// offset (wide); never more than the place holds.
int64_t StringItemByteCount(const TZYRFieldDef& Field, const uint8_t* Place);

// Stores the field's string as a new item and puts its reference into the
// disk record.
TZYRRecordID WriteStringField(TZYRDataItems& Items, int32_t SessionID, const TZYRFieldDef& Field,
                              const uint8_t* MemoryRecord, uint8_t* DiskRecord);

// Reads the item the disk record refers to into the field's memory place.
// An item that would not fit the place is damage and raises 10538 before
// anything is written there.
// Scratch, when given, takes the stored bytes when they must be read out of
// the page (not off a copy of it), so that a caller reading row after row
// reuses one buffer.
void ReadStringField(TZYRDataItems& Items, int32_t SessionID, const TZYRFieldDef& Field, const uint8_t* DiskRecord,
                     uint8_t* MemoryRecord, std::vector<uint8_t>* Scratch = nullptr);
// The same for the item Ref of a field stored with compression Algorithm,
// into its memory place Place of PlaceSize bytes.
void ReadStringItem(TZYRDataItems& Items, int32_t SessionID, TZYRRecordID Ref, uint8_t Algorithm, uint8_t* Place,
                    int64_t PlaceSize, std::vector<uint8_t>* Scratch = nullptr);

}  // namespace kv::engine
