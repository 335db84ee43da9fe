// TZYRCryptoPageCipher: the engine's database encryption behind the page
// stores' cipher hook. It holds the database's crypto info (algorithm, mode,
// key or password, IV) and enciphers every buffer it is given as one piece,
// with a keyed cipher of its own that one call at a time uses.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "engine/base/crypto/RandomFill.h"
#include "engine/base/crypto/ZYRCrypto.h"
#include "engine/storage/pages/ZYRPageCipher.h"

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
  // The keyed cipher of FInfo, made at first use and again after a change.
  TZYRBufferCipher& Keyed();

  TZYRCryptoInfo FInfo;  // the database's crypto info; key material wiped on destruction
  std::mutex FLock;      // one call at a time: the store's lock does not cover every caller
  std::optional<TZYRBufferCipher> FKeyed;  // none until used, and after a change of FInfo; held here, near the lock
  TRandomFill FFill;     // the random room of new pages
  std::vector<uint8_t> FScratch;  // enciphered pages on their way to the caller's buffers
};

}  // namespace kv::engine
