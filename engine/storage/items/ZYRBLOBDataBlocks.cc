/*
 * Keeps BLOB blocks in a table indexed by handle and recycles both handles and memory. Add builds
 * a block and passes it to Adopt, which checks it and gives it the lowest free slot; Find resolves
 * the handle until Free empties the slot. A freed block goes to the keeper if one is set,
 * otherwise to Recycle, which may hold it as the spare that the next Add tries first.
 */
#include "engine/storage/items/ZYRBLOBDataBlocks.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "common/Endian.h"
#include "engine/base/runtime/ZYRException.h"
#include "engine/storage/definitions/ZYRBLOBData.h"

namespace kv::engine {

uint32_t TZYRBLOBDataBlocks::Add(const TZYRBLOBDataHeader& Header, std::span<const uint8_t> Stored) {
  const int64_t size = blobdata::kHeaderSize + int64_t(Stored.size());
  TZYRMemoryBlock block;
  // With a spare of 1000 bytes, sizes 500 to 1000 reuse it; 499 takes a new block, so a small
  // value does not tie up a large one.
  if (const int64_t spare = FSpare.Size(); spare >= size && size >= spare / 2) {
    block = std::move(FSpare);
    if (spare != size) block.Resize(size);  // shrinks in place: nothing is copied
  } else {
    block = TZYRMemoryBlock(size);
  }
  StoreLE32(block.Data() + blobdata::kOffBlockCount, uint32_t(Header.BlockCount));
  StoreLE64(block.Data() + blobdata::kOffTotalSize, uint64_t(Header.UncompressedSize));
  if (!Stored.empty()) std::memcpy(block.Data() + blobdata::kOffStreamData, Stored.data(), Stored.size());
  return Adopt(std::move(block));
}

uint32_t TZYRBLOBDataBlocks::Adopt(TZYRMemoryBlock Block) {
  // Checked before the table is touched: a bad block raises without using up a handle.
  ReadHeader(Block);
  // Every handle below the hint is in use, so the lowest free one is found
  // without walking the whole table each time.
  size_t i = std::min(FFirstFree, FBlocks.size());
  while (i < FBlocks.size() && FBlocks[i].Data() != nullptr) ++i;
  if (i == FBlocks.size()) {
    // Keeps i + 1 within 32 bits, so no handle wraps round to NoHandle.
    if (FBlocks.size() >= UINT32_MAX - 1) throw EZYRException(10118, "Nil pointer occured");
    FBlocks.emplace_back();
  }
  FBlocks[i] = std::move(Block);
  FFirstFree = i + 1;
  ++FCount;
  return uint32_t(i + 1);
}

// The pointer leads into FBlocks, so it holds only until a block is next added or freed.
const TZYRMemoryBlock* TZYRBLOBDataBlocks::Find(uint32_t Handle) const {
  if (Handle == NoHandle || Handle > FBlocks.size() || FBlocks[Handle - 1].Data() == nullptr) return nullptr;
  return &FBlocks[Handle - 1];
}

void TZYRBLOBDataBlocks::Free(uint32_t Handle) {
  if (!Find(Handle)) return;
  TZYRMemoryBlock& block = FBlocks[Handle - 1];
  bool kept = false;
  if (FKeeper) {
    try {
      // If the vector cannot grow, it raises before the block is moved, so the block is still
      // whole for Recycle.
      FKeeper->emplace_back(Handle, std::move(block));
      kept = true;
    } catch (...) {
      // No room to keep it: freed, and a failing change cannot bring it back.
    }
  }
  if (!kept) Recycle(std::move(block));
  // An explicitly empty block marks the slot as free, whichever way its content left.
  block = TZYRMemoryBlock();
  // Freeing handle 2 of 3 sets the hint to at most 1, and the search in Adopt starts there.
  FFirstFree = std::min(FFirstFree, size_t(Handle - 1));
  --FCount;
  while (!FBlocks.empty() && FBlocks.back().Data() == nullptr) FBlocks.pop_back();
}

void TZYRBLOBDataBlocks::Recycle(TZYRMemoryBlock Block) noexcept {
  // A block over the limit is released on return, and the present spare stays.
  if (Block.Size() <= kSpareLimit) FSpare = std::move(Block);  // the spare before it goes
}

TZYRBLOBDataHeader TZYRBLOBDataBlocks::ReadHeader(const TZYRMemoryBlock& Block) {
  if (Block.Data() == nullptr || Block.Size() < blobdata::kHeaderSize)
    throw EZYRException(10118, "Nil pointer occured");
  const TZYRBLOBDataHeader h{LoadLE32s(Block.Data() + blobdata::kOffBlockCount),
                             int64_t(LoadLE64(Block.Data() + blobdata::kOffTotalSize))};
  if (h.BlockCount < 0 || h.UncompressedSize < 0) throw EZYRException(10118, "Nil pointer occured");
  return h;
}

std::span<const uint8_t> TZYRBLOBDataBlocks::StoredBytes(const TZYRMemoryBlock& Block) {
  // Guarantees that the subtraction below is not negative; a block of just the header gives an
  // empty span. The span borrows the block's memory.
  ReadHeader(Block);
  return {Block.Data() + blobdata::kOffStreamData, size_t(Block.Size() - blobdata::kHeaderSize)};
}

uint32_t TZYRBLOBDataBlocks::GetHandle(const uint8_t* Record, const TZYRFieldDef& Field) {
  return LoadLE32(Record + Field.GetMemoryOffset());
}

// Changes the slot only: a block named by the old handle stays in the table until Free is called
// for it.
void TZYRBLOBDataBlocks::SetHandle(uint8_t* Record, const TZYRFieldDef& Field, uint32_t Handle) {
  StoreLE32(Record + Field.GetMemoryOffset(), Handle);
}

}  // namespace kv::engine
