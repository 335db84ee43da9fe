// The MD4-style digests: MD4, MD5, RIPEMD-128/160/256/320, SHA (SHA-0) and
// SHA-1, sharing block buffering and padding with 64-bit message lengths.
// The digest is the first DigestSize bytes of the chaining state in memory.
#pragma once

#include "common/crypto/MdHash.h"
#include "engine/base/crypto/Hash.h"

namespace kv::engine {

class THash_MD4 : public THash {
 public:
  static const THashClass ClassInfo;
  using THash::THash;
  ~THash_MD4() override;
  const THashClass& Class() const override { return ClassInfo; }

  void Start() override;
  void Update(const void* Data, int32_t Size) override;
  void Finish() override;
  uint8_t* Digest() override { return reinterpret_cast<uint8_t*>(FState); }

  // The algorithm's compression function on one 64-byte block.
  virtual void CompressBlock(const uint8_t* Block);

 protected:
  virtual bool BigEndianLength() const { return false; }
  // Sets the initial chaining value (before a linked MAC sees the state).
  virtual void InitState();

  crypto::MdBlockBuffer FBuffer;  // byte count and the unfinished block
  uint32_t FState[10] = {};       // chaining value
};

#define KV_HASH_CLASS(Name, Parent)                                  \
  class Name : public Parent {                                       \
   public:                                                           \
    static const THashClass ClassInfo;                               \
    using Parent::Parent;                                            \
    const THashClass& Class() const override { return ClassInfo; }   \
    void CompressBlock(const uint8_t* Block) override;               \
  }

KV_HASH_CLASS(THash_MD5, THash_MD4);
KV_HASH_CLASS(THash_RipeMD128, THash_MD4);
KV_HASH_CLASS(THash_RipeMD160, THash_MD4);
KV_HASH_CLASS(THash_RipeMD320, THash_MD4);
#undef KV_HASH_CLASS

class THash_RipeMD256 : public THash_MD4 {
 public:
  static const THashClass ClassInfo;
  using THash_MD4::THash_MD4;
  const THashClass& Class() const override { return ClassInfo; }
  void CompressBlock(const uint8_t* Block) override;

 protected:
  void InitState() override;
};

// SHA of FIPS 180 (no rotation in the message expansion); SHA-1 sets the flag.
class THash_SHA : public THash_RipeMD160 {
 public:
  static const THashClass ClassInfo;
  using THash_RipeMD160::THash_RipeMD160;
  const THashClass& Class() const override { return ClassInfo; }
  void Finish() override;
  void CompressBlock(const uint8_t* Block) override;

 protected:
  bool BigEndianLength() const override { return true; }
  uint8_t FRotate = 0;  // message-expansion rotation: 0 SHA, 1 SHA-1
};

class THash_SHA1 : public THash_SHA {
 public:
  static const THashClass ClassInfo;
  using THash_SHA::THash_SHA;
  const THashClass& Class() const override { return ClassInfo; }
  void Start() override;
};

}  // namespace kv::engine
