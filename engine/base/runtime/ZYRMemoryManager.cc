#include "engine/base/runtime/ZYRMemoryManager.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <string>

#include "engine/base/runtime/ZYRException.h"
#include "platform/os/FreeMemory.h"

namespace kv::engine {

namespace {

// Block layout. The header is 16 bytes so that the data keeps the alignment
// of the source (16 on the heap, a page with mmap): size (int32) at 0, source
// at 4, guard at 12, right in front of the data; the trailer follows the data.
constexpr size_t HeaderSize = 16;
constexpr size_t TrailerSize = 4;
constexpr size_t SizeOffset = 0;
constexpr size_t SourceOffset = 4;
constexpr size_t GuardOffset = HeaderSize - 4;
constexpr uint32_t BlockGuard = 0x5A59524Du;    // never seen outside the process
constexpr uint32_t BlockTrailer = 0xE7C3A119u;  // differs from BlockGuard
static_assert(HeaderSize % alignof(std::max_align_t) == 0);

// Gross sizes above this come from virtual memory, the rest from the heap.
constexpr size_t VirtualThreshold = 1048576;

uint8_t* Base(const void* p) { return static_cast<uint8_t*>(const_cast<void*>(p)) - HeaderSize; }

uint32_t Load32(const uint8_t* at) {
  uint32_t v;
  std::memcpy(&v, at, 4);
  return v;
}

void Store32(uint8_t* at, uint32_t v) { std::memcpy(at, &v, 4); }

bool HasGuard(const void* p) { return p != nullptr && Load32(Base(p) + GuardOffset) == BlockGuard; }

int64_t StoredSize(const void* p) { return static_cast<int32_t>(Load32(Base(p) + SizeOffset)); }

// Takes gross bytes from the source; nil when the source cannot supply them.
uint8_t* Take(TZYRMemoryManager::TSource source, size_t gross) {
  switch (source) {
    case TZYRMemoryManager::TSource::Heap:
    case TZYRMemoryManager::TSource::Global:  // the process heap serves as the global heap
      return static_cast<uint8_t*>(std::malloc(gross));
    case TZYRMemoryManager::TSource::Virtual: {
      void* m = mmap(nullptr, gross, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      return m == MAP_FAILED ? nullptr : static_cast<uint8_t*>(m);
    }
  }
  return nullptr;
}

void Give(uint8_t* base, uint8_t source, size_t gross) {
  switch (static_cast<TZYRMemoryManager::TSource>(source)) {
    case TZYRMemoryManager::TSource::Heap:
    case TZYRMemoryManager::TSource::Global:
      std::free(base);
      return;
    case TZYRMemoryManager::TSource::Virtual:
      if (munmap(base, gross) != 0) throw std::runtime_error("munmap failed");
      return;
  }
  throw std::runtime_error("Unknown block source " + std::to_string(source));
}

}  // namespace

void TZYRMemoryManager::Reserve(int64_t Size) {
  std::lock_guard guard(FLock);
  if (FMemoryLimit > 0 && FAllocatedSize + Size > FMemoryLimit)
    throw EZYRException::CreateFmt(30004, "Memory limit exceeded (Limit = %d bytes)", FMemoryLimit);
  FAllocatedSize += Size;
  if (FAllocatedSize > FPeakAllocatedSize) FPeakAllocatedSize = FAllocatedSize;
}

void TZYRMemoryManager::Unreserve(int64_t Size) {
  std::lock_guard guard(FLock);
  FAllocatedSize -= Size;
}

void* TZYRMemoryManager::GetMem(int64_t Size) {
  if (Size == 0) throw EZYRException(30286, "Cannot alocate 0 bytes");
  if (Size < 0 || Size > MaxBlockSize)
    throw EZYRException::CreateFmt(30015, "GetMem error: %s",
                                   "Block size " + std::to_string(Size) + " is out of range");
  // The limit is checked and the bytes counted in one step, so two threads
  // cannot pass the limit together; the count is taken back on failure.
  Reserve(Size);
  size_t gross = static_cast<size_t>(Size) + HeaderSize + TrailerSize;
  TSource source = gross > VirtualThreshold ? TSource::Virtual : TSource::Heap;
  uint8_t* base = Take(source, gross);
  if (base == nullptr) {
    Unreserve(Size);
    throw EZYRException::CreateFmt(30015, "GetMem error: %s",
                                   "Out of memory (" + std::to_string(Size) + " bytes)");
  }
  Store32(base + SizeOffset, static_cast<uint32_t>(Size));
  base[SourceOffset] = static_cast<uint8_t>(source);
  Store32(base + GuardOffset, BlockGuard);
  Store32(base + HeaderSize + Size, BlockTrailer);
  return base + HeaderSize;
}

void* TZYRMemoryManager::AllocMem(int64_t Size) {
  void* p = GetMem(Size);
  std::memset(p, 0, static_cast<size_t>(Size));
  return p;
}

void TZYRMemoryManager::FreeAndNillMem(void*& P) {
  if (!HasGuard(P)) throw EZYRException(30001, "Invalid pointer");
  bool overrun = false;
  try {
    uint8_t* base = Base(P);
    int64_t size = StoredSize(P);
    overrun = Load32(base + HeaderSize + size) != BlockTrailer;
    Unreserve(size);
    Store32(base + GuardOffset, 0);  // a second free of the same address finds no guard
    Give(base, base[SourceOffset], static_cast<size_t>(size) + HeaderSize + TrailerSize);
    P = nullptr;
  } catch (const EZYRException&) {
    throw;
  } catch (const std::exception& e) {
    throw EZYRException::CreateFmt(30138, "FreeAndNillMem error: %s", e.what());
  }
  if (overrun) throw EZYRException(30137, "Memory overrun detected");
}

void TZYRMemoryManager::ReallocMem(void*& P, int64_t NewSize, bool ZeroGrowth) {
  try {
    if (!HasGuard(P)) throw EZYRException(30002, "Invalid pointer");
    uint8_t* base = Base(P);
    int64_t oldSize = StoredSize(P);
    auto source = static_cast<TSource>(base[SourceOffset]);
    size_t newGross = static_cast<size_t>(NewSize) + HeaderSize + TrailerSize;
    TSource wanted = newGross > VirtualThreshold ? TSource::Virtual : TSource::Heap;
    bool sameSource = NewSize > 0 && NewSize <= MaxBlockSize &&
                      (source == wanted || (source == TSource::Global && wanted == TSource::Heap));
    if (!sameSource) {
      // Another source: a new block, the data copied, the old block freed.
      void* fresh = GetMem(NewSize);
      std::memcpy(fresh, P, static_cast<size_t>(std::min(oldSize, NewSize)));
      if (ZeroGrowth && NewSize > oldSize)
        std::memset(static_cast<uint8_t*>(fresh) + oldSize, 0, static_cast<size_t>(NewSize - oldSize));
      void* old = P;
      P = fresh;  // the data lives on in the new block even when freeing the old one fails
      FreeAndNillMem(old);
      return;
    }
    // The same source resizes in place where it can (realloc, mremap), which
    // spares copying and touching fresh pages; the caller sees the same
    // result as from a new block.
    bool overrun = Load32(base + HeaderSize + oldSize) != BlockTrailer;
    Reserve(NewSize);
    size_t oldGross = static_cast<size_t>(oldSize) + HeaderSize + TrailerSize;
    uint8_t* moved = nullptr;
    if (source == TSource::Virtual) {
      void* m = mremap(base, oldGross, newGross, MREMAP_MAYMOVE);
      moved = m == MAP_FAILED ? nullptr : static_cast<uint8_t*>(m);
    } else {
      moved = static_cast<uint8_t*>(std::realloc(base, newGross));
    }
    if (moved == nullptr) {
      Unreserve(NewSize);
      throw EZYRException::CreateFmt(30015, "GetMem error: %s",
                                     "Out of memory (" + std::to_string(NewSize) + " bytes)");
    }
    Unreserve(oldSize);
    Store32(moved + SizeOffset, static_cast<uint32_t>(NewSize));
    Store32(moved + HeaderSize + NewSize, BlockTrailer);
    if (ZeroGrowth && NewSize > oldSize)
      std::memset(moved + HeaderSize + oldSize, 0, static_cast<size_t>(NewSize - oldSize));
    P = moved + HeaderSize;
    if (overrun) throw EZYRException(30137, "Memory overrun detected");
  } catch (const std::exception& e) {
    throw EZYRException::CreateFmt(30014, "ReallocMem error: %s", e.what());
  }
}

int64_t TZYRMemoryManager::GetMemSize(const void* P) const {
  if (P == nullptr) return 0;
  if (!HasGuard(P)) throw EZYRException(30005, "Invalid pointer");
  return StoredSize(P);
}

int64_t TZYRMemoryManager::GetFreeMemorySize() const {
  int64_t free = os::AvailablePhysicalMemory();
  std::lock_guard guard(FLock);
  if (FMemoryLimit > 0) free = std::min(free, FMemoryLimit);
  return free;
}

void TZYRMemoryManager::MoveOverlapped(const void* Source, void* Dest, int64_t Count) {
  if (Count > 0) std::memmove(Dest, Source, static_cast<size_t>(Count));
}

int64_t TZYRMemoryManager::MemoryLimit() const {
  std::lock_guard guard(FLock);
  return FMemoryLimit;
}

void TZYRMemoryManager::SetMemoryLimit(int64_t Limit) {
  std::lock_guard guard(FLock);
  FMemoryLimit = Limit;
}

int64_t TZYRMemoryManager::AllocatedSize() const {
  std::lock_guard guard(FLock);
  return FAllocatedSize;
}

int64_t TZYRMemoryManager::PeakAllocatedSize() const {
  std::lock_guard guard(FLock);
  return FPeakAllocatedSize;
}

TZYRMemoryManager& EngineMemoryManager() {
  static TZYRMemoryManager manager;
  return manager;
}

}  // namespace kv::engine
