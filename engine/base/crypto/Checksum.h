// The toolkit's checksums: 16- and 32-bit rotate-and-XOR sums, CRC-32,
// CRC-16/ARC and the CCITT shift-in CRC. The digest is the register, low
// byte first.
#pragma once

#include "engine/base/crypto/Hash.h"

namespace kv::engine {

class TChecksum : public THash {
 public:
  static const THashClass ClassInfo;
  using THash::THash;
  const THashClass& Class() const override { return ClassInfo; }
};

// A checksum whose digest is its register, low byte first; the register is
// cleared when the object goes.
template <class TRegister>
class TRegisterChecksum : public TChecksum {
 public:
  using TChecksum::TChecksum;
  ~TRegisterChecksum() override { FRegister = 0; }
  uint8_t* Digest() override { return reinterpret_cast<uint8_t*>(&FRegister); }

 protected:
  TRegister FRegister = 0;
};

class THash_XOR16 : public TRegisterChecksum<uint16_t> {
 public:
  static const THashClass ClassInfo;
  using TRegisterChecksum::TRegisterChecksum;
  const THashClass& Class() const override { return ClassInfo; }
  void Start() override;
  void Update(const void* Data, int32_t Size) override;
};

class THash_XOR32 : public TRegisterChecksum<uint32_t> {
 public:
  static const THashClass ClassInfo;
  using TRegisterChecksum::TRegisterChecksum;
  const THashClass& Class() const override { return ClassInfo; }
  void Start() override;
  void Update(const void* Data, int32_t Size) override;
};

// The standard CRC-32: register 0xFFFFFFFF at Start, inverted by Finish.
class THash_CRC32 : public THash_XOR32 {
 public:
  static const THashClass ClassInfo;
  using THash_XOR32::THash_XOR32;
  const THashClass& Class() const override { return ClassInfo; }
  void Start() override;
  void Update(const void* Data, int32_t Size) override;
  void Finish() override;
};

// Polynomial 0x1021 in shift-in form from 0xFFFF, no finishing step.
class THash_CRC16_CCITT : public THash_XOR16 {
 public:
  static const THashClass ClassInfo;
  using THash_XOR16::THash_XOR16;
  const THashClass& Class() const override { return ClassInfo; }
  void Start() override;
  void Update(const void* Data, int32_t Size) override;
};

// CRC-16/ARC from 0, no final XOR.
class Thash_CRC16_Standard : public THash_XOR16 {
 public:
  static const THashClass ClassInfo;
  using THash_XOR16::THash_XOR16;
  const THashClass& Class() const override { return ClassInfo; }
  void Start() override;
  void Update(const void* Data, int32_t Size) override;
};

}  // namespace kv::engine
