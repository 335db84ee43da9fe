/*
 * Ties a database component to a session component and to the engine session (the handle) that
 * does the real work. Open joins the named session, then borrows a shared handle or builds its own
 * from the properties; Close disconnects the data sets before letting the handle go. File
 * operations and password probes run on short-lived handles under the session lock, so they leave
 * FHandle alone. Calls that only need a connection briefly open one and close it again, and the
 * record and SQL hooks pass data set events on to the application's handlers.
 */
#include "engine/sql/database/ZYRDatabase.h"

#include <algorithm>

#include "engine/base/runtime/ZYRException.h"
#include "engine/base/runtime/ZYRFirstFailure.h"
#include "engine/base/values/ZYRDataTypes.h"
#include "engine/sql/database/ZYRDatabaseClient.h"
#include "engine/sql/database/ZYRDatabaseFiles.h"
#include "engine/sql/services/DatabaseError.h"
#include "engine/sql/services/ZYREngine.h"
#include "engine/sql/session/ZYRComponentOwner.h"
#include "engine/sql/session/ZYRLocalSession.h"
#include "engine/sql/session/ZYRSession.h"
#include "engine/sql/session/ZYRSessionList.h"
#include "engine/sql/table/ZYRKeptTables.h"
#include "engine/sql/table/ZYRTable.h"
#include "engine/sql/table/ZYRTableSwap.h"
#include "engine/storage/definitions/ZYRMetaObjectDef.h"

