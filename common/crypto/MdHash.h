// Compression functions of the MD4-style digests (MD4, MD5, RIPEMD-128/160/
// 256/320, SHA-0, SHA-1) and the block buffering and length padding they
// share. Each compression takes the chaining words and one 64-byte block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kv::crypto {

void Md4Compress(uint32_t* state, const uint8_t* block);        // 4 words
void Md5Compress(uint32_t* state, const uint8_t* block);        // 4 words
void RipeMd128Compress(uint32_t* state, const uint8_t* block);  // 4 words
void RipeMd160Compress(uint32_t* state, const uint8_t* block);  // 5 words
void RipeMd256Compress(uint32_t* state, const uint8_t* block);  // 8 words
void RipeMd320Compress(uint32_t* state, const uint8_t* block);  // 10 words
// SHA-0 (rotate false) and SHA-1 (rotate true); message words big-endian.
void ShaCompress(uint32_t* state, const uint8_t* block, bool rotate);  // 5 words

// Initial chaining values: the common ten-word start and RIPEMD-256's eight.
extern const uint32_t kMdInitState[10];
extern const uint32_t kRipeMd256InitState[8];

// Buffers added bytes into 64-byte blocks for a compression callable
// (void(const uint8_t* block)) and appends the padding with a 64-bit length.
class MdBlockBuffer {
 public:
  void Reset() {
    FCount = 0;
    std::memset(FBuffer, 0, sizeof FBuffer);
  }

  template <class Compress>
  void Update(const uint8_t* data, size_t size, Compress&& compress) {
    size_t used = static_cast<size_t>(FCount % 64);
    FCount += size;
    if (used) {
      const size_t take = size < 64 - used ? size : 64 - used;
      std::memcpy(FBuffer + used, data, take);
      data += take;
      size -= take;
      if (used + take < 64) return;
      compress(FBuffer);
    }
    for (; size >= 64; size -= 64, data += 64) compress(data);  // whole blocks straight from the input
    if (size) std::memcpy(FBuffer, data, size);
  }

  // Pads with 0x80, zeros and the bit length (little- or big-endian) and
  // compresses the last block(s); the buffer is left zeroed.
  template <class Compress>
  void Finish(bool bigEndianLength, Compress&& compress) {
    size_t used = static_cast<size_t>(FCount % 64);
    FBuffer[used++] = 0x80;
    if (used > 56) {
      std::memset(FBuffer + used, 0, 64 - used);
      compress(FBuffer);
      used = 0;
    }
    std::memset(FBuffer + used, 0, 56 - used);
    const uint64_t bits = FCount * 8;
    for (int i = 0; i < 8; ++i)
      FBuffer[56 + i] = uint8_t(bigEndianLength ? bits >> (56 - 8 * i) : bits >> (8 * i));
    compress(FBuffer);
    std::memset(FBuffer, 0, sizeof FBuffer);
  }

  uint64_t Count() const { return FCount; }

 private:
  uint64_t FCount = 0;     // bytes added since Reset, 64-bit so long inputs pad right
  uint8_t FBuffer[64] = {};  // the unfinished block
};

}  // namespace kv::crypto
