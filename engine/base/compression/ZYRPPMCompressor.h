// The engine's PPM compressor: the shared PPMd variant G coder with the
// engine's parameter tables, indexed by compression mode 1-9.
#pragma once

#include <cstdint>
#include <vector>

namespace kv::engine {

// Index 0 is unused: mode 0 is no PPM mode.
inline constexpr uint8_t PPMOrders[10] = {0, 2, 3, 4, 5, 7, 8, 10, 13, 16};
inline constexpr uint8_t PPMMemorySizes[10] = {0, 2, 3, 7, 16, 30, 30, 45, 100, 100};  // MiB

// Appends the parameter word and the coded bytes to outBuf; returns their
// count, or 0 when the parameters are invalid or the model memory cannot be had.
int64_t PPMCompress(const uint8_t* inBuf, int64_t inSize, std::vector<uint8_t>& outBuf,
                    int memoryMiB, int maxOrder);

// Decodes into outBuf, which holds outCapacity bytes; returns the bytes
// decoded, or 0 for another variant, a damaged stream or more than outCapacity
// bytes. Order and memory come from the stream's parameter word.
int64_t PPMDecompress(const uint8_t* inBuf, int64_t inSize, uint8_t* outBuf, int64_t outCapacity);
// The same into outBuf (replaced), which grows only as bytes are decoded.
int64_t PPMDecompress(const uint8_t* inBuf, int64_t inSize, std::vector<uint8_t>& outBuf, int64_t maxSize);

}  // namespace kv::engine
