/*
 * Hands out reusable zlib, PPM and bzip2 working state, created on first request and released with
 * its owner. Deflater and Inflater reset a kept stream before returning it. BzAlloc and BzFree
 * move bzip2's blocks between Lent, while bzip2 holds them, and Kept, while they wait for a
 * request of the same size.
 */
#include "archive/KBXCoders.h"

#include <zlib.h>

#include <array>
#include <cstdlib>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/PpmdCoder.h"

namespace kv::archive {

struct TKBXCoders::Impl {
  std::unique_ptr<kv::PpmdCoder> Ppm;
  std::array<std::unique_ptr<z_stream>, 10> Deflaters;  // by zlib level
  std::unique_ptr<z_stream> Inflater;
  std::unordered_map<void*, size_t> Lent;        // blocks bzip2 holds, by address
  std::vector<std::pair<size_t, void*>> Kept;    // blocks it gave back, for the next call
  ~Impl() {
    for (auto& [size, block] : Kept) std::free(block);
    for (auto& [block, size] : Lent) std::free(block);
    for (auto& z : Deflaters)
      if (z) deflateEnd(z.get());
    if (Inflater) inflateEnd(Inflater.get());
  }
};

TKBXCoders::TKBXCoders() : F(std::make_unique<Impl>()) {}
TKBXCoders::~TKBXCoders() = default;

kv::PpmdCoder& TKBXCoders::Ppm() {
  if (!F->Ppm) F->Ppm = std::make_unique<kv::PpmdCoder>();
  return *F->Ppm;
}

z_stream* TKBXCoders::Deflater(int Level) {
  if (Level < 1 || Level > 9) return nullptr;
  auto& z = F->Deflaters[size_t(Level)];
  if (z) return deflateReset(z.get()) == Z_OK ? z.get() : nullptr;
  auto fresh = std::make_unique<z_stream>();
  if (deflateInit2(fresh.get(), Level, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return nullptr;
  // Stored only once initialised, so the destructor never ends a half-made stream. The move keeps
  // the heap address, which matters because zlib's state points back to its z_stream.
  z = std::move(fresh);
  return z.get();
}

z_stream* TKBXCoders::Inflater() {
  auto& z = F->Inflater;
  if (z) return inflateReset(z.get()) == Z_OK ? z.get() : nullptr;
  auto fresh = std::make_unique<z_stream>();
  if (inflateInit(fresh.get()) != Z_OK) return nullptr;
  z = std::move(fresh);
  return z.get();
}

void* TKBXCoders::BzAlloc(void* Opaque, int Items, int Size) {
  auto& f = *static_cast<TKBXCoders*>(Opaque)->F;
  if (Items < 0 || Size < 0) return nullptr;
  const size_t bytes = size_t(Items) * size_t(Size);
  void* block = nullptr;
  // Only an equal byte count is reused; a kept block of 900,000 bytes does not serve a request for
  // 800,000.
  for (size_t i = 0; i < f.Kept.size(); ++i)
    if (f.Kept[i].first == bytes) {
      block = f.Kept[i].second;
      f.Kept.erase(f.Kept.begin() + long(i));
      break;
    }
  if (block == nullptr) block = std::malloc(bytes == 0 ? 1 : bytes);
  if (block == nullptr) return nullptr;
  // An exception must not pass through bzip2's C code, so a block that cannot be recorded becomes
  // a plain allocation failure.
  try {
    f.Lent.emplace(block, bytes);
  } catch (...) {
    std::free(block);
    return nullptr;
  }
  return block;
}

void TKBXCoders::BzFree(void* Opaque, void* Block) {
  auto& f = *static_cast<TKBXCoders*>(Opaque)->F;
  auto it = f.Lent.find(Block);
  // Null, or an address not currently lent, is ignored.
  if (it == f.Lent.end()) return;
  const size_t bytes = it->second;
  f.Lent.erase(it);
  // A handful of blocks covers one compression or decompression at any level.
  if (f.Kept.size() >= 8) {
    // The front block has waited longest, so it makes room for the new one.
    std::free(f.Kept.front().second);
    f.Kept.erase(f.Kept.begin());
  }
  try {
    f.Kept.emplace_back(bytes, Block);
  } catch (...) {
    std::free(Block);
  }
}

}  // namespace kv::archive
