/*
 * Holds one anonymous mapping and gives it back before mapping a different size, so a failed
 * Allocate leaves no block at all.
 */
#include "common/PpmdHeap.h"

#include <sys/mman.h>

namespace kv {

bool PpmdHeap::Allocate(size_t bytes) {
  if (FData != nullptr && FSize == bytes) return true;
  Release();
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return false;
  FData = static_cast<uint8_t*>(p);
  FSize = bytes;
  return true;
}

void PpmdHeap::Release() {
  if (FData != nullptr) munmap(FData, FSize);
  FData = nullptr;
  FSize = 0;
}

}  // namespace kv
