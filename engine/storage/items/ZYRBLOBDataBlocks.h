// TZYRBLOBDataBlocks: the BLOB data blocks that a table's record buffers
// own, reached from a BLOB field's memory slot by a 32-bit handle (the slot
// keeps its stored size; handle 0 means no block). A block holds a BLOB value
// written in memory and not yet stored: the compressed BLOB stream's block
// count (i32) and uncompressed size (i64), then the stream's bytes; its
// stored size is the block's length minus that 12-byte header.
//
// Handles of freed blocks are given out again, lowest first. The last block
// freed (up to kSpareLimit bytes) is kept for the next value of at most its
// size and at least half of it: a row per large BLOB would otherwise take
// fresh memory from the system for every value. Used under the table data's
// lock; the table has no lock of its own.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "engine/base/runtime/ZYRMemoryManager.h"
#include "engine/storage/definitions/ZYRFieldDef.h"

namespace kv::engine {

struct TZYRBLOBDataHeader {
  int32_t BlockCount = 0;
  int64_t UncompressedSize = 0;
};

class TZYRBLOBDataBlocks {
 public:
  static constexpr uint32_t NoHandle = 0;

  // A new block of the header and the stored bytes, in the table; its handle.
  uint32_t Add(const TZYRBLOBDataHeader& Header, std::span<const uint8_t> Stored);
  // Takes over Block (at least the header long); its handle.
  uint32_t Adopt(TZYRMemoryBlock Block);
  // The block of the handle, nil for 0 or a handle not in use.
  const TZYRMemoryBlock* Find(uint32_t Handle) const;
  // Frees the block; nothing for 0 or a handle not in use. While a keeper
  // is set, the block goes to it instead, with its handle.
  void Free(uint32_t Handle);

  // Blocks freed while a change runs, kept so that a change that fails can
  // put them back without copying every BLOB value up front.
  using TKeptBlocks = std::vector<std::pair<uint32_t, TZYRMemoryBlock>>;
  // Sets the keeper (nil: none); answers the one it replaces.
  TKeptBlocks* SetKeeper(TKeptBlocks* Keeper) noexcept {
    TKeptBlocks* previous = FKeeper;
    FKeeper = Keeper;
    return previous;
  }
  // A kept block that is not wanted back: freed as Free frees one.
  void Recycle(TZYRMemoryBlock Block) noexcept;
  // Blocks in use.
  size_t GetCount() const { return FCount; }

  // A block's header and stored bytes; 10118 "Nil pointer occured" for a
  // block shorter than its header or with a negative count or size.
  static TZYRBLOBDataHeader ReadHeader(const TZYRMemoryBlock& Block);
  static std::span<const uint8_t> StoredBytes(const TZYRMemoryBlock& Block);

  // The handle in a BLOB field's memory slot of Record.
  static uint32_t GetHandle(const uint8_t* Record, const TZYRFieldDef& Field);
  static void SetHandle(uint8_t* Record, const TZYRFieldDef& Field, uint32_t Handle);

 private:
  static constexpr int64_t kSpareLimit = int64_t{64} << 20;
  std::vector<TZYRMemoryBlock> FBlocks;  // handle h at h - 1; an empty block marks a free handle
  TZYRMemoryBlock FSpare;                // the last block freed, or none
  size_t FCount = 0;                     // blocks in use
  size_t FFirstFree = 0;                 // no free handle lies below this index
  TKeptBlocks* FKeeper = nullptr;        // takes freed blocks while set
};

}  // namespace kv::engine
