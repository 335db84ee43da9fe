#include "platform/os/LargeArrayAllocator.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

namespace kv::os {

namespace {
constexpr std::size_t kHuge = std::size_t(2) << 20;

// A mapping of Bytes rounded up to whole huge pages, starting on a huge-page
// boundary (the kernel backs only aligned 2 MiB ranges with huge pages).
std::size_t MappedSize(std::size_t Bytes) { return (Bytes + kHuge - 1) / kHuge * kHuge; }
}  // namespace

void* AllocateLarge(std::size_t Bytes) {
  if (Bytes < kHuge) {
    void* p = std::malloc(Bytes == 0 ? 1 : Bytes);
    if (p == nullptr) throw std::bad_alloc();
    return p;
  }
  const std::size_t size = MappedSize(Bytes);
  if (size < Bytes) throw std::bad_alloc();
  // Mapped one huge page larger, then trimmed to an aligned range.
  void* raw = ::mmap(nullptr, size + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = (start + kHuge - 1) & ~(kHuge - 1);
  if (aligned > start) ::munmap(raw, aligned - start);
  const std::uintptr_t end = aligned + size, rawEnd = start + size + kHuge;
  if (rawEnd > end) ::munmap(reinterpret_cast<void*>(end), rawEnd - end);
  ::madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(aligned);
}

void FreeLarge(void* Block, std::size_t Bytes) noexcept {
  if (Block == nullptr) return;
  if (Bytes < kHuge)
    std::free(Block);
  else
    ::munmap(Block, MappedSize(Bytes));
}

}  // namespace kv::os
