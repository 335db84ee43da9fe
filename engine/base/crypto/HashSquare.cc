/*
 * Hashes a byte stream 16 bytes at a time, enciphering each full block under the current chaining
 * value and keeping the ciphertext as the next one. Calls run Start, Update, Finish; the digest is
 * the state itself, complete only after Finish has added the padding.
 */
#include "engine/base/crypto/HashSquare.h"

#include <cstring>

#include "common/Endian.h"
#include "common/crypto/Bytes.h"
#include "common/crypto/Square.h"

namespace kv::engine {

const THashClass THash_Square::ClassInfo = MakeHashClass<THash_Square>("THash_Square", "Square", "Hash", 16);

THash_Square::~THash_Square() {
  crypto::SecureWipe(FState, sizeof FState);
  crypto::SecureWipe(FBuffer, sizeof FBuffer);
}

void THash_Square::Start() {
  std::memset(FBuffer, 0, sizeof FBuffer);
  static const uint32_t init[4] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476};
  for (int i = 0; i < 4; ++i) StoreLE32(FState + 4 * i, init[i]);
  FCount = 0;
  THash::Start();
}

void THash_Square::Compress(const uint8_t* Block) {
  crypto::SquareSchedule schedule;
  // The round keys are expanded before the state is overwritten, so FState can be both key and
  // output.
  crypto::SquareSetKey(FState, schedule);
  crypto::SquareEncryptBlock(schedule, Block, FState);
  crypto::SecureWipe(&schedule, sizeof schedule);
}

void THash_Square::Update(const void* Data, int32_t Size) {
  if (Size <= 0) return;
  const auto* p = static_cast<const uint8_t*>(Data);
  for (int32_t i = 0; i < Size; ++i) {
    FBuffer[FCount++ % 16] = p[i];
    if (FCount % 16 == 0) Compress(FBuffer);
  }
}

void THash_Square::Finish() {
  size_t used = FCount % 16;
  FBuffer[used] = 0x80;
  std::memset(FBuffer + used + 1, 0, 15 - used);
  // The bit length needs bytes 8 to 15. With 7 bytes used the 0x80 marker lands at index 7 and
  // fits; with 8 it would sit in the length field, so that block is compressed first.
  if (used >= 8) {
    Compress(FBuffer);
    std::memset(FBuffer, 0, sizeof FBuffer);
  }
  const uint64_t bits = FCount * 8;  // 64-bit, so long inputs pad right
  StoreLE64(FBuffer + 8, bits);
  Compress(FBuffer);
  std::memset(FBuffer, 0, sizeof FBuffer);
  THash::Finish();
}

}  // namespace kv::engine
