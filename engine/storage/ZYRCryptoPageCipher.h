// TZYRCryptoPageCipher: the engine's database encryption behind the page
// stores' cipher hook. It holds the database's crypto info (algorithm, mode,
// key or password, IV) and enciphers every buffer it is given as one piece.
#pragma once

#include "engine/base/crypto/RandomFill.h"
#include "engine/base/crypto/ZYRCrypto.h"
#include "engine/storage/ZYRPageCipher.h"

namespace kv::engine {

class TZYRCryptoPageCipher : public TZYRPageCipher {
 public:
  explicit TZYRCryptoPageCipher(const TZYRCryptoInfo& Info) : FInfo(Info) {}
  ~TZYRCryptoPageCipher() override;

  uint8_t GetCryptoAlgorithm() const override { return FInfo.CryptoAlgorithm; }
  void SetAlgorithmAndMode(uint8_t Algorithm, uint8_t Mode) override;
  void EncryptPage(int32_t PageNo, uint8_t* Buffer, size_t Size) override;
  void DecryptPage(int32_t PageNo, uint8_t* Buffer, size_t Size) override;
  void EncryptPages(const int32_t* PageNos, const uint8_t* const* Sources, uint8_t* const* Dests, size_t Size,
                    size_t Count) override;
  void FillRandom(uint8_t* Buffer, size_t Size) override;
  void CreateKeyCheckBlock(uint8_t* Block) override;
  bool VerifyKeyCheckBlock(const uint8_t* Block) override;

  const TZYRCryptoInfo& GetCryptoInfo() const { return FInfo; }

 private:
  TZYRCryptoInfo FInfo;  // the database's crypto info; key material wiped on destruction
  TRandomFill FFill;     // the random room of new pages
};

}  // namespace kv::engine
