/*
 * Holds cipher settings with their secrets and carries them to and from the engine's
 * TZYRCryptoInfo record. SetKeySize drops the pass phrase, while SetPassword leaves the key bytes
 * and size alone, so a caller setting both must set the pass phrase last.
 */
#include "engine/sql/database/settings/ZYRCryptoParamsEditor.h"

#include <cstring>

#include "engine/base/runtime/ZYRException.h"

namespace kv::engine::sql {

TZYRCryptoParamsEditor::TZYRCryptoParamsEditor(std::string_view DefaultPassword) : FPassword(DefaultPassword) {}

TZYRCryptoParamsEditor::~TZYRCryptoParamsEditor() { Wipe(); }

void TZYRCryptoParamsEditor::Wipe() {
  // A plain memset could be optimised away here, since nothing reads the members after the
  // destructor.
  crypto::SecureWipe(FKey, sizeof FKey);
  crypto::SecureWipe(&FKeySize, sizeof FKeySize);
  crypto::SecureWipe(FInitVector, sizeof FInitVector);
  FPassword.Clear();
}

void TZYRCryptoParamsEditor::Assign(const TZYRPersistent& Source) {
  const auto* from = dynamic_cast<const TZYRCryptoParamsEditor*>(&Source);
  // Without the self test, the Clear below would empty the pass phrase before it is copied.
  if (from == nullptr || from == this) return;
  FPassword.Clear();
  std::memcpy(FKey, from->FKey, sizeof FKey);
  FKeySize = from->FKeySize;
  std::memcpy(FInitVector, from->FInitVector, sizeof FInitVector);
  FPassword = from->FPassword;
  FCryptoAlgorithm = from->FCryptoAlgorithm;
  FCryptoMode = from->FCryptoMode;
  FUseInitVector = from->FUseInitVector;
}

void TZYRCryptoParamsEditor::SetKeySize(int32_t V) {
  // Tested before anything changes, so a refused size keeps the old size and pass phrase: 0 and 56
  // pass, 57 throws.
  if (V < 0 || V > MaxKeySize)
    throw EZYRException::CreateFmt(10720, "Error setting Key, invalid KeySize = %d. KeySize should be >= 0 and < %d", V,
                                   MaxKeySize);
  FKeySize = V;
  FPassword.Clear();
}

void TZYRCryptoParamsEditor::SetPassword(std::string_view V) {
  // V must not view this object's own pass phrase, which is cleared before V is read.
  FPassword.Clear();
  FPassword = crypto::SecureString(V);
}

void TZYRCryptoParamsEditor::ToCryptoInfo(TZYRCryptoInfo& Info) const {
  // The length is the record's here but the member's in FromCryptoInfo, so both arrays must stay
  // equally long.
  std::memcpy(Info.Key, FKey, sizeof Info.Key);
  Info.KeySize = static_cast<uint16_t>(FKeySize);
  std::memcpy(Info.InitVector, FInitVector, sizeof Info.InitVector);
  Info.Password.Clear();
  Info.Password = FPassword;
  Info.CryptoAlgorithm = FCryptoAlgorithm;
  Info.CryptoMode = FCryptoMode;
  Info.UseInitVector = FUseInitVector;
}

void TZYRCryptoParamsEditor::FromCryptoInfo(const TZYRCryptoInfo& Info) {
  FUseInitVector = Info.UseInitVector;
  std::memcpy(FKey, Info.Key, sizeof FKey);
  FKeySize = Info.KeySize;
  std::memcpy(FInitVector, Info.InitVector, sizeof FInitVector);
  FPassword.Clear();
  FPassword = Info.Password;
  // Tested before the cast: 13 keeps the current algorithm, though the key and pass phrase above
  // are already replaced.
  if (Info.CryptoAlgorithm <= craDES_Triple_24)
    FCryptoAlgorithm = static_cast<TZYRCryptoAlgorithm>(Info.CryptoAlgorithm);
  if (Info.CryptoMode <= acmOFB) FCryptoMode = static_cast<TZYRCryptoMode>(Info.CryptoMode);
}

}  // namespace kv::engine::sql
