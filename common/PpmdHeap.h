// A zero-filled block for the PPMd model that costs nothing until touched:
// anonymous pages are mapped on demand, so a 100 MiB model that codes a small
// buffer only commits the pages it uses, and no run ever sees another's bytes.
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

  bool Allocate(size_t bytes);  // false when the address space cannot be had
  void Release();
  uint8_t* Data() const { return FData; }

 private:
  uint8_t* FData = nullptr;  // the mapping, or null
  size_t FSize = 0;          // bytes mapped
};

}  // namespace kv
