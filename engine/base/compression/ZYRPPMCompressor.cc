/*
 * Adapts the shared PPMd coder to signed sizes and a byte-count result, where 0 stands for
 * failure; a decode that yields no bytes also returns 0.
 */
#include "engine/base/compression/ZYRPPMCompressor.h"

#include "common/Ppmd.h"

namespace kv::engine {

int64_t PPMCompress(const uint8_t* inBuf, int64_t inSize, std::vector<uint8_t>& outBuf,
                    int memoryMiB, int maxOrder) {
  // A negative size must stop here, as the cast to size_t would make it a huge length.
  if (inSize < 0) return 0;
  // outBuf may already hold data, so the count is its growth, and a failure cuts back to this size
  // instead of clearing.
  const size_t before = outBuf.size();
  if (!PpmdCompress(inBuf, static_cast<size_t>(inSize), {maxOrder, memoryMiB}, outBuf)) {
    outBuf.resize(before);
    return 0;
  }
  return static_cast<int64_t>(outBuf.size() - before);
}

int64_t PPMDecompress(const uint8_t* inBuf, int64_t inSize, uint8_t* outBuf, int64_t outCapacity) {
  if (inSize < 0 || outCapacity < 0) return 0;
  const auto n = PpmdDecompress(inBuf, static_cast<size_t>(inSize), outBuf, static_cast<size_t>(outCapacity));
  return n ? static_cast<int64_t>(*n) : 0;
}

int64_t PPMDecompress(const uint8_t* inBuf, int64_t inSize, std::vector<uint8_t>& outBuf, int64_t maxSize) {
  if (inSize < 0 || maxSize < 0) return 0;
  if (!PpmdDecompress(inBuf, static_cast<size_t>(inSize), outBuf, static_cast<size_t>(maxSize))) {
    outBuf.clear();
    return 0;
  }
  return static_cast<int64_t>(outBuf.size());
}

}  // namespace kv::engine
