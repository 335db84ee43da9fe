// TZYRSession: a named group of database components and the data sets that
// use them. It opens a database by name for a data set (making a temporary
// database component when none has that name), closes it again when no data
// set uses it, and serialises connecting, creating and probing through the
// engine's session lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kv::engine::sql {

class TZYRComponentOwner;
class TZYRDatabase;
class TZYREngine;
class TZYRLocalSession;
class TZYRSessionComponentManager;
class TZYRSessionList;

class TZYRSession {
 public:
  // Made by the session list (TZYRSessionList::CreateSession); Owner (a
  // form or data module) may be nil.
  TZYRSession(TZYREngine& Engine, TZYRSessionList& List, std::string Name, bool IsDefault,
              TZYRComponentOwner* Owner = nullptr, std::string ComponentName = {});
  TZYRSession(const TZYRSession&) = delete;
  TZYRSession& operator=(const TZYRSession&) = delete;
  // Deactivates; components of the session that are not temporary move to
  // the default session (or, in the default session, lose their session).
  ~TZYRSession();

  bool GetActive() const { return FContext != nullptr; }
  // True: OnStartup, then "Session name missing" for an empty name; the
  // default session is activated first. False: every database component,
  // last first, is freed when temporary, else disconnected.
  void SetActive(bool Value);
  const std::string& GetSessionName() const { return FSessionName; }
  // Only while inactive and without AutoSessionName; a name another session
  // has is refused.
  void SetSessionName(const std::string& Name);
  // The component's own name, from which an automatic session name is made.
  const std::string& GetName() const { return FName; }
  // Renames the session too while AutoSessionName is set.
  void SetName(const std::string& Name);
  bool GetAutoSessionName() const { return FAutoNumber >= 0; }
  // True: only while inactive and as the owner's one session; the session
  // takes the list's lowest free number n and is named "<Name>_<n + 1>",
  // and the owner's data sets and database components follow it. False
  // frees the number (the name stays).
  void SetAutoSessionName(bool Value);
  TZYRComponentOwner* GetOwner() const { return FOwner; }
  // The owner goes before the session.
  void OwnerGone() noexcept { FOwner = nullptr; }
  bool GetKeepConnections() const { return FKeepConnections; }
  void SetKeepConnections(bool V) { FKeepConnections = V; }
  bool IsDefault() const { return FDefault; }
  std::function<void(TZYRSession&)> OnStartup;

  // Re-entrant: each entry takes the engine's session lock (a re-entrant
  // lock, so a thread may enter again); the session is activated when it is
  // not active. A failed activation gives the entry back.
  void Lock();
  void Unlock();

  // With Owner, first a component of this session owned by it with
  // HandleShared set; else the first component named Name (ignoring case);
  // a component with an empty name is found only when it is temporary.
  TZYRDatabase* FindDatabase(const std::string& Name, TZYRComponentOwner* Owner = nullptr);
  // Finds or makes (temporary) the component, connects it and counts the
  // use; nil, with no temporary component left, when that fails (the
  // failure is kept for the data set's own error: GetLastOpenError).
  TZYRDatabase* OpenDatabase(const std::string& Name, TZYRComponentOwner* Owner = nullptr);
  // Why the last OpenDatabase returned nil: the message and the engine's
  // native code (0 for other errors); empty after a success.
  const std::string& GetLastOpenError() const { return FLastOpenError; }
  int32_t GetLastOpenErrorCode() const { return FLastOpenErrorCode; }
  // Counts the use down; at zero, without KeepConnection, a temporary
  // component is freed and another disconnected.
  void CloseDatabase(TZYRDatabase& Database);
  // The engine session of a connected component named Name (ignoring case)
  // with HandleShared set, other than Except; nil when none.
  std::shared_ptr<TZYRLocalSession> FindSharedHandle(const std::string& Name, const TZYRDatabase* Except);

  // A component joins or leaves the session.
  void AddDatabase(TZYRDatabase& Database);
  void RemoveDatabase(TZYRDatabase& Database) noexcept;
  const std::vector<TZYRDatabase*>& GetDatabases() const { return FDatabases; }
  TZYREngine& GetEngine() const { return FEngine; }

  // Frees a temporary component this session made (nothing for others).
  void FreeTemporary(TZYRDatabase& Database);

 private:
  // Names the session and every component of the owner after the number.
  void ApplyAutoName();

  TZYREngine& FEngine;
  TZYRSessionList& FList;
  std::string FSessionName;
  std::string FName;                                        // the component's name
  TZYRComponentOwner* FOwner;                               // the form or data module; may be nil
  int32_t FAutoNumber = -1;                                 // the automatic name's number; -1: none
  bool FKeepConnections = true;                             // given to the temporary components
  bool FDefault;                                            // the list's first session
  std::unique_ptr<TZYRSessionComponentManager> FContext;    // present while active
  std::atomic<int32_t> FLockCount = 0;                      // entries of Lock not yet left
  std::vector<TZYRDatabase*> FDatabases;                    // every component, not owned
  std::vector<std::unique_ptr<TZYRDatabase>> FTemporaries;  // the ones this session made
  std::string FLastOpenError;                               // of the last failed OpenDatabase
  int32_t FLastOpenErrorCode = 0;
};

// Holds a session's Lock for a scope.
class TZYRSessionLockGuard {
 public:
  explicit TZYRSessionLockGuard(TZYRSession& Session) : FSession(Session) { FSession.Lock(); }
  ~TZYRSessionLockGuard() { FSession.Unlock(); }
  TZYRSessionLockGuard(const TZYRSessionLockGuard&) = delete;
  TZYRSessionLockGuard& operator=(const TZYRSessionLockGuard&) = delete;

 private:
  TZYRSession& FSession;
};

}  // namespace kv::engine::sql
