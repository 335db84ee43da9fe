// TZYRDatabaseData: one open database inside the process, shared by every
// session of the process that works on it (a disk file, the memory database
// or the temporary one). It keeps the connected sessions, owns the table data
// objects and the id sequence of new object ids, and reaches the SQL layer
// through the services factory its creator gives it. The storage kinds (disk,
// temporary, memory) derive from it and override most operations.
//
// Invariants: the session and table data lists change only inside the
// database lock; a table data object, once added, stays until the database
// data goes. Lock order: the registry of open databases, then this lock, then
// a table data's lock, then the page store's.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/definitions/ZYRSequenceDef.h"
#include "platform/os/CriticalSection.h"

namespace kv::engine {

class TZYRBaseSession;
class TZYRCursor;
class TZYRTableData;
class TZYRPageManager;
class TZYRSQLServices;
class TZYRDatabaseDataRegistry;
struct TZYRTableLockCounters;
struct TZYRTableLockItemForSession;

// Names of the two databases that have no file.
inline constexpr const char* MemoryDatabaseName = "MEMORY";
inline constexpr const char* TemporaryDatabaseName = "TEMP";

class TZYRDatabaseData {
 public:
  // Services: the SQL layer's factory, which must outlive the object.
  TZYRDatabaseData(TZYRSQLServices& Services, std::string DatabaseFileName);
  TZYRDatabaseData(const TZYRDatabaseData&) = delete;
  TZYRDatabaseData& operator=(const TZYRDatabaseData&) = delete;
  // Frees the table data objects and leaves the registry it was entered in.
  virtual ~TZYRDatabaseData();

  // Virtual operations, in this order; the storage kinds override them.
  // Under the lock, append (remove) the session; the list does not own it.
  virtual void ConnectSession(TZYRBaseSession& Session);
  virtual void DisconnectSession(TZYRBaseSession& Session);
  // Base: nothing. Kinds close their file when no session is connected.
  virtual void FreeIfUnused();
  // Under the lock, appends the name of every table data object.
  virtual void GetTableNames(std::vector<std::string>& Names);
  // Whether GetTableNames lists Name, compared without regard to case.
  virtual bool TableExists(const std::string& Name);
  virtual void CreateDatabase(TZYRBaseSession& Session);
  // A new table data object for the cursor's table; OpenTableData adds it.
  virtual std::unique_ptr<TZYRTableData> CreateTableData(TZYRCursor& Cursor) = 0;
  // Under the lock, the first table data whose name equals the cursor's
  // table name without regard to case; nil when none.
  virtual TZYRTableData* FindTableData(TZYRCursor& Cursor);
  // Under the lock, FindTableData, else CreateTableData added to the list.
  virtual TZYRTableData* OpenTableData(TZYRCursor& Cursor);
  virtual void Flush();
  virtual double GetFormatVersion(TZYRBaseSession& Session);
  virtual int32_t GetTotalPageCount(TZYRBaseSession& Session);
  virtual int32_t GetFreePageCount(TZYRBaseSession& Session);
  virtual bool IsEncrypted(TZYRBaseSession& Session);
  virtual bool IsPasswordProtected(TZYRBaseSession& Session);
  virtual bool IsPasswordValid(TZYRBaseSession& Session);
  virtual void EmbedIntoFile(TZYRBaseSession& Session, const std::string& HostFileName,
                             const std::string& TargetFileName);
  virtual void RemoveFromFile(TZYRBaseSession& Session);
  virtual bool IsDatabaseFile(TZYRBaseSession& Session);
  // Table locks of the sessions (the lock manager of the disk kind); the
  // base grants everything and holds nothing.
  virtual void GetLockedTables(int32_t SessionID, std::vector<TZYRTableLockItemForSession>& List);
  virtual bool LockTable(const std::string& TableName, int32_t SessionID, uint8_t Mode,
                         TZYRTableLockCounters* Counters);
  virtual bool UnlockTable(const std::string& TableName, int32_t SessionID, TZYRTableLockCounters* Counters);
  // One attempt, without waiting, at every record of a table the session
  // writes (UnlockTable with the same counters gives it back); the base
  // never grants it, so records are locked one by one.
  virtual bool LockAllRecords(const std::string& TableName, int32_t SessionID, TZYRTableLockCounters* Counters);
  virtual void ReleaseSessionLocks(int32_t SessionID);

  // The database lock (re-entrant).
  void Lock() { FLock.Enter(); }
  void Unlock() { FLock.Leave(); }
  os::CriticalSection& GetCriticalSection() { return FLock; }

  // The id sequence's next value; ERangeError outside the 32-bit range.
  int32_t NewObjectID();
  TZYRSequenceDef& GetIDSequence() { return *FIDSequence; }

  TZYRSQLServices& GetSQLServices() const { return FServices; }
  const std::string& GetDatabaseFileName() const { return FDatabaseFileName; }
  // Nil while a disk database is closed.
  TZYRPageManager* GetPageManager() const { return FPageManager; }
  // Copies of the lists, taken under the lock.
  std::vector<TZYRBaseSession*> GetSessions();
  std::vector<TZYRTableData*> GetTableDatas();
  int32_t GetSessionCount();

  // Raises the first fault an owner should hear of before it frees the
  // object, which the destructor cannot report: a table data object that
  // still has cursors attached (20017).
  void CheckUnused();
  // Hands a table data object back to the caller, who frees it (a dropped
  // memory table, say); nil when it is not in the list.
  std::unique_ptr<TZYRTableData> ExtractTableData(TZYRTableData& TableData);

  // The registry this object was entered in; the destructor leaves it.
  void SetRegistry(TZYRDatabaseDataRegistry* Registry) { FRegistry = Registry; }
  TZYRDatabaseDataRegistry* GetRegistry() const { return FRegistry; }

 protected:
  // The storage kind sets (and clears) the page store it owns.
  void SetPageManager(TZYRPageManager* PageManager) { FPageManager = PageManager; }
  void SetDatabaseFileName(std::string Name) { FDatabaseFileName = std::move(Name); }
  // Takes over a table data object (under the lock) and answers it.
  TZYRTableData& AddTableData(std::unique_ptr<TZYRTableData> TableData);

 private:
  os::CriticalSection FLock;                              // the database lock
  std::vector<TZYRBaseSession*> FSessions;                // connected, not owned
  std::vector<std::unique_ptr<TZYRTableData>> FTableDatas;  // one per table in use
  std::string FDatabaseFileName;                          // the file, or "MEMORY" / "TEMP"
  std::unique_ptr<TZYRSequenceDef> FIDSequence;           // source of new object ids
  TZYRPageManager* FPageManager = nullptr;                // owned by the storage kind
  TZYRSQLServices& FServices;                             // the SQL layer's factory
  TZYRDatabaseDataRegistry* FRegistry = nullptr;          // where the session layer found it
};

}  // namespace kv::engine
