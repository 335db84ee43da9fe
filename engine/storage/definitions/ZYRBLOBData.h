// BLOB values in a memory record buffer. A BLOB field's memory slot (8 bytes)
// begins with the 32-bit handle of a BLOB data block, or 0 for none, and holds
// a 16-bit mark right behind the bytes the field takes on disk (memory offset
// + disk data size): 0x0F0F when the record buffer owns a block that the
// storage has not taken over yet (new or changed data), 0xF0F0 otherwise.
//
// A BLOB data block (an engine memory block, its allocated size being the
// block's length) holds the compressed BLOB stream of the value behind a
// small header.
#pragma once

#include <cstdint>

#include "engine/storage/definitions/ZYRFieldDef.h"

namespace kv::engine {

namespace blobdata {
constexpr int kOffBlockCount = 0;  // i32: number of compressed blocks
constexpr int kOffTotalSize = 4;   // i64: total uncompressed size
constexpr int kOffStreamData = 12;  // block headers and blocks of the compressed BLOB stream
constexpr int kHeaderSize = 12;
}  // namespace blobdata

constexpr uint16_t BLOBDataAssignedMark = 0x0F0F;
constexpr uint16_t BLOBDataNotAssignedMark = 0xF0F0;

// Whether the BLOB field's mark in the memory record Buffer says assigned.
bool IsBLOBDataAssigned(const uint8_t* Buffer, const TZYRFieldDef& FieldDef);
// Writes the assigned (0x0F0F) or not-assigned (0xF0F0) mark.
void SetBLOBDataMark(bool Assigned, uint8_t* Buffer, const TZYRFieldDef& FieldDef);

}  // namespace kv::engine
