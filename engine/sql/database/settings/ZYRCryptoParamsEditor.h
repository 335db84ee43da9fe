// TZYRCryptoParamsEditor: the cipher, block mode and key (a pass phrase, or
// raw key bytes when the pass phrase is empty) of a database or a backup.
// Every secret it held is overwritten when it is replaced or the object goes.
//
// The default pass phrase is not built in: the owner hands in its setting
// (TZYREngine::GetDefaultCryptoPassword) when it makes the object.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/crypto/SecureString.h"
#include "engine/base/crypto/ZYRCrypto.h"
#include "engine/sql/database/settings/ZYRPersistent.h"

namespace kv::engine::sql {

class TZYRCryptoParamsEditor : public TZYRPersistent {
 public:
  static constexpr int32_t MaxKeySize = 56;

  explicit TZYRCryptoParamsEditor(std::string_view DefaultPassword);
  TZYRCryptoParamsEditor(const TZYRCryptoParamsEditor&) = delete;
  TZYRCryptoParamsEditor& operator=(const TZYRCryptoParamsEditor&) = delete;
  // Wipes the key bytes, key size, vector and pass phrase.
  ~TZYRCryptoParamsEditor() override;

  // Takes only another crypto parameters object; any other source is ignored.
  void Assign(const TZYRPersistent& Source) override;
  const char* GetClassName() const override { return "TZYRCryptoParamsEditor"; }

  TZYRCryptoAlgorithm GetCryptoAlgorithm() const { return FCryptoAlgorithm; }
  void SetCryptoAlgorithm(TZYRCryptoAlgorithm V) { FCryptoAlgorithm = V; }
  TZYRCryptoMode GetCryptoMode() const { return FCryptoMode; }
  void SetCryptoMode(TZYRCryptoMode V) { FCryptoMode = V; }
  int32_t GetKeySize() const { return FKeySize; }
  // 0 .. 56; wipes and empties the pass phrase. Other values raise 10720.
  void SetKeySize(int32_t V);
  std::string_view GetPassword() const { return FPassword.View(); }
  // The old pass phrase is wiped first.
  void SetPassword(std::string_view V);
  bool GetUseInitVector() const { return FUseInitVector; }
  void SetUseInitVector(bool V) { FUseInitVector = V; }
  const uint8_t* GetKey() const { return FKey; }
  const uint8_t* GetInitVector() const { return FInitVector; }

  // The engine's crypto record: key bytes, key size, vector, pass phrase,
  // algorithm, mode, vector use.
  void ToCryptoInfo(TZYRCryptoInfo& Info) const;
  // Back from the engine: vector use, key bytes, key size, vector and pass
  // phrase; an algorithm outside 0 .. 12 or a mode outside 0 .. 3 leaves
  // the current one.
  void FromCryptoInfo(const TZYRCryptoInfo& Info);

 private:
  void Wipe();

  uint8_t FKey[MaxKeySize] = {};  // raw key, used when the pass phrase is empty
  int32_t FKeySize = MaxKeySize;  // bytes of FKey in use
  uint8_t FInitVector[32] = {};
  crypto::SecureString FPassword;  // wiped when replaced
  TZYRCryptoAlgorithm FCryptoAlgorithm = craNone;
  TZYRCryptoMode FCryptoMode = acmCTS;
  bool FUseInitVector = false;
};

}  // namespace kv::engine::sql
