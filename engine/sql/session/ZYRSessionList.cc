/*
 * Owns an engine's sessions, looks them up by name and hands out the numbers for automatic names.
 * The first session in the vector is the default one, and an empty name leads to it. One recursive
 * lock guards both the sessions and the numbers, but it is released before Clear or FreeSession
 * destroys a session.
 */
#include "engine/sql/session/ZYRSessionList.h"

#include <algorithm>

#include "engine/base/runtime/ZYRException.h"
#include "engine/sql/services/DatabaseError.h"
#include "engine/sql/session/ZYRComponentOwner.h"
#include "engine/sql/session/ZYRSession.h"
#include "engine/storage/definitions/ZYRMetaObjectDef.h"

namespace kv::engine::sql {

TZYRSessionList::TZYRSessionList(TZYREngine& Engine) : FEngine(Engine) {}

void TZYRSessionList::Clear() {
  while (!FSessions.empty()) {
    // Destroyed at the end of each pass, after the list lock is released. The session's destructor
    // may wait for the engine's session lock, and SetAutoSessionName takes that lock first and the
    // list lock second; holding them the other way round could deadlock.
    std::unique_ptr<TZYRSession> last;
    {
      std::lock_guard guard(FLock);
      last = std::move(FSessions.back());
      FSessions.pop_back();
    }
  }
}

TZYRSession& TZYRSessionList::CreateSession(const std::string& Name, TZYRComponentOwner* Owner,
                                            const std::string& ComponentName) {
  std::lock_guard guard(FLock);
  // FindSession takes the lock again, which the recursive mutex permits. Empty names skip the
  // check, because FindSession would answer them with the default session.
  if (!Name.empty() && FindSession(Name) != nullptr) DatabaseError("Duplicate session name '" + Name + "'");
  if (TZYRSession* automatic = Owner != nullptr ? Owner->FindAutoSession() : nullptr)
    DatabaseError("Cannot add a session to the form or data-module while session '" + automatic->GetSessionName() +
                  "' has AutoSessionName enabled");
  // FSessions.empty() is evaluated before the push, so it is true for the first session alone and
  // marks it as the default.
  FSessions.push_back(std::make_unique<TZYRSession>(FEngine, *this, Name, FSessions.empty(), Owner, ComponentName));
  return *FSessions.back();
}

void TZYRSessionList::FreeSession(TZYRSession& Session) {
  if (Session.IsDefault()) DatabaseError("Cannot free the default session");
  // Declared outside the locked block, so the session is destroyed after the lock is released, as
  // in Clear.
  std::unique_ptr<TZYRSession> gone;
  {
    std::lock_guard guard(FLock);
    auto it = std::find_if(FSessions.begin(), FSessions.end(), [&](auto& s) { return s.get() == &Session; });
    if (it == FSessions.end()) return;
    gone = std::move(*it);
    FSessions.erase(it);
  }
}

TZYRSession* TZYRSessionList::FindSession(const std::string& Name) {
  std::lock_guard guard(FLock);
  if (Name.empty()) return FSessions.empty() ? nullptr : FSessions.front().get();
  for (auto& s : FSessions)
    if (SameObjectName(s->GetSessionName(), Name)) return s.get();
  return nullptr;
}

TZYRSession& TZYRSessionList::GetSession(const std::string& Name) {
  TZYRSession* s = FindSession(Name);
  if (s == nullptr) throw EZYRException::CreateFmt(20002, "Invalid session name '%s'", Name);
  return *s;
}

TZYRSession& TZYRSessionList::GetDefaultSession() { return GetSession(""); }

int TZYRSessionList::GetCount() {
  std::lock_guard guard(FLock);
  return static_cast<int>(FSessions.size());
}

// Unlike FindSession, an empty name does not stand for the default session here; it is compared
// like the rest.
TZYRSession* TZYRSessionList::FindOther(const std::string& Name, const TZYRSession& Self) {
  std::lock_guard guard(FLock);
  for (auto& s : FSessions)
    if (s.get() != &Self && SameObjectName(s->GetSessionName(), Name)) return s.get();
  return nullptr;
}

int32_t TZYRSessionList::TakeAutoNumber() {
  std::lock_guard guard(FLock);
  // Reuses the lowest gap before growing: with 0 and 2 taken it returns 1, with 0 and 1 taken it
  // appends an entry and returns 2.
  auto it = std::find(FAutoNumbers.begin(), FAutoNumbers.end(), false);
  if (it == FAutoNumbers.end()) it = FAutoNumbers.insert(FAutoNumbers.end(), false);
  *it = true;
  return static_cast<int32_t>(it - FAutoNumbers.begin());
}

void TZYRSessionList::FreeAutoNumber(int32_t Number) noexcept {
  std::lock_guard guard(FLock);
  // Numbers outside the vector, such as -1, are ignored. The vector keeps its size, so the other
  // numbers stay valid.
  if (Number >= 0 && size_t(Number) < FAutoNumbers.size()) FAutoNumbers[size_t(Number)] = false;
}

}  // namespace kv::engine::sql
