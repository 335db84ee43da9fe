#include "engine/base/streams/ZYRMemoryStream.h"

#include <algorithm>
#include <cstring>

#include "engine/base/runtime/ZYRMemoryManager.h"

namespace kv::engine {

namespace {

constexpr int64_t MinCapacity = 256;

}  // namespace

TZYRMemoryStream::TZYRMemoryStream(void* Memory, int64_t Size) {
  if (Memory == nullptr) return;
  FMemory = static_cast<uint8_t*>(Memory);
  FCapacity = EngineMemoryManager().GetMemSize(Memory);
  // A size beyond the block would let reads run past it.
  FSize = Size < 0 ? FCapacity : std::min(Size, FCapacity);
}

TZYRMemoryStream::~TZYRMemoryStream() {
  if (FMemory == nullptr) return;
  try {
    EngineMemoryManager().FreeAndNillMem(FMemory);
  } catch (...) {
    // released all the same; a destructor cannot report the overrun
  }
}

void TZYRMemoryStream::Reserve(int64_t Needed) {
  if (Needed <= FCapacity) return;
  // Growing by half again keeps many small writes linear in total.
  int64_t capacity = std::max({Needed, MinCapacity, FCapacity + FCapacity / 2});
  capacity = std::min(capacity, TZYRMemoryManager::MaxBlockSize);  // Needed is never above it
  if (FMemory == nullptr)
    FMemory = static_cast<uint8_t*>(EngineMemoryManager().GetMem(capacity));
  else
    EngineMemoryManager().ReallocMem(FMemory, capacity);
  FCapacity = capacity;
}

int64_t TZYRMemoryStream::Read(void* Buffer, int64_t Count) {
  if (Count < 1 || FPosition < 0 || FPosition >= FSize) return 0;
  int64_t n = std::min(Count, FSize - FPosition);
  std::memcpy(Buffer, FMemory + FPosition, static_cast<size_t>(n));
  FPosition += n;
  return n;
}

int64_t TZYRMemoryStream::Write(const void* Buffer, int64_t Count) {
  if (Count < 1 || FPosition < 0 || Count > TZYRMemoryManager::MaxBlockSize - FPosition) return 0;
  int64_t end = FPosition + Count;
  if (end > FSize) {
    Reserve(end);
    if (FPosition > FSize) std::memset(FMemory + FSize, 0, static_cast<size_t>(FPosition - FSize));
    FSize = end;
  }
  std::memcpy(FMemory + FPosition, Buffer, static_cast<size_t>(Count));
  FPosition = end;
  return Count;
}

int64_t TZYRMemoryStream::Seek(int64_t Offset, int Origin) {
  if (Origin < os::soBeginning || Origin > os::soEnd) return FPosition;
  int64_t base = Origin == os::soBeginning ? 0 : Origin == os::soCurrent ? FPosition : FSize;
  int64_t position;
  if (!__builtin_add_overflow(base, Offset, &position)) FPosition = position;
  return FPosition;
}

void TZYRMemoryStream::SetSize(int64_t NewSize) {
  if (NewSize <= 0) {
    if (FMemory != nullptr) {
      FCapacity = 0;
      EngineMemoryManager().FreeAndNillMem(FMemory);
    }
    FSize = 0;
  } else if (NewSize > FSize) {
    if (NewSize > FCapacity) {
      // An explicit size is taken exactly: the caller knows what it needs.
      if (FMemory == nullptr)
        FMemory = static_cast<uint8_t*>(EngineMemoryManager().GetMem(NewSize));
      else
        EngineMemoryManager().ReallocMem(FMemory, NewSize);
      FCapacity = NewSize;
    }
    std::memset(FMemory + FSize, 0, static_cast<size_t>(NewSize - FSize));
    FSize = NewSize;
  } else {
    FSize = NewSize;
    // Give back most of a block that is now far too large.
    if (FCapacity > MinCapacity && NewSize < FCapacity / 4) {
      EngineMemoryManager().ReallocMem(FMemory, NewSize);
      FCapacity = NewSize;
    }
  }
  if (FPosition > FSize) FPosition = FSize;
}

}  // namespace kv::engine
