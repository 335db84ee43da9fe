/*
 * Groups database components under a name and opens, shares and closes them for data sets.
 * OpenDatabase enters the engine's session lock, which activates the session if needed, then finds
 * or makes a component, connects it and counts the use; CloseDatabase counts down and may
 * disconnect or free it. FDatabases refers to all components of the session, while FTemporaries
 * owns those made here. Deactivation closes them all, and the destructor then hands the remaining
 * ones over.
 */
#include "engine/sql/session/ZYRSession.h"

#include <algorithm>

#include "engine/base/runtime/ZYRException.h"
#include "engine/base/runtime/ZYRFirstFailure.h"
#include "engine/sql/database/ZYRDatabase.h"
#include "engine/sql/database/ZYRDatabaseClient.h"
#include "engine/sql/services/DatabaseError.h"
#include "engine/sql/services/ZYREngine.h"
#include "engine/sql/session/ZYRComponentOwner.h"
#include "engine/sql/session/ZYRSessionComponentManager.h"
#include "engine/sql/session/ZYRSessionList.h"
#include "engine/storage/definitions/ZYRMetaObjectDef.h"

namespace kv::engine::sql {

TZYRSession::TZYRSession(TZYREngine& Engine, TZYRSessionList& List, std::string Name, bool IsDefault,
                         TZYRComponentOwner* Owner, std::string ComponentName)
    : FEngine(Engine),
      FList(List),
      FSessionName(std::move(Name)),
      FName(std::move(ComponentName)),
      FOwner(Owner),
      FDefault(IsDefault) {
  if (FOwner != nullptr) FOwner->InsertSession(*this);
}

TZYRSession::~TZYRSession() {
  try {
    SetActive(false);
  } catch (...) {
    // Deactivation disconnects everything it can; a session that goes has
    // nobody to tell.
  }
  FTemporaries.clear();
  // Gives the number back to the list, so a later automatic session may get the same one.
  if (FAutoNumber >= 0) FList.FreeAutoNumber(FAutoNumber);
  if (FOwner != nullptr) FOwner->RemoveSession(*this);
  // Components the application owns stay; they move to the default session
  // (or lose theirs when the default session itself goes).
  for (TZYRDatabase* d : std::vector<TZYRDatabase*>(FDatabases)) d->SessionRemoved(*this);
}

void TZYRSession::SetActive(bool Value) {
  if (Value == GetActive()) return;
  std::lock_guard guard(FEngine.GetSessionLock());
  // Another thread may have changed it while this one waited for the lock.
  if (Value == GetActive()) return;
  if (Value) {
    // The session is still inactive here, so the handler may set the session name that the next
    // line requires.
    if (OnStartup) OnStartup(*this);
    if (FSessionName.empty()) DatabaseError("Session name missing");
    // Without the FDefault test the default session would call itself here without end, since its
    // FContext is not yet set.
    if (!FDefault) FList.GetDefaultSession().SetActive(true);
    // Set last, so an exception from the handler, the name check or the default session leaves
    // this session inactive.
    FContext = std::make_unique<TZYRSessionComponentManager>();
    return;
  }
  TZYRFirstFailure failure;
  // Works on a copy, since closing or freeing a component may change FDatabases during the walk.
  const std::vector<TZYRDatabase*> databases(FDatabases);
  for (auto it = databases.rbegin(); it != databases.rend(); ++it) {
    TZYRDatabase* d = *it;
    if (d->GetTemporary())
      failure.Step([&] { FreeTemporary(*d); });
    else
      failure.Step([&] { d->Close(); });
  }
  // The session becomes inactive even if a component failed to close; that failure is raised
  // afterwards.
  FContext.reset();
  failure.Raise();
}

void TZYRSession::SetSessionName(const std::string& Name) {
  if (Name == FSessionName) return;
  if (GetActive()) DatabaseError("Cannot perform this operation on an active session");
  if (GetAutoSessionName()) DatabaseError("Cannot modify SessionName while AutoSessionName is enabled");
  // The comparison leaves this session out, so changing "main" to "Main" is allowed. An empty name
  // is accepted here, but SetActive refuses it.
  if (!Name.empty() && FList.FindOther(Name, *this) != nullptr) DatabaseError("Duplicate session name '" + Name + "'");
  FSessionName = Name;
}

void TZYRSession::SetAutoSessionName(bool Value) {
  if (Value == GetAutoSessionName()) return;
  if (!Value) {
    FList.FreeAutoNumber(FAutoNumber);
    FAutoNumber = -1;
    return;
  }
  if (GetActive()) DatabaseError("Cannot perform this operation on an active session");
  // The owner's list already contains this session, so a size above 1 means that there is another.
  if (FOwner != nullptr && FOwner->GetSessions().size() > 1)
    DatabaseError("Cannot enable AutoSessionName property with more than one session on a form or data-module");
  std::lock_guard guard(FEngine.GetSessionLock());
  // The number has to be taken before the name is built from it: with the component name "Orders"
  // and number 0 the session becomes "Orders_1".
  FAutoNumber = FList.TakeAutoNumber();
  ApplyAutoName();
}

void TZYRSession::SetName(const std::string& Name) {
  FName = Name;
  if (GetAutoSessionName()) ApplyAutoName();
}

void TZYRSession::ApplyAutoName() {
  // Assigned directly, because SetSessionName refuses a change while the automatic name is on. The
  // loops below skip components whose name already matches.
  FSessionName = FName + "_" + std::to_string(FAutoNumber + 1);
  if (FOwner == nullptr) return;
  for (TZYRDatabaseClient* d : FOwner->GetDataSets())
    if (!SameObjectName(d->GetSessionName(), FSessionName)) d->SetSessionName(FSessionName);
  for (TZYRDatabase* d : FOwner->GetDatabases())
    if (!SameObjectName(d->GetSessionName(), FSessionName)) d->SetSessionName(FSessionName);
}

void TZYRSession::Lock() {
  // Every entry takes the (re-entrant) lock: a count shared by the threads
  // would let a second thread through while the first holds it.
  FEngine.GetSessionLock().Enter();
  // Counted before activation, so that the Unlock in the handler undoes both the count and the
  // lock entry when activation fails.
  ++FLockCount;
  try {
    if (!GetActive()) SetActive(true);
  } catch (...) {
    Unlock();
    throw;
  }
}

void TZYRSession::Unlock() {
  if (FLockCount == 0) return;  // unbalanced: nothing of ours is held
  --FLockCount;
  FEngine.GetSessionLock().Leave();
}

// The first pass prefers a shared component on the caller's own owner, even if another of that
// name stands earlier in FDatabases. The second pass takes the first match whatever its owner or
// sharing.
TZYRDatabase* TZYRSession::FindDatabase(const std::string& Name, TZYRComponentOwner* Owner) {
  if (Owner != nullptr)
    for (TZYRDatabase* d : FDatabases)
      if (d->GetOwner() == Owner && d->GetHandleShared() && SameObjectName(d->GetDatabaseName(), Name)) return d;
  for (TZYRDatabase* d : FDatabases)
    if ((!d->GetDatabaseName().empty() || d->GetTemporary()) && SameObjectName(d->GetDatabaseName(), Name)) return d;
  return nullptr;
}

TZYRDatabase* TZYRSession::OpenDatabase(const std::string& Name, TZYRComponentOwner* Owner) {
  // Set only when this call makes a component, so a failure frees that one and leaves a component
  // found by name in place.
  TZYRDatabase* made = nullptr;
  FLastOpenError.clear();
  FLastOpenErrorCode = 0;
  try {
    // Taken inside the try block, so a failed activation is also recorded and reported as nil
    // instead of being raised.
    TZYRSessionLockGuard lock(*this);
    TZYRDatabase* d = FindDatabase(Name, Owner);
    if (d == nullptr) {
      auto temporary = std::make_unique<TZYRDatabase>(FEngine, this);
      temporary->SetTemporary(true);
      temporary->SetDatabaseName(Name);
      temporary->SetKeepConnection(FKeepConnections);
      made = d = temporary.get();
      FTemporaries.push_back(std::move(temporary));
    }
    d->Open();
    // Counted after Open has succeeded, so a failed open leaves the count as it was; CloseDatabase
    // is the counterpart.
    d->SetUseCount(d->GetUseCount() + 1);
    return d;
  } catch (const std::exception& e) {
    // The data set reports its own error, with this cause.
    FLastOpenError = e.what();
    if (auto* engine = dynamic_cast<const EZYRException*>(&e)) FLastOpenErrorCode = engine->NativeError();
  } catch (...) {
    FLastOpenError = "unknown error";
  }
  if (made != nullptr) FreeTemporary(*made);
  return nullptr;
}

void TZYRSession::CloseDatabase(TZYRDatabase& Database) {
  // The test keeps the count from going below zero. After two opens the first close leaves 1 and
  // returns; the second reaches 0 and closes, unless KeepConnection holds the connection open.
  if (Database.GetUseCount() > 0) Database.SetUseCount(Database.GetUseCount() - 1);
  if (Database.GetUseCount() != 0 || Database.GetKeepConnection()) return;
  if (Database.GetTemporary())
    FreeTemporary(Database);
  else
    Database.Close();
}

// Hands out shared ownership of an existing engine session, so several components can work over
// one connection.
std::shared_ptr<TZYRLocalSession> TZYRSession::FindSharedHandle(const std::string& Name, const TZYRDatabase* Except) {
  for (TZYRDatabase* d : FDatabases)
    if (d != Except && d->GetConnected() && d->GetHandleShared() && SameObjectName(d->GetDatabaseName(), Name))
      return d->GetHandle();
  return nullptr;
}

void TZYRSession::AddDatabase(TZYRDatabase& Database) {
  if (std::find(FDatabases.begin(), FDatabases.end(), &Database) == FDatabases.end()) FDatabases.push_back(&Database);
}

void TZYRSession::RemoveDatabase(TZYRDatabase& Database) noexcept { std::erase(FDatabases, &Database); }

void TZYRSession::FreeTemporary(TZYRDatabase& Database) {
  auto it = std::find_if(FTemporaries.begin(), FTemporaries.end(), [&](auto& t) { return t.get() == &Database; });
  if (it == FTemporaries.end()) return;
  // Taken out of the list before Close, so the component is destroyed on return even if Close
  // raises.
  std::unique_ptr<TZYRDatabase> gone = std::move(*it);
  FTemporaries.erase(it);
  gone->Close();
}

}  // namespace kv::engine::sql
