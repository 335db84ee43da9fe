// TZYRDatabase: the component through which an application works with one
// database. It connects and disconnects (making the engine session on
// connect), creates, deletes and renames database files, probes a file for
// password protection and a valid password, runs transactions, reports
// statistics, keeps the data sets that use it and passes their record and
// SQL events to the application.
//
// Invariants:
// - connected exactly while it holds an engine session, its own or one
//   borrowed from a component of the same name and session (HandleShared);
//   an engine session is shared by reference, and whichever holder lets go
//   of it last disconnects it, so a borrower never loses it underneath;
// - creating a database and the probes leave the component as they found
//   it; a failed connect leaves it disconnected with no engine session.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/database/ZYRDatabaseOperation.h"
#include "engine/sql/database/settings/ZYRBackupParamsEditor.h"
#include "engine/sql/database/settings/ZYRConnectionParamsEditor.h"
#include "engine/sql/database/settings/ZYRCryptoParamsEditor.h"
#include "engine/sql/database/settings/ZYRLockParamsEditor.h"
#include "engine/sql/database/settings/ZYROptionsEditor.h"

namespace kv::engine {
class TZYRVariant;
}

namespace kv::engine::sql {

class TZYRComponentOwner;
class TZYRDatabaseClient;
class TZYREngine;
class TZYRKeptTables;
class TZYRLocalSession;
class TZYRSession;

// The field values a record event hands over, in field order.
using TZYRFieldValues = std::vector<TZYRVariant*>;

class TZYRDatabase {
 public:
  // The format version a disconnected component reports.
  static constexpr double DisconnectedFormatVersion = 4.06;

  // Joins Session, else the engine's default session, and Owner (a form or
  // data module) when given.
  explicit TZYRDatabase(TZYREngine& Engine, TZYRSession* Session = nullptr, TZYRComponentOwner* Owner = nullptr);
  TZYRDatabase(const TZYRDatabase&) = delete;
  TZYRDatabase& operator=(const TZYRDatabase&) = delete;
  // Disconnects without raising and leaves its session.
  ~TZYRDatabase();

  // Connection and files.
  void Open();
  void Close();
  bool GetConnected() const { return FHandle != nullptr; }
  void SetConnected(bool Value) { Value ? Open() : Close(); }
  void CreateDatabase();
  // Removes the file and its journal; failures raise.
  void DeleteDatabase();
  // Never replaces an existing file; the journal moves with the file.
  void RenameDatabase(const std::string& NewFileName);
  bool IsPasswordProtected();
  bool IsPasswordValid();
  // Connects for the call when not connected. Nil raises 10877.
  void GetTableNames(std::vector<std::string>* List);
  bool TableExists(const std::string& Name);

  // Backup and restore of the file (ZYRDatabaseBackup.cc), on a disconnected
  // component. Each answers false when OnProgress aborted it, and leaves no
  // new file behind: the backup file and the database stay as they were.
  bool BackupDatabase(const std::string& BackupFileName);
  bool RestoreDatabase(const std::string& BackupFileName);
  bool IsBackupFile(const std::string& FileName);

  // Maintenance (ZYRDatabaseMaintenance.cc), on a disconnected component
  // set to exclusive use: each copies every table into a new file made
  // beside the database, which replaces it in one rename once complete and
  // on disk. A failure, an abort or a kill leaves the database as it was.
  // Raises 10739 with the log when the compaction fails.
  void CompactDatabase();
  // Keeps every row that can be read; the damaged file stays beside the
  // repaired one (GetRepairedFromFileName).
  bool RepairDatabase(std::string& Log, bool PageByPage);
  bool ChangeDatabaseSettings(const TZYROptionsEditor& NewOptions, const TZYRCryptoParamsEditor& NewCryptoParams);
  // The file the last repair kept the damaged database in; empty when none.
  const std::string& GetRepairedFromFileName() const { return FRepairedFromFileName; }

  // Transactions; each needs a connection ("Database is not opened").
  bool InTransaction();
  void StartTransaction();
  void Commit(bool Flush = true);
  void Rollback();

  // Statistics, 0 while disconnected.
  int32_t GetTotalPageCount();
  int32_t GetFreePageCount();
  int32_t GetUsedPageCount();
  double GetUsedPercent();
  double GetFormatVersion();

