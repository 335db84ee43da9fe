// THash_Square: the toolkit's own 128-bit hash whose compression enciphers
// each 16-byte block with the Square cipher keyed by the chaining state.
#pragma once

#include "engine/base/crypto/Hash.h"

namespace kv::engine {

class THash_Square : public THash {
 public:
  static const THashClass ClassInfo;
  using THash::THash;
  ~THash_Square() override;
  const THashClass& Class() const override { return ClassInfo; }

  void Start() override;
  void Update(const void* Data, int32_t Size) override;
  void Finish() override;
  uint8_t* Digest() override { return FState; }

 private:
  void Compress(const uint8_t* Block);

  uint64_t FCount = 0;       // bytes added since Start
  uint8_t FBuffer[16] = {};  // the unfinished block
  uint8_t FState[16] = {};   // chaining value and digest
};

}  // namespace kv::engine
