// THash_RipeMD256: the hash that turns a password string into the archive
// cipher's 32-byte key (RIPEMD-256 as published, over the common core).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/crypto/MdHash.h"

namespace kv::archive {

class THash_RipeMD256 {
 public:
  static constexpr int kDigestSize = 32;

  THash_RipeMD256() { Start(); }
  ~THash_RipeMD256();
  void Start();
  void Update(const void* Data, size_t Count);
  void Finish();
  const uint8_t* DigestBytes() const { return FDigest.data(); }
  static int DigestSize() { return kDigestSize; }

 private:
  uint32_t FState[8];                        // chaining words
  kv::crypto::MdBlockBuffer FBuffer;         // unfinished block and byte count
  std::array<uint8_t, kDigestSize> FDigest{};  // set by Finish
};

}  // namespace kv::archive