  // Data sets that use the database, in registration order.
  void RegisterDataSet(TZYRDatabaseClient& DataSet);
  void UnregisterDataSet(TZYRDatabaseClient& DataSet) noexcept;
  int GetDataSetCount() const { return static_cast<int>(FDataSets.size()); }
  TZYRDatabaseClient& GetDataSet(int Index) const { return *FDataSets.at(size_t(Index)); }

  // Properties.
  const std::string& GetDatabaseName() const { return FDatabaseName; }
  // Only while disconnected; data sets of the old name follow the new one.
  void SetDatabaseName(const std::string& Name);
  const std::string& GetDatabaseFileName() const { return FDatabaseFileName; }
  // Disconnects first when the name changes.
  void SetDatabaseFileName(const std::string& FileName);
  bool GetExclusive() const { return FExclusive; }
  void SetExclusive(bool V) { FExclusive = V; }
  bool GetReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool V) { FReadOnly = V; }
  bool GetHandleShared() const { return FHandleShared; }
  void SetHandleShared(bool V) { FHandleShared = V; }
  bool GetKeepConnection() const { return FKeepConnection; }
  // False disconnects while no data set uses the database.
  void SetKeepConnection(bool V);
  std::string GetSessionName() const;
  // Only while disconnected; moves to that session, not activating it.
  void SetSessionName(const std::string& Name);
  bool GetLocalDatabase() const { return FLocalDatabase; }
  void SetLocalDatabase(bool V) { FLocalDatabase = V; }
  TZYROptionsEditor& GetOptions() { return FOptions; }
  TZYRLockParamsEditor& GetLockParams() { return FLockParams; }
  TZYRCryptoParamsEditor& GetCryptoParams() { return FCryptoParams; }
  TZYRBackupParamsEditor& GetBackupParams() { return FBackupParams; }
  TZYRConnectionParamsEditor& GetConnectionParams() { return FConnectionParams; }

  // State the session and the data sets use.
  bool GetTemporary() const { return FTemporary; }
  void SetTemporary(bool V) { FTemporary = V; }
  int32_t GetUseCount() const { return FUseCount; }
  void SetUseCount(int32_t V) { FUseCount = V; }
  TZYRComponentOwner* GetOwner() const { return FOwner; }
  // The owner goes before the component.
  void OwnerGone() noexcept { FOwner = nullptr; }
  TZYRSession* GetSession() const { return FSession; }
  // The engine session; nil while disconnected.
  const std::shared_ptr<TZYRLocalSession>& GetHandle() const { return FHandle; }
  // Whether the engine session was borrowed from another component.
  bool GetHandleBorrowed() const { return FBorrowed; }
  TZYREngine& GetEngine() const { return FEngine; }
  // The session goes: disconnect and move to the default session (none
  // when the default session itself goes).
  void SessionRemoved(TZYRSession& Session) noexcept;

  // The table components kept open between statements of a transaction.
  TZYRKeptTables& GetKeptTables() { return *FKeptTables; }
  // Closes every kept table component.
  void ReleaseKeptTables() noexcept;

  // Events.
  using TNotify = std::function<void(TZYRDatabase&)>;
  TNotify BeforeConnect, AfterConnect, BeforeDisconnect, AfterDisconnect;
  std::function<void(TZYRDatabase&, double Progress, TZYRDatabaseOperation, bool& Abort)> OnProgress;
  // The table operation's kind and the table it works on.
  std::function<void(TZYRDatabase&, double Progress, uint8_t TableOperation, const std::string& TableName, bool& Abort)>
      OnTableProgress;
  using TRecordEvent = std::function<void(TZYRDatabaseClient&, const std::string& TableName, const TZYRFieldValues&)>;
  using TRecordAbortEvent =
      std::function<void(TZYRDatabaseClient&, const std::string& TableName, const TZYRFieldValues&, bool& Abort)>;
  using TUpdateEvent = std::function<void(TZYRDatabaseClient&, const std::string& TableName, const TZYRFieldValues& Old,
                                          const TZYRFieldValues& New)>;
  using TUpdateAbortEvent = std::function<void(TZYRDatabaseClient&, const std::string& TableName,
                                               const TZYRFieldValues& Old, const TZYRFieldValues& New, bool& Abort)>;
  TRecordAbortEvent BeforeInsertRecord, BeforeDeleteRecord;
  TRecordEvent AfterInsertRecord, AfterDeleteRecord;
  TUpdateAbortEvent BeforeUpdateRecord;
  TUpdateEvent AfterUpdateRecord;
  std::function<void(TZYRDatabaseClient& Query, bool& Abort)> BeforeExecuteSQL;
  std::function<void(TZYRDatabaseClient& Query)> AfterExecuteSQL;

