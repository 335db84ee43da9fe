/*
 * Answers rank and select questions over a bitmap the caller owns and passes in with each call.
 * Rank and Select build the tree on first need, use it to skip whole blocks, then count the bits
 * of one block directly. Flipped keeps a built tree in step with single changes, so it must be
 * called once per real change.
 */
#include "engine/storage/memory/ZYRSlotRanks.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace kv::engine {

namespace {

constexpr size_t kBlockBytes = size_t(1) << (TZYRSlotRanks::kBlockShift - 3);

// Clear bits of N bytes; bit order does not matter to a count.
int32_t ClearBits(const uint8_t* Bytes, size_t N) {
  int32_t n = 0;
  size_t i = 0;
  for (; i + 8 <= N; i += 8) {
    uint64_t word;
    std::memcpy(&word, Bytes + i, 8);
    n += std::popcount(~word);
  }
  for (; i < N; ++i) n += std::popcount(uint8_t(~Bytes[i]));
  return n;
}

}  // namespace

void TZYRSlotRanks::Build(const std::vector<uint8_t>& Bitmap) {
  const size_t blocks = (Bitmap.size() + kBlockBytes - 1) / kBlockBytes;
  FTree.assign(blocks + 1, 0);
  for (size_t b = 0; b < blocks; ++b) {
    const size_t from = b * kBlockBytes;
    // Added, not assigned: lower-numbered children have already put their sums here, as node 1
    // does for node 2.
    FTree[b + 1] += ClearBits(Bitmap.data() + from, std::min(kBlockBytes, Bitmap.size() - from));
    // Each node passes its sum on to its parent: the tree in one pass.
    const size_t parent = (b + 1) + ((b + 1) & (~(b + 1) + 1));
    if (parent <= blocks) FTree[parent] += FTree[b + 1];
  }
  FValid = true;
}

void TZYRSlotRanks::Flipped(int32_t Slot, bool Deleted) {
  if (!FValid) return;
  size_t i = (size_t(Slot) >> kBlockShift) + 1;
  if (i >= FTree.size()) return Invalidate();  // a bitmap grown behind our back
  const int32_t delta = Deleted ? -1 : 1;
  for (; i < FTree.size(); i += i & (~i + 1)) FTree[i] += delta;
}

// Slot must lie within Bitmap. It is counted too, so a live slot's 0-based rank is the result
// minus one. Slot 1030 sums blocks 0 and 1, then bits 0 to 6 of byte 128.
int64_t TZYRSlotRanks::Rank(const std::vector<uint8_t>& Bitmap, int32_t Slot) {
  if (Slot < 0) return 0;
  if (!FValid) Build(Bitmap);
  const size_t block = size_t(Slot) >> kBlockShift;
  int64_t rank = 0;
  for (size_t i = block; i > 0; i -= i & (~i + 1)) rank += FTree[i];
  const size_t byte = size_t(Slot) >> 3;
  rank += ClearBits(Bitmap.data() + block * kBlockBytes, byte - block * kBlockBytes);
  const uint8_t upTo = uint8_t(0xFFu >> (7 - (Slot & 7)));  // bits 0 .. Slot & 7
  return rank + std::popcount(uint8_t(~Bitmap[byte] & upTo));
}

int32_t TZYRSlotRanks::Select(const std::vector<uint8_t>& Bitmap, int64_t Rank) {
  if (Rank < 0) return -1;
  if (!FValid) Build(Bitmap);
  const size_t blocks = FTree.size() - 1;
  // Down the tree: the last block whose clear bits before it are <= Rank.
  size_t pos = 0;
  for (size_t step = std::bit_floor(blocks); step > 0; step >>= 1) {
    // Equality moves on because Rank is 0-based: with 3 clear bits passed, rank 3 is the next one.
    if (pos + step <= blocks && FTree[pos + step] <= Rank) {
      pos += step;
      Rank -= FTree[pos];
    }
  }
  if (pos >= blocks) return -1;
  const size_t end = std::min(Bitmap.size(), (pos + 1) * kBlockBytes);
  for (size_t byte = pos * kBlockBytes; byte < end; ++byte) {
    const uint8_t clear = uint8_t(~Bitmap[byte]);
    const int live = std::popcount(clear);
    if (Rank >= live) {
      Rank -= live;
      continue;
    }
    // Rank drops at clear bits only: with clear = 0b1010 and Rank 1, bit 1 lowers it to 0 and bit
    // 3 is returned.
    for (int bit = 0; bit < 8; ++bit)
      if (((clear >> bit) & 1) && Rank-- == 0) return int32_t(byte * 8 + size_t(bit));
  }
  return -1;
}

}  // namespace kv::engine
