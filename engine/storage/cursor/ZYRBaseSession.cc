/*
 * Holds the session behaviour that does not depend on an implementing class: fallbacks for the
 * optional operations, the named-object list and the wiping of secrets. Some fallbacks throw,
 * while others do nothing or report no transaction. Sequence values live in the named-object list,
 * where setting one first searches by name and then updates or appends.
 */
#include "engine/storage/cursor/ZYRBaseSession.h"

#include <algorithm>

#include "common/crypto/SecureString.h"
#include "engine/base/runtime/ZYRException.h"

namespace kv::engine {

namespace {

// Overwrites every secret of a crypto record: the password (a wiped
// string), the raw key and the IV; the keyed ciphers are dropped.
void WipeCryptoInfo(TZYRCryptoInfo& Info) noexcept {
  Info.Password.Clear();
  crypto::SecureWipe(Info.Key, sizeof Info.Key);
  crypto::SecureWipe(Info.InitVector, sizeof Info.InitVector);
  Info.KeySize = 0;
  Info.CryptoAlgorithm = 0;
  Info.CryptoMode = 0;
  Info.UseInitVector = false;
  Info.Cache.reset();
}

}  // namespace

// The body runs before the members are destroyed, so the key buffers still exist when they are
// overwritten. The connection parameters hold a crypto record of their own, which needs its own
// wipe.
TZYRBaseSession::~TZYRBaseSession() {
  WipeCryptoInfo(FCryptoInfo);
  WipeCryptoInfo(FConnectParams.CryptoInfo);
  FConnectParams.Value = 0;
}

void TZYRBaseSession::CreateDatabase() { throw EZYRException(10888, "Error - operation is not supported"); }
void TZYRBaseSession::ReservedOperation3() { throw EZYRException(10889, "Error - operation is not supported"); }
void TZYRBaseSession::ReservedOperation4(const std::string&) {
  throw EZYRException(10890, "Error - operation is not supported");
}
void TZYRBaseSession::ReservedOperation22() {}
void TZYRBaseSession::ReservedOperation23() {}
void TZYRBaseSession::ReleaseTableLocks() {}
TZYRTransaction* TZYRBaseSession::GetTransaction() { return nullptr; }

TZYRSessionNamedObject* TZYRBaseSession::FindNamedObject(const std::string& Name) const {
  auto it = std::find_if(FNamedObjects.begin(), FNamedObjects.end(), [&](auto& o) { return o->GetName() == Name; });
  return it == FNamedObjects.end() ? nullptr : it->get();
}

// For a new name the lookup yields nil, the cast passes that on, and an object is appended.
// Setting 5 and then 6 leaves one object holding 6.
void TZYRBaseSession::SetSequenceValue(const std::string& Name, int64_t Value) {
  if (auto* v = dynamic_cast<TZYRSessionNamedObjectSequenceValue*>(FindNamedObject(Name))) {
    v->SetValue(Value);
    return;
  }
  FNamedObjects.push_back(std::make_unique<TZYRSessionNamedObjectSequenceValue>(Name, Value));
}

}  // namespace kv::engine
