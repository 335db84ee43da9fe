// The engine's crypto glue: the parameter record that travels with a
// database or a backup, whole-buffer encipherment with the algorithm and mode
// it names, random fill, and the 268-byte key-check block that tells a right
// password from a wrong one without deciphering any data.
//
// Each call starts a new chain at the IV, so a byte range must be deciphered
// with the same start and length it was enciphered with. The key schedule is
// built once per key and kept with the record; the bytes are those of a
// cipher keyed afresh for every call.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common/crypto/Aes.h"
#include "common/crypto/SecureString.h"

namespace kv::engine {

enum TZYRCryptoAlgorithm : uint8_t {
  craNone = 0,
  craRijndael_128 = 1,
  craRijndael_256 = 2,
  craBlowfish = 3,
  craTwofish_128 = 4,
  craTwofish_256 = 5,
  craSquare = 6,
  craDES_Single_8 = 7,
  craDES_Double_8 = 8,
  craDES_Double_16 = 9,
  craDES_Triple_8 = 10,
  craDES_Triple_16 = 11,
  craDES_Triple_24 = 12,
};

enum TZYRCryptoMode : uint8_t { acmCTS = 0, acmCBC = 1, acmCFB = 2, acmOFB = 3 };

// The mode a newly encrypted database gets; every mode stays readable.
constexpr TZYRCryptoMode DefaultCryptoMode = acmCBC;

// Native error codes of the glue.
constexpr int32_t ZYRErrUnknownAlgorithmEncrypt = 10699;
constexpr int32_t ZYRErrUnknownAlgorithmDecrypt = 10700;
constexpr int32_t ZYRErrUnknownModeEncrypt = 10701;
constexpr int32_t ZYRErrUnknownModeDecrypt = 10702;

class TZYRCipherCache;

struct TZYRCryptoInfo {
  TZYRCryptoInfo();
  ~TZYRCryptoInfo();
  TZYRCryptoInfo(const TZYRCryptoInfo& Other);
  TZYRCryptoInfo& operator=(const TZYRCryptoInfo& Other);

  uint8_t Key[56] = {};         // raw key, used only when Password is empty
  uint16_t KeySize = 0;         // valid bytes in Key
  uint8_t InitVector[32] = {};  // first BlockLength bytes used when UseInitVector
  crypto::SecureString Password;  // when not empty the key is derived from it
  uint8_t CryptoAlgorithm = craNone;
  uint8_t CryptoMode = DefaultCryptoMode;
  bool UseInitVector = false;

  // Keyed ciphers for the current key; rebuilt when any key field changes.
  std::shared_ptr<TZYRCipherCache> Cache;
};

// Key-check block layout.
constexpr int32_t KeyCheckBlockSize = 268;
constexpr int32_t KeyCheckRandomSize = 256;   // offset 0: random bytes, enciphered
constexpr int32_t KeyCheckCrcOffset = 256;    // u32 LE: CRC of the random bytes before encipherment
constexpr int32_t KeyCheckAlgorithmOffset = 260;
constexpr int32_t KeyCheckModeOffset = 261;
constexpr int32_t KeyCheckPasswordOffset = 262;  // 1 when a password was given
// Bytes 263..267 are reserved and never written here.
using TZYRKeyCheckBlock = std::array<uint8_t, KeyCheckBlockSize>;

// Encipher or decipher Size bytes in place; nothing for algorithm 0.
void EncryptBuffer(const TZYRCryptoInfo& Info, void* Buffer, int32_t Size);
void DecryptBuffer(const TZYRCryptoInfo& Info, void* Buffer, int32_t Size);
// Count buffers of Size bytes, each enciphered exactly as EncryptBuffer would
// encipher it alone, from Sources[i] to Dests[i] (the same or apart); the
// chains run side by side where the mode allows.
void EncryptBuffers(const TZYRCryptoInfo& Info, const uint8_t* const* Sources, uint8_t* const* Dests, int32_t Size,
                    int32_t Count);

class TCipher;

// One keyed cipher of a crypto info for a caller that enciphers buffer after
// buffer (a page store): the bytes of EncryptBuffer, EncryptBuffers and
// DecryptBuffer without the shared pool's look-up and locks on every call.
// Not for two threads at once; a change of the info's key needs a new object.
class TZYRBufferCipher {
 public:
  explicit TZYRBufferCipher(const TZYRCryptoInfo& Info);
  ~TZYRBufferCipher();
  TZYRBufferCipher(const TZYRBufferCipher&) = delete;
  TZYRBufferCipher& operator=(const TZYRBufferCipher&) = delete;

  void Encrypt(void* Buffer, int32_t Size);
  void EncryptMany(const uint8_t* const* Sources, uint8_t* const* Dests, int32_t Size, int32_t Count);
  // Whole blocks of AES in CBC mode go straight to the AES core's decryptor
  // kept here: a page store calls this right after the system call that read
  // the page, which leaves little of the way warm (caches, address
  // translations, branch history), so every object and function less counts.
  void Decrypt(void* Buffer, int32_t Size) {
    if (FAesCbc && Size > 0 && Size % crypto::kAesBlockSize == 0)
      return FAesCbc->Decrypt(static_cast<uint8_t*>(Buffer), size_t(Size) / crypto::kAesBlockSize);
    DecryptChained(Buffer, Size);
  }

 private:
  // Any algorithm and mode, through the cipher's chain.
  void DecryptChained(void* Buffer, int32_t Size);

  std::unique_ptr<TCipher> FCipher;  // nil for algorithm 0
  std::optional<crypto::AesCbcDecryptor> FAesCbc;  // AES in CBC mode only
};

// CRC-32 update without inversion; a negative Size is refused.
uint32_t CalcBufferChecksum(uint32_t Start, const void* Data, int32_t Size);
// Count characters with codes 1..255.
std::string MakeRandomString(int32_t Count);
// Size random bytes from the operating system.
void FillRandomBuffer(void* Buffer, int32_t Size);

void CreateKeyCheckBlock(const TZYRCryptoInfo& Info, uint8_t* Block);
bool VerifyKeyCheckBlock(const uint8_t* Block, const TZYRCryptoInfo& Info);

}  // namespace kv::engine
