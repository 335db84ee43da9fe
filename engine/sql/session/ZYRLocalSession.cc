/*
 * Binds one session to the shared database object its engine's registry keeps for a file, and runs
 * connecting, transactions and questions about the file against that object. FDatabaseData is the
 * central state: it is set while connected and, for a short time, while a database is being
 * created. Connecting finds or makes the object, and disconnecting undoes this in a fixed order:
 * kept handles, transaction, session, then the object itself. Operations that need a connection go
 * through Attached, while those that may be asked unconnected go through Probe.
 */
#include "engine/sql/session/ZYRLocalSession.h"

#include <algorithm>

#include "engine/base/runtime/ZYRException.h"
#include "engine/base/runtime/ZYRFirstFailure.h"
#include "engine/sql/services/ZYREngine.h"
#include "engine/storage/pages/ZYRDiskPageManager.h"
#include "engine/storage/database/ZYRDatabaseData.h"
#include "engine/storage/transactions/ZYRTransaction.h"

namespace kv::engine::sql {

TZYRLocalSession::TZYRLocalSession(TZYREngine& Engine) : FEngine(Engine) {}

TZYRLocalSession::~TZYRLocalSession() {
  try {
    SetConnected(false);
  } catch (...) {
    // Disconnect has detached the session whatever failed; nobody is left
    // to tell.
  }
}

TZYRDatabaseData* TZYRLocalSession::FindDatabaseData() {
  return FEngine.FindDatabaseData(GetDatabaseName(), GetDatabaseFileName());
}

TZYRDatabaseData& TZYRLocalSession::CreateDatabaseData() {
  return FEngine.CreateDiskDatabaseData(GetDatabaseFileName());
}

TZYRDatabaseData& TZYRLocalSession::FindOrCreateDatabaseData() {
  // The lock spans both the search and the creation, so two sessions cannot both miss and make two
  // objects for one file. SetConnected already holds it when it comes here through Connect, so the
  // registry lock has to be re-entrant.
  TZYRRegistryLock guard(FEngine);
  if (TZYRDatabaseData* found = FindDatabaseData()) return *found;
  return CreateDatabaseData();
}

void TZYRLocalSession::SetConnected(bool Value) {
  // Disconnect dereferences FDatabaseData without a test and relies on this return when there is
  // nothing to disconnect.
  if (Value == GetConnected()) return;
  TZYRRegistryLock guard(FEngine);
  if (Value)
    Connect();
  else
    Disconnect();
}

void TZYRLocalSession::Connect() {
  FTransaction.reset();
  TZYRDatabaseData& data = FindOrCreateDatabaseData();
  try {
    data.ConnectSession(*this);
  } catch (...) {
    // FDatabaseData is still nil here, so a later SetConnected(false) would return at once and not
    // give the object back; it has to be released now.
    FEngine.ReleaseDatabaseData(data);
    throw;
  }
  FDatabaseData = &data;
}

// Each step that may raise is wrapped, so that the session ends up detached even when a rollback
// or the disconnect fails; the destructor relies on this. The failure is raised at the very end,
// when the session's own state is already reset.
void TZYRLocalSession::Disconnect() {
  ReleaseKeptHandles();
  TZYRDatabaseData& data = *FDatabaseData;
  TZYRFirstFailure failure;
  if (FTransaction) failure.Step([&] { EndTransaction(false, false); });
  failure.Step([&] { data.DisconnectSession(*this); });
  FDatabaseData = nullptr;
  // The session number is cleared after DisconnectSession, which still receives the session with
  // its number in place.
  SetSessionID(-1);
  FEngine.ReleaseDatabaseData(data);
  failure.Raise();
}

void TZYRLocalSession::CreateDatabase() {
  TZYRRegistryLock guard(FEngine);
  // An object in the registry means that some session has this database open, perhaps this one, so
  // creation is refused before anything is touched.
  if (FindDatabaseData() != nullptr) throw EZYRException(20092, "Cannot create database. Database is already open");
  TZYRDatabaseData& data = CreateDatabaseData();
  // The session counts as connected while the storage layer creates the database, and is detached
  // again before a failure is raised.
  FDatabaseData = &data;
  TZYRFirstFailure failure;
  failure.Step([&] { data.CreateDatabase(*this); });
  FDatabaseData = nullptr;
  FEngine.ReleaseDatabaseData(data);
  failure.Raise();
}

// Each caller's question runs against the first object available: the attached one, the
// registry's, or a new one. With the file open in another session, for example, the second case
// answers and nothing is made or released.
template <class F>
auto TZYRLocalSession::Probe(F&& Ask) {
  TZYRRegistryLock guard(FEngine);
  if (FDatabaseData) return Ask(*FDatabaseData);
  if (TZYRDatabaseData* found = FindDatabaseData()) return Ask(*found);
  TZYRDatabaseData& made = CreateDatabaseData();
  // The destructor of this local frees the new object after Ask has produced its result, and also
  // when Ask raises. It serves callers that return nothing as well, where code placed after a
  // stored result would not compile.
  struct Release {
    TZYREngine& Engine;
    TZYRDatabaseData& Data;
    ~Release() { Engine.ReleaseDatabaseData(Data); }
  } release{FEngine, made};
  return Ask(made);
}

// The code passed in tells which operation was tried without a connection: 10813 comes from
// StartTransaction, 10815 from Commit, 10817 from Rollback.
TZYRDatabaseData& TZYRLocalSession::Attached(int32_t Code) const {
  if (FDatabaseData == nullptr) throw EZYRException(Code, "Nil pointer occured");
  return *FDatabaseData;
}

void TZYRLocalSession::Flush() { Attached(11235).Flush(); }
double TZYRLocalSession::GetFormatVersion() { return Attached(11235).GetFormatVersion(*this); }
int32_t TZYRLocalSession::GetTotalPageCount() { return Attached(11235).GetTotalPageCount(*this); }
int32_t TZYRLocalSession::GetFreePageCount() { return Attached(11235).GetFreePageCount(*this); }

bool TZYRLocalSession::IsEncrypted() {
  return Probe([&](TZYRDatabaseData& d) { return d.IsEncrypted(*this); });
}
bool TZYRLocalSession::IsPasswordProtected() {
  return Probe([&](TZYRDatabaseData& d) { return d.IsPasswordProtected(*this); });
}
bool TZYRLocalSession::IsPasswordValid() {
  return Probe([&](TZYRDatabaseData& d) { return d.IsPasswordValid(*this); });
}
// Looks at the file name alone, without the registry, its lock or a database object.
bool TZYRLocalSession::DatabaseFileExists() { return TZYRDiskPageManager::DatabaseFileExists(GetDatabaseFileName()); }

// Asked of a connected session; otherwise answered like a probe, so that no
// object made for the question stays behind.
void TZYRLocalSession::GetTableNames(std::vector<std::string>& Names) {
  Probe([&](TZYRDatabaseData& d) { d.GetTableNames(Names); });
}
bool TZYRLocalSession::TableExists(const std::string& Name) {
  return Probe([&](TZYRDatabaseData& d) { return d.TableExists(Name); });
}

void TZYRLocalSession::EmbedIntoFile(const std::string& HostFileName, const std::string& TargetFileName) {
  Probe([&](TZYRDatabaseData& d) { d.EmbedIntoFile(*this, HostFileName, TargetFileName); });
}
void TZYRLocalSession::RemoveFromFile() {
  Probe([&](TZYRDatabaseData& d) { d.RemoveFromFile(*this); });
}
bool TZYRLocalSession::IsDatabaseFile() {
  return Probe([&](TZYRDatabaseData& d) { return d.IsDatabaseFile(*this); });
}

void TZYRLocalSession::StartTransaction() {
  TZYRRegistryLock guard(FEngine);
  TZYRDatabaseData& data = Attached(10813);
  if (FTransaction)
    throw EZYRException::CreateFmt(10814, "Transaction already started in database '%s'", data.GetDatabaseFileName());
  // Checked against the attached object's file name, after the checks for a connection and for an
  // open transaction, so those errors come first.
  if (data.GetDatabaseFileName() == MemoryDatabaseName || data.GetDatabaseFileName() == TemporaryDatabaseName)
    throw EZYRException(10831, "Cannot start transaction. Only disk databases are allowed for this");
  FTransaction = std::make_unique<TZYRTransaction>(*this, data);
}

void TZYRLocalSession::Commit(bool Flush) {
  TZYRDatabaseData& data = Attached(10815);
  if (!FTransaction)
    throw EZYRException::CreateFmt(10816, "Transaction is not started in database '%s'", data.GetDatabaseFileName());
  EndTransaction(true, Flush);
}

void TZYRLocalSession::Rollback() {
  TZYRDatabaseData& data = Attached(10817);
  if (!FTransaction)
    throw EZYRException::CreateFmt(10818, "Transaction is not started in database '%s'", data.GetDatabaseFileName());
  EndTransaction(false, false);
}

void TZYRLocalSession::EndTransaction(bool Commit, bool Flush) {
  // Handles kept for the transaction go before its locks do.
  ReleaseKeptHandles();
  // The storage transaction ends (rolled back at worst) whatever happens, so
  // it goes with the call.
  std::unique_ptr<TZYRTransaction> transaction = std::move(FTransaction);
  // FTransaction is already empty at this point, so InTransaction answers false during the commit
  // or rollback, and a failed commit cannot be tried again through this session.
  if (Commit)
    transaction->Commit(Flush);
  else
    transaction->Rollback();
}

void TZYRLocalSession::AddKeptHandles(TZYRKeptHandles& Holder) {
  // A holder may register repeatedly; it is listed once, so one removal is enough.
  if (std::find(FKeptHandles.begin(), FKeptHandles.end(), &Holder) == FKeptHandles.end())
    FKeptHandles.push_back(&Holder);
}

void TZYRLocalSession::RemoveKeptHandles(TZYRKeptHandles& Holder) noexcept { std::erase(FKeptHandles, &Holder); }

void TZYRLocalSession::ReleaseKeptHandles() noexcept {
  // Each holder removes itself as it lets go.
  while (!FKeptHandles.empty()) {
    // The last entry is read anew on each pass because ReleaseKept may change the list. The
    // removal below does nothing if the holder has already gone, and otherwise makes sure the loop
    // ends.
    TZYRKeptHandles* holder = FKeptHandles.back();
    holder->ReleaseKept();
    RemoveKeptHandles(*holder);
  }
}

void TZYRLocalSession::ReleaseTableLocks() {
  if (FDatabaseData) FDatabaseData->ReleaseSessionLocks(GetSessionID());
}

}  // namespace kv::engine::sql