  // Dispatch for the data sets; the Before ones answer Abort (false unless
  // the handler set it).
  bool DoBeforeInsertRecord(TZYRDatabaseClient& Sender, const std::string& TableName, const TZYRFieldValues& Values);
  void DoAfterInsertRecord(TZYRDatabaseClient& Sender, const std::string& TableName, const TZYRFieldValues& Values);
  bool DoBeforeUpdateRecord(TZYRDatabaseClient& Sender, const std::string& TableName, const TZYRFieldValues& Old,
                            const TZYRFieldValues& New);
  void DoAfterUpdateRecord(TZYRDatabaseClient& Sender, const std::string& TableName, const TZYRFieldValues& Old,
                           const TZYRFieldValues& New);
  bool DoBeforeDeleteRecord(TZYRDatabaseClient& Sender, const std::string& TableName, const TZYRFieldValues& Values);
  void DoAfterDeleteRecord(TZYRDatabaseClient& Sender, const std::string& TableName, const TZYRFieldValues& Values);
  bool DoBeforeExecuteSQL(TZYRDatabaseClient& Query);
  void DoAfterExecuteSQL(TZYRDatabaseClient& Query);

 private:
  // The session named by SessionName (20002 when none), joined when it is
  // another one; the name is checked there; Activate activates it.
  TZYRSession& LookupSession(bool Activate);
  // Another component of Session named Name: an error when it is not
  // temporary or is in use, else it is freed.
  void CheckNameInSession(TZYRSession& Session, const std::string& Name);
  void MoveToSession(TZYRSession* Session);
  // The checks before a file operation: name, session, not connected.
  TZYRSession& CheckFileOperation();
  // A new engine session filled from the properties, not connected.
  std::unique_ptr<TZYRLocalSession> CreateHandle() const;
  // Drops the engine session; the last holder disconnects it.
  void FreeHandle();
  TZYRLocalSession& ConnectedHandle() const;
  template <class F>
  bool Probe(int32_t MissingCode, bool WithCryptoParams, F&& Ask);
  // The one routine of the three maintenance operations; the new settings
  // only in mode dboChangeSettings.
  bool RebuildDatabaseFile(TZYRDatabaseOperation Mode, std::string& Log, const TZYROptionsEditor* NewOptions,
                           const TZYRCryptoParamsEditor* NewCryptoParams, bool PageByPage);

  TZYREngine& FEngine;
  TZYRComponentOwner* FOwner;       // the form or data module; may be nil
  TZYRSession* FSession = nullptr;  // the session it belongs to
  std::string FSessionName;         // empty: the default session
  std::string FDatabaseName;
  std::string FDatabaseFileName;
  bool FExclusive = false;
  bool FReadOnly = false;
  bool FHandleShared = false;
  bool FKeepConnection = true;
  bool FLocalDatabase = true;
  bool FTemporary = false;                     // made by the session for a data set
  bool FBorrowed = false;                      // the engine session came from another component
  int32_t FUseCount = 0;                       // data sets that opened it through the session
  std::shared_ptr<TZYRLocalSession> FHandle;   // nil while disconnected
  std::vector<TZYRDatabaseClient*> FDataSets;  // registered, not owned
  TZYROptionsEditor FOptions;
  TZYRLockParamsEditor FLockParams;
  TZYRCryptoParamsEditor FCryptoParams;
  TZYRBackupParamsEditor FBackupParams;
  TZYRConnectionParamsEditor FConnectionParams;
  std::string FRepairedFromFileName;  // where the last repair kept the damaged file
  std::unique_ptr<TZYRKeptTables> FKeptTables;
};

}  // namespace kv::engine::sql
