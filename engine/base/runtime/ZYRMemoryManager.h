// TZYRMemoryManager: the one allocator of the engine's own buffers. Every
// block carries a header with its size, its source and a guard, and a
// trailer behind the data, so that a foreign pointer is refused and a write
// past the end is noticed when the block is freed. The manager keeps the
// live and peak totals and an optional limit.
#pragma once

#include <cstdint>
#include <utility>

#include "platform/os/CriticalSection.h"

namespace kv::engine {

class TZYRMemoryManager {
 public:
  // Where a block's bytes came from; a block is always released the same way.
  enum class TSource : uint8_t { Heap = 0, Virtual = 1, Global = 2 };

  TZYRMemoryManager() = default;
  TZYRMemoryManager(const TZYRMemoryManager&) = delete;
  TZYRMemoryManager& operator=(const TZYRMemoryManager&) = delete;

  // Size uninitialised bytes, aligned for any type.
  void* GetMem(int64_t Size);
  // Size bytes set to 0.
  void* AllocMem(int64_t Size);

  // Checks and releases the block and sets P to nil. A damaged trailer is
  // reported after the block is released.
  void FreeAndNillMem(void*& P);
  template <class T>
  void FreeAndNillMem(T*& P) {
    void* v = const_cast<void*>(static_cast<const void*>(P));
    try {
      FreeAndNillMem(v);
    } catch (...) {
      P = static_cast<T*>(v);
      throw;
    }
    P = nullptr;
  }

  // Moves the data into a new block of NewSize bytes; with ZeroGrowth the
  // added bytes are 0.
  void ReallocMem(void*& P, int64_t NewSize, bool ZeroGrowth = false);
  template <class T>
  void ReallocMem(T*& P, int64_t NewSize, bool ZeroGrowth = false) {
    void* v = const_cast<void*>(static_cast<const void*>(P));
    try {
      ReallocMem(v, NewSize, ZeroGrowth);
    } catch (...) {
      P = static_cast<T*>(v);
      throw;
    }
    P = static_cast<T*>(v);
  }
  template <class T>
  void ReallocAndZeroMem(T*& P, int64_t NewSize) {
    ReallocMem(P, NewSize, true);
  }

  // The requested size of the block; 0 for nil.
  int64_t GetMemSize(const void* P) const;

  // Available physical memory, or the limit when one is set and smaller.
  int64_t GetFreeMemorySize() const;

  // Copies Count bytes between areas that may overlap.
  static void MoveOverlapped(const void* Source, void* Dest, int64_t Count);

  // 0 means no limit.
  int64_t MemoryLimit() const;
  void SetMemoryLimit(int64_t Limit);
  int64_t AllocatedSize() const;
  int64_t PeakAllocatedSize() const;

  // The largest block the 32-bit size field of a block header can describe.
  static constexpr int64_t MaxBlockSize = 2147483647 - 20;

 private:
  void Reserve(int64_t Size);
  void Unreserve(int64_t Size);

  mutable os::CriticalSection FLock;  // guards the three totals below
  int64_t FMemoryLimit = 0;           // 0: no limit
  int64_t FAllocatedSize = 0;         // requested bytes of all live blocks
  int64_t FPeakAllocatedSize = 0;     // highest FAllocatedSize reached
};

// The process-wide instance, created on first use before any engine buffer.
TZYRMemoryManager& EngineMemoryManager();

// Owns one block of the engine memory manager and frees it on every path.
// Free() reports a damaged block; the destructor cannot, and only releases.
class TZYRMemoryBlock {
 public:
  TZYRMemoryBlock() = default;
  explicit TZYRMemoryBlock(int64_t Size, bool Zeroed = false)
      : FData(Zeroed ? EngineMemoryManager().AllocMem(Size) : EngineMemoryManager().GetMem(Size)) {}
  TZYRMemoryBlock(TZYRMemoryBlock&& o) noexcept : FData(std::exchange(o.FData, nullptr)) {}
  TZYRMemoryBlock& operator=(TZYRMemoryBlock&& o) noexcept {
    if (this != &o) {
      Release();
      FData = std::exchange(o.FData, nullptr);
    }
    return *this;
  }
  ~TZYRMemoryBlock() { Release(); }

  uint8_t* Data() const { return static_cast<uint8_t*>(FData); }
  int64_t Size() const { return EngineMemoryManager().GetMemSize(FData); }
  void Resize(int64_t NewSize, bool ZeroGrowth = false) {
    if (FData == nullptr)
      FData = ZeroGrowth ? EngineMemoryManager().AllocMem(NewSize) : EngineMemoryManager().GetMem(NewSize);
    else
      EngineMemoryManager().ReallocMem(FData, NewSize, ZeroGrowth);
  }
  // Frees the block now, raising 30137 when it was overrun.
  void Free() {
    if (FData != nullptr) EngineMemoryManager().FreeAndNillMem(FData);
  }
  // Hands the block to the caller, who frees it.
  void* Detach() { return std::exchange(FData, nullptr); }

 private:
  void Release() noexcept {
    try {
      Free();
    } catch (...) {
      FData = nullptr;  // the block is released even when its trailer was damaged
    }
  }

  void* FData = nullptr;  // data address of the owned block, or nil
};

}  // namespace kv::engine
