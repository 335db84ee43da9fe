// TKBXCoders: the coder state a run of block compressions reuses (zlib
// streams per level, the inflater, the PPM model memory, bzip2's sorting
// arrays), made on first use.
// The coded bytes never depend on it: every block starts from a reset coder,
// as a fresh one would. One set serves one thread at a time.
#pragma once

#include <memory>

namespace kv {
class PpmdCoder;
}

typedef struct z_stream_s z_stream;

namespace kv::archive {

class TKBXCoders {
 public:
  TKBXCoders();
  ~TKBXCoders();
  TKBXCoders(const TKBXCoders&) = delete;
  TKBXCoders& operator=(const TKBXCoders&) = delete;

  kv::PpmdCoder& Ppm();
  // A deflate stream of Level (1..9), reset; null when zlib has no memory for it.
  z_stream* Deflater(int Level);
  // An inflate stream, reset; null when zlib has no memory for it.
  z_stream* Inflater();
  // bzip2's allocation functions (bzalloc, bzfree, opaque) over a few blocks
  // kept between calls: each block otherwise maps, faults in and unmaps megabytes.
  static void* BzAlloc(void* Opaque, int Items, int Size);
  static void BzFree(void* Opaque, void* Block);

 private:
  struct Impl;
  std::unique_ptr<Impl> F;
};

}  // namespace kv::archive
