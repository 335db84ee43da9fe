// An allocator for arrays that may grow to many megabytes (the directory of
// an archive of many entries): blocks of 2 MiB and more are anonymous
// mappings the kernel is asked to back with huge pages, so filling them costs
// one page fault per 2 MiB instead of one per 4 KiB; smaller blocks come from
// the heap. The contents are the same either way.
#pragma once

#include <cstddef>
#include <new>

namespace kv::os {

void* AllocateLarge(std::size_t Bytes);
void FreeLarge(void* Block, std::size_t Bytes) noexcept;

template <class T>
struct LargeArrayAllocator {
  using value_type = T;
  LargeArrayAllocator() noexcept = default;
  template <class U>
  LargeArrayAllocator(const LargeArrayAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) {
    if (n > std::size_t(-1) / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(AllocateLarge(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) noexcept { FreeLarge(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const LargeArrayAllocator<U>&) const noexcept { return true; }
};

}  // namespace kv::os
