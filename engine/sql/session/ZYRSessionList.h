// TZYRSessionList: the sessions of an engine, in creation order. The first
// one is the default session ("Default"), which every component with an
// empty session name uses. It owns its sessions and frees them last first.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kv::engine::sql {

class TZYRComponentOwner;
class TZYREngine;
class TZYRSession;

class TZYRSessionList {
 public:
  explicit TZYRSessionList(TZYREngine& Engine);
  TZYRSessionList(const TZYRSessionList&) = delete;
  TZYRSessionList& operator=(const TZYRSessionList&) = delete;
  ~TZYRSessionList() { Clear(); }

  // Frees every session, last first, so the default session goes last and
  // the others can hand their components to it.
  void Clear();

  // A new session of that name (a DatabaseError when another has it), on
  // Owner when given, named ComponentName as a component; the first one
  // becomes the default session. An owner whose session has AutoSessionName
  // takes no other.
  TZYRSession& CreateSession(const std::string& Name, TZYRComponentOwner* Owner = nullptr,
                             const std::string& ComponentName = {});
  // Deactivates and frees a session other than the default one.
  void FreeSession(TZYRSession& Session);
  // Empty name: the default session; else the first whose name equals Name
  // ignoring case; nil when none.
  TZYRSession* FindSession(const std::string& Name);
  // As FindSession; none raises 20002 "Invalid session name '%s'".
  TZYRSession& GetSession(const std::string& Name);
  TZYRSession& GetDefaultSession();
  int GetCount();
  // The session a name other than Self's already names (ignoring case).
  TZYRSession* FindOther(const std::string& Name, const TZYRSession& Self);
  // The lowest number no automatic session name uses, now taken; Free gives
  // one back.
  int32_t TakeAutoNumber();
  void FreeAutoNumber(int32_t Number) noexcept;

 private:
  TZYREngine& FEngine;
  std::recursive_mutex FLock;                           // the list lock
  std::vector<std::unique_ptr<TZYRSession>> FSessions;  // creation order
  std::vector<bool> FAutoNumbers;                       // number n taken by an automatic name
};

}  // namespace kv::engine::sql
