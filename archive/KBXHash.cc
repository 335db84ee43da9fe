/*
 * Computes a 32-byte digest from data fed in pieces: Start, then Update as often as needed, then
 * Finish, after which the digest can be read. Incomplete blocks wait in the buffer between calls.
 */
#include "common/Endian.h"
#include "archive/KBXHash.h"

#include <cstring>

#include "common/crypto/Bytes.h"

namespace kv::archive {

THash_RipeMD256::~THash_RipeMD256() {
  kv::crypto::SecureWipe(FState, sizeof FState);
  kv::crypto::SecureWipe(FDigest.data(), FDigest.size());
  FBuffer.Reset();
}

void THash_RipeMD256::Start() {
  std::memcpy(FState, kv::crypto::kRipeMd256InitState, sizeof FState);
  FBuffer.Reset();
}

void THash_RipeMD256::Update(const void* Data, size_t Count) {
  FBuffer.Update(static_cast<const uint8_t*>(Data), Count,
                 [this](const uint8_t* block) { kv::crypto::RipeMd256Compress(FState, block); });
}

void THash_RipeMD256::Finish() {
  FBuffer.Finish(false, [this](const uint8_t* block) { kv::crypto::RipeMd256Compress(FState, block); });
  // Words go out low byte first; word 7 fills bytes 28 to 31.
  for (int i = 0; i < 8; ++i) kv::StoreLE32(FDigest.data() + 4 * i, FState[i]);
}

}  // namespace kv::archive
