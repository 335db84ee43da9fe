/*
 * Turns a file offset into a place in an AES counter keystream and XORs the data with the stream
 * from there. The constructor sets the key schedule and prefix, which Apply only reads. Apply
 * works in chunks, so its stack buffer stays the same size whatever Size is.
 */
#include "engine/base/crypto/ZYRSpillCipher.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "common/Endian.h"
#include "common/crypto/Bytes.h"
#include "platform/os/RandomBytes.h"

namespace kv::engine {

namespace {
// Keystream made per round trip to the AES unit: small enough for the stack
// and the first-level cache, large enough for the multi-lane paths.
constexpr size_t kChunk = 4096;

void XorInto(const uint8_t* Source, const uint8_t* Stream, uint8_t* Dest, size_t Size) {
  size_t i = 0;
  for (; i + 8 <= Size; i += 8) {
    uint64_t a, b;
    // Both words are loaded before the store, so Source and Dest may be the same buffer.
    std::memcpy(&a, Source + i, 8);
    std::memcpy(&b, Stream + i, 8);
    a ^= b;
    std::memcpy(Dest + i, &a, 8);
  }
  for (; i < Size; ++i) Dest[i] = uint8_t(Source[i] ^ Stream[i]);
}
}  // namespace

TZYRSpillCipher::TZYRSpillCipher() {
  uint8_t key[16];
  os::RandomBytes(key, sizeof key);
  os::RandomBytes(&FPrefix, sizeof FPrefix);
  FRounds = crypto::AesExpandKey(key, sizeof key, FSchedule.Enc);
  crypto::SecureWipe(key, sizeof key);
}

TZYRSpillCipher::~TZYRSpillCipher() {
  crypto::SecureWipe(&FSchedule, sizeof FSchedule);
  crypto::SecureWipe(&FPrefix, sizeof FPrefix);
}

void TZYRSpillCipher::Apply(int64_t Offset, const uint8_t* Source, uint8_t* Dest, size_t Size) const {
  if (Offset < 0) throw std::invalid_argument("TZYRSpillCipher: negative offset");
  alignas(64) uint8_t stream[kChunk];
  uint8_t counter[16];
  StoreBE64(counter, FPrefix);
  uint64_t block = uint64_t(Offset) / 16;
  size_t skip = size_t(uint64_t(Offset) % 16);  // bytes of the first block before Offset
  while (Size > 0) {
    // At offset 4100 skip is 4, so n is at most 4092 and the stream still fits its buffer.
    const size_t n = std::min(Size, kChunk - skip);
    const size_t streamBytes = (skip + n + 15) & ~size_t{15};
    StoreBE64(counter + 8, block);
    crypto::AesCtrKeystream(FSchedule.Enc, FRounds, counter, stream, streamBytes);
    XorInto(Source, stream + skip, Dest, n);
    block += streamBytes / 16;
    Source += n;
    Dest += n;
    Size -= n;
    // Another pass follows only a full chunk, which ends on a block boundary.
    skip = 0;
  }
}

}  // namespace kv::engine
