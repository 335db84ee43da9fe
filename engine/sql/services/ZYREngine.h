// TZYREngine: the SQL layer's shared state, made by the program at start-up
// (so the default session "Default" exists before any window) or by a test,
// never a process-wide instance. It owns, and outlives, the services factory
// storage receives, the registry of open databases with "MEMORY", "TEMP" and
// every disk database object, the session list with the default session,
// the session lock and the list of data sets.
//
// Invariants:
// - a disk database object is in the registry exactly while it is owned
//   here; it is freed (and so leaves the registry) when its last session
//   disconnects or the probe or creation that made it ends, unless a table
//   of it still has cursors (then the next session reuses it);
// - disk objects are found by the device and inode of their file, so every
//   spelling of one file (relative, "..", symbolic or hard link) reaches one
//   object, and a missing file finds none;
// - lock order: session lock, registry lock, database lock.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/crypto/SecureString.h"
#include "engine/storage/database/ZYRDatabaseDataRegistry.h"
#include "platform/os/CriticalSection.h"

namespace kv::engine {
class TZYRDatabaseData;
class TZYRMemoryDatabaseData;
class TZYRTemporaryDatabaseData;
class TZYRSQLServices;
}  // namespace kv::engine

namespace kv::engine::sql {

class TZYRDatabaseClient;
class TZYRSession;
class TZYRSessionList;

// The pass phrase new crypto parameters start with, unless the program sets
// its own (TZYREngine::SetDefaultCryptoPassword).
inline constexpr std::string_view DefaultCryptoPasswordSetting = "Tqmhelvorux";

class TZYREngine {
 public:
  static constexpr const char* DefaultSessionName = "Default";

  explicit TZYREngine(std::unique_ptr<TZYRSQLServices> Services);
  TZYREngine(const TZYREngine&) = delete;
  TZYREngine& operator=(const TZYREngine&) = delete;
  // Frees the sessions (last first), then every database object.
  ~TZYREngine();

  TZYRSQLServices& GetServices() const { return *FServices; }
  TZYRSessionList& GetSessionList() const { return *FSessionList; }
  TZYRSession& GetDefaultSession() const;
  // The engine's first lock: session activation, connect, create, probes.
  os::CriticalSection& GetSessionLock() { return FSessionLock; }

  // The registry of open databases and its lock (re-entrant).
  TZYRDatabaseDataRegistry& GetRegistry() { return FRegistry; }
  TZYRMemoryDatabaseData& GetMemoryDatabase() const { return *FMemory; }
  TZYRTemporaryDatabaseData& GetTemporaryDatabase() const { return *FTemporary; }
  // Under the registry lock: the object of database name "MEMORY" or
  // "TEMP" (exact case), else the disk object of FileName's file; nil when
  // none is open.
  TZYRDatabaseData* FindDatabaseData(const std::string& DatabaseName, const std::string& FileName);
  // Under the registry lock, a new disk object for FileName, registered.
  TZYRDatabaseData& CreateDiskDatabaseData(const std::string& FileName);
  // Under the registry lock: frees a disk object no session uses.
  void ReleaseDatabaseData(TZYRDatabaseData& Data) noexcept;
  // Disk objects held now.
  int GetDiskDatabaseCount();

  // The pass phrase new crypto parameters start with.
  std::string_view GetDefaultCryptoPassword() const { return FDefaultCryptoPassword.View(); }
  void SetDefaultCryptoPassword(std::string_view V) { FDefaultCryptoPassword = crypto::SecureString(V); }

  // Every data set of the engine, for database renames.
  void AddDataSet(TZYRDatabaseClient& DataSet);
  void RemoveDataSet(TZYRDatabaseClient& DataSet) noexcept;
  std::vector<TZYRDatabaseClient*> GetDataSets();

 private:
  std::unique_ptr<TZYRSQLServices> FServices;                     // goes last: every object uses it
  TZYRDatabaseDataRegistry FRegistry;                             // not owning; lock for the lists below
  std::unique_ptr<TZYRMemoryDatabaseData> FMemory;                // "MEMORY"
  std::unique_ptr<TZYRTemporaryDatabaseData> FTemporary;          // "TEMP"
  std::vector<std::unique_ptr<TZYRDatabaseData>> FDiskDatabases;  // registered, in opening order
  std::mutex FDataSetsLock;
  std::vector<TZYRDatabaseClient*> FDataSets;  // not owned
  crypto::SecureString FDefaultCryptoPassword{DefaultCryptoPasswordSetting};
  os::CriticalSection FSessionLock;
  std::unique_ptr<TZYRSessionList> FSessionList;  // goes first
};

// Holds the registry lock for a scope.
class TZYRRegistryLock {
 public:
  explicit TZYRRegistryLock(TZYREngine& Engine) : FRegistry(Engine.GetRegistry()) { FRegistry.Lock(); }
  ~TZYRRegistryLock() { FRegistry.Unlock(); }
  TZYRRegistryLock(const TZYRRegistryLock&) = delete;
  TZYRRegistryLock& operator=(const TZYRRegistryLock&) = delete;

 private:
  TZYRDatabaseDataRegistry& FRegistry;
};

}  // namespace kv::engine::sql
