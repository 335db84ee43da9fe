// The ten block ciphers of the toolkit: Blowfish, Twofish, Square, Rijndael
// (AES) and the DES family, including three arrangements of DES over 16- and
// 24-byte blocks. Each supplies its schedule and block transforms; modes,
// IVs and passwords stay in TCipher.
#pragma once

#include "common/crypto/Aes.h"
#include "engine/base/crypto/Cipher.h"

namespace kv::engine {

class TCipher_Blowfish : public TCipher {
 public:
  static const TCipherClass ClassInfo;
  explicit TCipher_Blowfish(std::shared_ptr<TProtection> Linked = nullptr) : TCipher(ClassInfo, std::move(Linked)) {}
  // An empty key cannot be expanded and raises ECipherException.
  void Init(const void* Key, int32_t Size, const void* IV) override;
  void EncryptBlock(uint8_t* Block) override;
  void DecryptBlock(uint8_t* Block) override;
};

class TCipher_Twofish : public TCipher {
 public:
  static const TCipherClass ClassInfo;
  explicit TCipher_Twofish(std::shared_ptr<TProtection> Linked = nullptr) : TCipher(ClassInfo, std::move(Linked)) {}
  void Init(const void* Key, int32_t Size, const void* IV) override;
  void EncryptBlock(uint8_t* Block) override;
  void DecryptBlock(uint8_t* Block) override;
};

class TCipher_Square : public TCipher {
 public:
  static const TCipherClass ClassInfo;
  explicit TCipher_Square(std::shared_ptr<TProtection> Linked = nullptr) : TCipher(ClassInfo, std::move(Linked)) {}
  void Init(const void* Key, int32_t Size, const void* IV) override;
  void EncryptBlock(uint8_t* Block) override;
  void DecryptBlock(uint8_t* Block) override;
};

class TCipher_Rijndael : public TCipher {
 public:
  static const TCipherClass ClassInfo;
  explicit TCipher_Rijndael(std::shared_ptr<TProtection> Linked = nullptr) : TCipher(ClassInfo, std::move(Linked)) {}
  void Init(const void* Key, int32_t Size, const void* IV) override;
  void EncryptBlock(uint8_t* Block) override;
  void DecryptBlock(uint8_t* Block) override;
  void DecryptBlocks(uint8_t* Blocks, int32_t Count) override;
  int32_t Rounds() const { return FRounds; }
  const crypto::AesSchedule& Schedule() const { return ContextAs<crypto::AesSchedule>(); }

 protected:
  void CopyAlgorithmState(const TCipher& From) override;
  void EncryptCbcChains(const uint8_t* const* In, uint8_t* const* Out, int32_t Blocks, int32_t Count,
                        const uint8_t* IV) override;
  void DecryptCbc(uint8_t* Blocks, int32_t Count, const uint8_t* IV) override;

 private:
  int32_t FRounds = 0;  // 10, 12 or 14 by key length
};

// Single DES; the descendants run two or three DES operations per 8-byte unit.
class TCipher_1DES : public TCipher {
 public:
  static const TCipherClass ClassInfo;
  explicit TCipher_1DES(std::shared_ptr<TProtection> Linked = nullptr) : TCipher(ClassInfo, std::move(Linked)) {}
  void Init(const void* Key, int32_t Size, const void* IV) override;
  void EncryptBlock(uint8_t* Block) override { Layers(Block, {0, -1, -1}); }
  void DecryptBlock(uint8_t* Block) override { Layers(Block, {1, -1, -1}); }

 protected:
  TCipher_1DES(const TCipherClass& C, std::shared_ptr<TProtection> Linked) : TCipher(C, std::move(Linked)) {}
  struct LayerPlan {
    int First, Second, Third;  // context schedule of each layer, -1 for none
  };
  // Builds the schedules from the zero-padded key: each entry is (key part, decrypt).
  void BuildSchedules(const void* Key, int32_t Size, const void* IV, std::initializer_list<std::pair<int, bool>> Plan);
  // Applies the layers to every 8-byte unit of the block; between layers of a
  // wide block, bytes 4-7 are exchanged with bytes 8-11.
  void Layers(uint8_t* Block, LayerPlan Plan);
};

class TCipher_2DES : public TCipher_1DES {
 public:
  static const TCipherClass ClassInfo;
  explicit TCipher_2DES(std::shared_ptr<TProtection> Linked = nullptr) : TCipher_1DES(ClassInfo, std::move(Linked)) {}
  void Init(const void* Key, int32_t Size, const void* IV) override;
  void EncryptBlock(uint8_t* Block) override { Layers(Block, {0, 1, 0}); }
  void DecryptBlock(uint8_t* Block) override { Layers(Block, {2, 3, 2}); }

 protected:
  TCipher_2DES(const TCipherClass& C, std::shared_ptr<TProtection> Linked) : TCipher_1DES(C, std::move(Linked)) {}
};

class TCipher_3DES : public TCipher_1DES {
 public:
  static const TCipherClass ClassInfo;
  explicit TCipher_3DES(std::shared_ptr<TProtection> Linked = nullptr) : TCipher_1DES(ClassInfo, std::move(Linked)) {}
  void Init(const void* Key, int32_t Size, const void* IV) override;
  void EncryptBlock(uint8_t* Block) override { Layers(Block, {0, 1, 2}); }
  void DecryptBlock(uint8_t* Block) override { Layers(Block, {3, 4, 5}); }

 protected:
  TCipher_3DES(const TCipherClass& C, std::shared_ptr<TProtection> Linked) : TCipher_1DES(C, std::move(Linked)) {}
};

// Two-key triple DES on two 8-byte halves, mixed between layers.
class TCipher_2DDES : public TCipher_2DES {
 public:
  static const TCipherClass ClassInfo;
  explicit TCipher_2DDES(std::shared_ptr<TProtection> Linked = nullptr) : TCipher_2DES(ClassInfo, std::move(Linked)) {}
};

// Three-key triple DES on two 8-byte halves, mixed between layers.
class TCipher_3DDES : public TCipher_3DES {
 public:
  static const TCipherClass ClassInfo;
  explicit TCipher_3DDES(std::shared_ptr<TProtection> Linked = nullptr) : TCipher_3DES(ClassInfo, std::move(Linked)) {}
};

// Three-key triple DES on three 8-byte parts; only the first two are mixed.
class TCipher_3TDES : public TCipher_3DES {
 public:
  static const TCipherClass ClassInfo;
  explicit TCipher_3TDES(std::shared_ptr<TProtection> Linked = nullptr) : TCipher_3DES(ClassInfo, std::move(Linked)) {}
};

}  // namespace kv::engine