namespace kv::engine::sql {

namespace {

constexpr const char* kOpenDatabase = "Cannot perform this operation on an open database";

}  // namespace

TZYRDatabase::TZYRDatabase(TZYREngine& Engine, TZYRSession* Session, TZYRComponentOwner* Owner)
    : FEngine(Engine),
      FOwner(Owner),
      FDatabaseName(MakeUniqueName("OstravineDB_")),
      FCryptoParams(Engine.GetDefaultCryptoPassword()),
      FBackupParams(Engine.GetDefaultCryptoPassword()),
      FConnectionParams(Engine.GetDefaultCryptoPassword()),
      FKeptTables(std::make_unique<TZYRKeptTables>(*this)) {
  if (Session != nullptr && !Session->IsDefault()) FSessionName = Session->GetSessionName();
  // FSession is still nil here, so this only adds the component to the session's list. It runs in
  // the body, after every member has been built, because the session can reach the component from
  // then on.
  MoveToSession(Session != nullptr ? Session : &Engine.GetDefaultSession());
  if (FOwner != nullptr) FOwner->InsertDatabase(*this);
}

// Closes while the session and the data sets can still be reached, then leaves the owner's and the
// session's lists so that neither keeps a pointer to a dead component.
TZYRDatabase::~TZYRDatabase() {
  try {
    Close();
  } catch (...) {
    // The engine session is gone whatever failed; nobody is left to tell.
  }
  if (FOwner != nullptr) FOwner->RemoveDatabase(*this);
  MoveToSession(nullptr);
}

// The early return keeps a component from being listed twice in the same session. Nil only takes
// it out of its current session.
void TZYRDatabase::MoveToSession(TZYRSession* Session) {
  if (Session == FSession) return;
  if (FSession != nullptr) FSession->RemoveDatabase(*this);
  FSession = Session;
  if (FSession != nullptr) FSession->AddDatabase(*this);
}

void TZYRDatabase::SessionRemoved(TZYRSession& Session) noexcept {
  if (FSession != &Session) return;
  try {
    Close();
  } catch (...) {
  }
  // Without this, the next LookupSession would look for the name of the session that is going
  // away.
  FSessionName.clear();
  MoveToSession(Session.IsDefault() ? nullptr : &FEngine.GetDefaultSession());
}

void TZYRDatabase::CheckNameInSession(TZYRSession& Session, const std::string& Name) {
  // Loops over a copy of the list: freeing a temporary component takes it out of the session's own
  // list, which would upset an iteration over that list.
  for (TZYRDatabase* other : std::vector<TZYRDatabase*>(Session.GetDatabases())) {
    if (other == this || !SameObjectName(other->GetDatabaseName(), Name)) continue;
    // A temporary component with use count 0 may give up its name; one with use count 1, or a
    // component the application made, keeps it and the caller gets the error.
    if (!other->GetTemporary() || other->GetUseCount() > 0) DatabaseError(kOpenDatabase);
    Session.FreeTemporary(*other);
  }
}

TZYRSession& TZYRDatabase::LookupSession(bool Activate) {
  TZYRSession& session = FEngine.GetSessionList().GetSession(FSessionName);
  if (&session != FSession) {
    MoveToSession(&session);
    try {
      CheckNameInSession(session, FDatabaseName);
    } catch (...) {
      // The component has already joined the new session, where its name is taken, so it gives the
      // name up. Until a new one is set, Open on a non-temporary component fails with the missing
      // name error.
      FDatabaseName.clear();
      throw;
    }
  }
  if (Activate) session.SetActive(true);
  return session;
}

// Copies the properties as they stand at the call. A later SetExclusive or SetReadOnly changes
// only the fields here and takes effect with the next handle made.
std::unique_ptr<TZYRLocalSession> TZYRDatabase::CreateHandle() const {
  auto handle = std::make_unique<TZYRLocalSession>(FEngine);
  handle->SetDatabaseName(FDatabaseName);
  handle->SetDatabaseFileName(FDatabaseFileName);
  handle->SetLockParams(FLockParams.ToLockParams());
  handle->GetDatabaseOptions() = FOptions.ToSessionOptions();
  FCryptoParams.ToCryptoInfo(handle->GetCryptoInfo());
  handle->SetReadOnly(FReadOnly);
  handle->SetExclusive(FExclusive);
  return handle;
}

void TZYRDatabase::Open() {
  if (FHandle) return;
  // Runs before the name check and before any property is read, so the handler can still set the
  // name, file or password used for this connect.
  if (BeforeConnect) BeforeConnect(*this);
  if (FDatabaseName.empty() && !FTemporary) DatabaseError("Database name missing");
  TZYRSession& session = LookupSession(true);
  if (!FLocalDatabase) DatabaseError("Database open error");
  if (FHandleShared) FHandle = session.FindSharedHandle(FDatabaseName, this);
  if (FHandle) {
    // A borrowed handle was set up by another component, so this component's own lock, crypto and
    // access properties are not applied to it.
    FBorrowed = true;
  } else {
    TZYRSessionLockGuard lock(session);
    std::unique_ptr<TZYRLocalSession> handle = CreateHandle();
    // The handle stays in a local until connecting succeeds; if this throws, FHandle is still nil
    // and the component counts as disconnected.
    handle->SetConnected(true);
    // The properties take the values the handle holds once connected, which may differ from those
    // asked for. The read-only test below relies on this.
    FReadOnly = handle->GetReadOnly();
    FOptions.FromSessionOptions(handle->GetDatabaseOptions());
    FCryptoParams.FromCryptoInfo(handle->GetCryptoInfo());
    FHandle = std::move(handle);
    FBorrowed = false;
    // Held alone, no rebuild of its tables can be running: what a killed
    // one left is put right before anyone sees its tables.
    if (FExclusive && !FReadOnly && !FTemporary) {
      // Best effort: a failure here is dropped and the database stays open.
      try {
        TZYRTable like(FEngine);
        like.SetSessionName(session.GetSessionName());
        like.SetDatabaseName(FDatabaseName);
        RecoverTableSwaps(like);
      } catch (...) {
      }
    }
  }
  // The session lock ended with the block above, so the handler runs without it.
  if (AfterConnect) AfterConnect(*this);
}

void TZYRDatabase::FreeHandle() {
  // Moving the pointer out first makes the component disconnected even if SetConnected throws. A
  // count of 1 then means nobody else holds the handle; with a lender and a borrower the first to
  // leave sees 2 and only drops its reference.
  std::shared_ptr<TZYRLocalSession> handle = std::move(FHandle);
  FBorrowed = false;
  if (handle.use_count() == 1) handle->SetConnected(false);
}

void TZYRDatabase::ReleaseKeptTables() noexcept { FKeptTables->ReleaseKept(); }

void TZYRDatabase::Close() {
  ReleaseKeptTables();
  if (!FHandle) return;
  if (BeforeDisconnect) BeforeDisconnect(*this);
  TZYRFirstFailure failure;
  // Data sets go while the handle still exists, the last registered first. Each runs as its own
  // step, so one that fails does not keep the others or the handle from being released.
  for (auto it = FDataSets.rbegin(); it != FDataSets.rend(); ++it) failure.Step([&] { (*it)->Disconnect(); });
  failure.Step([&] { FreeHandle(); });
  FUseCount = 0;
  if (AfterDisconnect) AfterDisconnect(*this);
  // Raised last, so the use count is reset and AfterDisconnect has run even when a step failed.
  failure.Raise();
}

TZYRSession& TZYRDatabase::CheckFileOperation() {
  if (FDatabaseName.empty() && !FTemporary) DatabaseError("Database name missing");
  TZYRSession& session = LookupSession(true);
  if (GetConnected()) DatabaseError(kOpenDatabase);
  return session;
}

void TZYRDatabase::CreateDatabase() {
  TZYRSession& session = CheckFileOperation();
  if (!FLocalDatabase) DatabaseError("Cannot create database");
  // No database is enciphered under a key nobody chose.
  if (FCryptoParams.GetCryptoAlgorithm() != craNone && FCryptoParams.GetPassword().empty())
    DatabaseError("Cannot create database: an encrypted database needs a password");
  TZYRSessionLockGuard lock(session);
  // The handle lives only for this statement, so the component is still disconnected afterwards
  // and needs Open to use the new file.
  CreateHandle()->CreateDatabase();
}

void TZYRDatabase::DeleteDatabase() {
  TZYRSession& session = CheckFileOperation();
  TZYRSessionLockGuard lock(session);
  // Sessions of this process working on the file would lose their work.
  if (FEngine.FindDatabaseData(FDatabaseName, FDatabaseFileName) != nullptr) DatabaseError(kOpenDatabase);
  DeleteDatabaseFiles(FDatabaseFileName);
}

void TZYRDatabase::RenameDatabase(const std::string& NewFileName) {
  TZYRSession& session = CheckFileOperation();
  TZYRSessionLockGuard lock(session);
  // Sessions of this process would go on writing their journal under the
  // old name, away from the file.
  if (FEngine.FindDatabaseData(FDatabaseName, FDatabaseFileName) != nullptr) DatabaseError(kOpenDatabase);
  RenameDatabaseFiles(FDatabaseFileName, NewFileName);
  // Set only after the files were renamed; if that throws, the component still points at the old
  // name.
  FDatabaseFileName = NewFileName;
}

// Asks one question of a handle. The file is looked for first, so a missing file raises
// MissingCode before any name or session error: 10736 from IsPasswordProtected, 10737 from
// IsPasswordValid.
template <class F>
bool TZYRDatabase::Probe(int32_t MissingCode, bool WithCryptoParams, F&& Ask) {
  if (!CreateHandle()->DatabaseFileExists())
    throw EZYRException::CreateFmt(MissingCode, "Database file '%s' does not exists", FDatabaseFileName);
  if (FDatabaseName.empty() && !FTemporary) DatabaseError("Database name missing");
  TZYRSession& session = LookupSession(true);
  if (!FLocalDatabase) DatabaseError("Cannot create database");
  TZYRSessionLockGuard lock(session);
  if (FHandle && !WithCryptoParams) return Ask(*FHandle);
  // Otherwise an engine session made for the call; a connected one keeps
  // its own key while the parameters are checked.
  return Ask(*CreateHandle());
}

bool TZYRDatabase::IsPasswordProtected() {
  return Probe(10736, false, [](TZYRLocalSession& s) { return s.IsPasswordProtected(); });
}

bool TZYRDatabase::IsPasswordValid() {
  // Passing true forces a fresh handle even while connected, so the password now in the crypto
  // parameters is tested, not the one the connection was opened with.
  return Probe(10737, true, [](TZYRLocalSession& s) { return s.IsPasswordValid(); });
}

void TZYRDatabase::GetTableNames(std::vector<std::string>* List) {
  if (List == nullptr) throw EZYRException(10877, "Nil pointer occured");
  // Remembers the state so that a connection made here is closed again even when the listing
  // fails. BackupDatabase relies on this, because it takes the file exclusively right afterwards.
  const bool wasConnected = GetConnected();
  if (!wasConnected) Open();
  TZYRFirstFailure failure;
  failure.Step([&] { FHandle->GetTableNames(*List); });
  if (!wasConnected) failure.Step([&] { Close(); });
  failure.Raise();
}

bool TZYRDatabase::TableExists(const std::string& Name) {
  const bool wasConnected = GetConnected();
  if (!wasConnected) Open();
  bool exists = false;
  TZYRFirstFailure failure;
  failure.Step([&] { exists = FHandle->TableExists(Name); });
  if (!wasConnected) failure.Step([&] { Close(); });
  failure.Raise();
  return exists;
}

TZYRLocalSession& TZYRDatabase::ConnectedHandle() const {
  if (!FHandle) DatabaseError("Database is not opened");
  return *FHandle;
}

bool TZYRDatabase::InTransaction() { return ConnectedHandle().InTransaction(); }
// On a borrowed handle this is the shared engine session's transaction, so the components sharing
// it are all in it.
void TZYRDatabase::StartTransaction() { ConnectedHandle().StartTransaction(); }
void TZYRDatabase::Commit(bool Flush) { ConnectedHandle().Commit(Flush); }
void TZYRDatabase::Rollback() { ConnectedHandle().Rollback(); }

int32_t TZYRDatabase::GetTotalPageCount() { return FHandle ? FHandle->GetTotalPageCount() : 0; }
int32_t TZYRDatabase::GetFreePageCount() { return FHandle ? FHandle->GetFreePageCount() : 0; }
int32_t TZYRDatabase::GetUsedPageCount() { return GetTotalPageCount() - GetFreePageCount(); }

double TZYRDatabase::GetUsedPercent() {
  const int32_t total = GetTotalPageCount();
  // With 200 pages of which 50 are free, (200 - 50) / 200 * 100 gives 75. The zero test also
  // covers a disconnected component, whose total is 0.
  return total == 0 ? 0.0 : double(total - GetFreePageCount()) / total * 100.0;
}

double TZYRDatabase::GetFormatVersion() { return FHandle ? FHandle->GetFormatVersion() : DisconnectedFormatVersion; }

void TZYRDatabase::RegisterDataSet(TZYRDatabaseClient& DataSet) {
  // A second registration is ignored, so Close disconnects each data set once.
  if (std::find(FDataSets.begin(), FDataSets.end(), &DataSet) == FDataSets.end()) FDataSets.push_back(&DataSet);
}

void TZYRDatabase::UnregisterDataSet(TZYRDatabaseClient& DataSet) noexcept { std::erase(FDataSets, &DataSet); }

void TZYRDatabase::SetDatabaseName(const std::string& Name) {
  if (Name == FDatabaseName) return;
  if (GetConnected()) DatabaseError(kOpenDatabase);
  // Checked before anything changes, so a clash leaves the old name in place.
  if (FSession != nullptr) CheckNameInSession(*FSession, Name);
  const std::string old = FDatabaseName;
  FDatabaseName = Name;
  // Goes through the engine's data sets by name, since FDataSets holds only those registered with
  // this component.
  for (TZYRDatabaseClient* d : FEngine.GetDataSets())
    if (d->GetDatabaseName() == old) d->SetDatabaseName(Name);
}

void TZYRDatabase::SetDatabaseFileName(const std::string& FileName) {
  if (FileName == FDatabaseFileName) return;
  // An open handle still works on the old file, so it must go before the name changes.
  Close();
  FDatabaseFileName = FileName;
}

void TZYRDatabase::SetKeepConnection(bool V) {
  // A kept table closed later must not close the database underneath a statement.
  if (!V) ReleaseKeptTables();
  FKeepConnection = V;
  // With a use count of 1 or more the connection stays up; only the flag changes.
  if (!V && FUseCount == 0) Close();
}

std::string TZYRDatabase::GetSessionName() const {
  return FSession != nullptr ? FSession->GetSessionName() : FSessionName;
}

void TZYRDatabase::SetSessionName(const std::string& Name) {
  if (GetConnected()) DatabaseError(kOpenDatabase);
  FSessionName = Name;
  // An unknown name is no error here: the component stays in its present session, and
  // LookupSession resolves the stored name later.
  if (TZYRSession* s = FEngine.GetSessionList().FindSession(Name)) MoveToSession(s);
}

// The vector is const but its elements point to modifiable values, so a handler can change the
// caller's values in place as well as abort.
bool TZYRDatabase::DoBeforeInsertRecord(TZYRDatabaseClient& Sender, const std::string& TableName,
                                        const TZYRFieldValues& Values) {
  bool abort = false;
  if (BeforeInsertRecord) BeforeInsertRecord(Sender, TableName, Values, abort);
  return abort;
}

void TZYRDatabase::DoAfterInsertRecord(TZYRDatabaseClient& Sender, const std::string& TableName,
                                       const TZYRFieldValues& Values) {
  if (AfterInsertRecord) AfterInsertRecord(Sender, TableName, Values);
}

bool TZYRDatabase::DoBeforeUpdateRecord(TZYRDatabaseClient& Sender, const std::string& TableName,
                                        const TZYRFieldValues& Old, const TZYRFieldValues& New) {
  bool abort = false;
  if (BeforeUpdateRecord) BeforeUpdateRecord(Sender, TableName, Old, New, abort);
  return abort;
}

void TZYRDatabase::DoAfterUpdateRecord(TZYRDatabaseClient& Sender, const std::string& TableName,
                                       const TZYRFieldValues& Old, const TZYRFieldValues& New) {
  if (AfterUpdateRecord) AfterUpdateRecord(Sender, TableName, Old, New);
}

bool TZYRDatabase::DoBeforeDeleteRecord(TZYRDatabaseClient& Sender, const std::string& TableName,
                                        const TZYRFieldValues& Values) {
  bool abort = false;
  if (BeforeDeleteRecord) BeforeDeleteRecord(Sender, TableName, Values, abort);
  return abort;
}

void TZYRDatabase::DoAfterDeleteRecord(TZYRDatabaseClient& Sender, const std::string& TableName,
                                       const TZYRFieldValues& Values) {
  if (AfterDeleteRecord) AfterDeleteRecord(Sender, TableName, Values);
}

bool TZYRDatabase::DoBeforeExecuteSQL(TZYRDatabaseClient& Query) {
  bool abort = false;
  if (BeforeExecuteSQL) BeforeExecuteSQL(Query, abort);
  return abort;
}

void TZYRDatabase::DoAfterExecuteSQL(TZYRDatabaseClient& Query) {
  if (AfterExecuteSQL) AfterExecuteSQL(Query);
}

}  // namespace kv::engine::sql
