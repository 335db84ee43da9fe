// A PPMd coder that keeps its model memory between buffers. Coding many small
// buffers with fresh models spends most of its time mapping, faulting in and
// unmapping the model; one coder per run of work maps it once. The bytes coded
// are the same as with a fresh model: every buffer starts from the initial
// model state, and the model writes each unit before it reads it.
// One coder serves one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "common/Ppmd.h"
#include "common/PpmdModel.h"

namespace kv {

class PpmdCoder {
 public:
  // As PpmdCompress and PpmdDecompress in common/Ppmd.h.
  bool Compress(const uint8_t* in, size_t inSize, const PpmdParameters& params,
                std::vector<uint8_t>& out, size_t limit = SIZE_MAX);
  std::optional<size_t> Decompress(const uint8_t* in, size_t inSize, uint8_t* out,
                                   size_t outCapacity);
  bool Decompress(const uint8_t* in, size_t inSize, std::vector<uint8_t>& out, size_t maxSize);

 private:
  PpmdModel FModel;  // its heaps stay mapped while the size stays the same
};

}  // namespace kv
