// The archive's block cipher TCipher_Rijndael: AES rounds with the kit's own
// key expansion for 32-byte keys, keyed from a string through RIPEMD-256, and
// the kit's block chaining mode 0. A fresh cipher (or a copy of one just
// keyed) starts from the initial vector, which is how pages and password
// blocks are sealed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace kv::archive {

class TCipher_Rijndael {
 public:
  static constexpr int kKeySize = 32;
  static constexpr int kBlockSize = 16;
  static constexpr int kMaxRounds = 14;

  // A non-empty Password keys the cipher at once (InitKey); an empty one leaves it uninitialised.
  explicit TCipher_Rijndael(const std::string& Password = std::string());
  TCipher_Rijndael(const TCipher_Rijndael&) = default;
  TCipher_Rijndael& operator=(const TCipher_Rijndael&) = default;
  ~TCipher_Rijndael();

  // Key = the first 32 bytes of RIPEMD-256 of the password's bytes.
  void InitKey(const std::string& Password);
  // Key schedule (a key above 32 bytes is cut), then V = E(0xFF..), F = V.
  void Init(const uint8_t* Key, int KeyLength);
  void EncryptBuffer(const uint8_t* Source, uint8_t* Dest, size_t Count);
  void DecryptBuffer(const uint8_t* Source, uint8_t* Dest, size_t Count);
  void EncryptBlock(uint8_t* Block) const;
  void DecryptBlock(uint8_t* Block) const;
  void ResetFeedback();
  bool Initialized() const { return FInitialized; }
  int Rounds() const { return FRounds; }
  // Round key r (0 .. Rounds) of the encryption schedule, as 16 bytes.
  std::array<uint8_t, 16> RoundKey(int r) const;

 private:
  void WipeState();
  void CheckInitialized() const;
  void SealTail(const uint8_t* Source, uint8_t* Dest, size_t Count);

  int FRounds = 0;                                         // 10, 12 or 14
  bool FInitialized = false;                               // keyed by Init or InitKey
  std::array<uint8_t, kBlockSize> FV{};                    // initial vector
  std::array<uint8_t, kBlockSize> FF{};                    // feedback
  std::array<uint32_t, 4 * (kMaxRounds + 1)> FEncKey{};    // encryption round keys
  std::array<uint32_t, 4 * (kMaxRounds + 1)> FDecKey{};    // decryption round keys
};

}  // namespace kv::archive
