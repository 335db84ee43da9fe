// A block for the PPMd model that costs nothing until touched: anonymous
// pages are mapped on demand, so a 100 MiB model that codes a small buffer
// only commits the pages it uses. A model kept for the next buffer keeps its
// block, bytes and all; the model never reads a unit it has not written.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kv {

class PpmdHeap {
 public:
  PpmdHeap() = default;
  PpmdHeap(const PpmdHeap&) = delete;
  PpmdHeap& operator=(const PpmdHeap&) = delete;
  ~PpmdHeap() { Release(); }

  // Keeps the block when it already has this size, else maps a new one.
  // False when the address space cannot be had.
  bool Allocate(size_t bytes);
  void Release();
  uint8_t* Data() const { return FData; }

 private:
  uint8_t* FData = nullptr;  // the mapping, or null
  size_t FSize = 0;          // bytes mapped
};

}  // namespace kv
