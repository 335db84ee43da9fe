#include "archive/KBXCoders.h"

#include <zlib.h>

#include <array>

#include "common/PpmdCoder.h"

namespace kv::archive {

struct TKBXCoders::Impl {
  std::unique_ptr<kv::PpmdCoder> Ppm;
  std::array<std::unique_ptr<z_stream>, 10> Deflaters;  // by zlib level
  std::unique_ptr<z_stream> Inflater;
  ~Impl() {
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

}  // namespace kv::archive
