/*
 * Keys a hash by XORing the digest of the key text into its initial state, and scrambles the
 * finished digest through the MAC's own link.
 */
#include "engine/base/crypto/MAC.h"

#include "common/crypto/Bytes.h"
#include "engine/base/crypto/ProtectionRoutines.h"

namespace kv::engine {

TMAC::~TMAC() { KeyText.Clear(); }

void TMAC::HashStarted(THash& Hash) {
  if (KeyText.Empty()) return;
  // Using the hash's own class makes the key digest exactly as long as the n state bytes it is
  // XORed into.
  std::unique_ptr<THash> keyHash = CreateHash(Hash.Class(), LinkedProtection());
  keyHash->Start();
  keyHash->Update(KeyText.Bytes(), static_cast<int32_t>(KeyText.Size()));
  keyHash->Finish();
  const int32_t n = Hash.DigestSize();
  XorBuffers(Hash.Digest(), keyHash->Digest(), n, Hash.Digest());
  crypto::SecureFill(keyHash->Digest(), 0xAA, n);
  crypto::SecureFill(keyHash->Digest(), 0x55, n);
  crypto::SecureWipe(keyHash->Digest(), n);
}

void TMAC::HashFinished(THash& Hash) {
  if (LinkedProtection()) LinkedProtection()->ProcessBuffer(Hash.Digest(), Hash.DigestSize(), actScramble);
}

}  // namespace kv::engine
