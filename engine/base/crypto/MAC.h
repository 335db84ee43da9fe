// TMAC: turns a hash into a keyed hash. Linked to a hash, it XORs the digest
// of its key text into the hash's freshly started state and passes the
// finished digest on to its own linked protection.
#pragma once

#include "common/crypto/SecureString.h"
#include "engine/base/crypto/Hash.h"

namespace kv::engine {

class TMAC : public TProtection {
 public:
  explicit TMAC(crypto::SecureString KeyText = {}, std::shared_ptr<TProtection> Linked = nullptr)
      : TProtection(std::move(Linked)), KeyText(std::move(KeyText)) {}
  ~TMAC() override;

  virtual void HashStarted(THash& Hash);
  virtual void HashFinished(THash& Hash);

  crypto::SecureString KeyText;  // the MAC key; overwritten when the MAC is released
};

}  // namespace kv::engine
