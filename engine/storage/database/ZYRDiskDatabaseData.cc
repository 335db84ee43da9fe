#include "engine/storage/database/ZYRDiskDatabaseData.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <mutex>
#include <vector>

#include "engine/base/runtime/ZYRException.h"
#include "engine/base/runtime/ZYRFirstFailure.h"
#include "engine/base/streams/ZYRFileStream.h"
#include "engine/storage/pages/ZYRDatabaseFreeSpaceManager.h"
#include "engine/storage/pages/ZYRLockByteGuard.h"
#include "engine/storage/backup/ZYRPendingFile.h"
#include "engine/storage/catalogue/ZYRInternalFileFormat.h"
#include "engine/storage/database/ZYRPageOwnership.h"
#include "engine/storage/journal/ZYRRollbackJournal.h"
#include "engine/storage/cursor/ZYRBaseSession.h"
#include "engine/storage/cursor/ZYRCursor.h"
#include "engine/storage/disktable/ZYRDiskTableData.h"
#include "engine/storage/managers/ZYRBaseIndexManager.h"
#include "engine/storage/tabledata/ZYRTableData.h"

namespace kv::engine {

namespace {

using Guard = std::lock_guard<os::CriticalSection>;

// No session's temporary indexes to drop (a failed open, the destructor).
constexpr int32_t kNoSession = -1;

using TFirstFailure = TZYRFirstFailure;

// The header as it is on disk now; an exclusive store's copy is the truth
// (it may hold a page count not yet written).
const TZYRDatabaseHeader& CurrentHeader(TZYRDiskPageManager& Store) {
  if (!Store.IsExclusive()) {
    Guard guard(Store.GetLock());
    Store.ReadHeader();
  }
  return Store.GetHeader();
}

// The session's key material with the header's algorithm and mode.
TZYRCryptoInfo WithHeaderCipher(const TZYRCryptoInfo& Session, const TZYRDatabaseHeader& Header) {
  TZYRCryptoInfo info = Session;
  info.CryptoAlgorithm = Header.CryptoAlgorithm();
  info.CryptoMode = Header.CryptoMode();
  return info;
}

// Copies the whole of From to the end of the pending file To.
void CopyWhole(TZYRFileStream& From, TZYRPendingFile& To) {
  std::vector<uint8_t> buffer(1 << 20);
  From.Seek(0, 0);
  for (;;) {
    const int64_t n = From.Read(buffer.data(), int64_t(buffer.size()));
    if (n <= 0) break;
    if (To.Stream().Write(buffer.data(), n) != n)
      throw EZYRException::CreateFmt(11377, "Cannot replace file. FileName = %s, Error = %s", To.FileName(),
                                     "write failed");
  }
}

}  // namespace

TZYRDiskDatabaseData::TZYRDiskDatabaseData(TZYRSQLServices& Services, std::string DatabaseFileName)
    : TZYRDatabaseData(Services, std::move(DatabaseFileName)) {}

TZYRDiskDatabaseData::~TZYRDiskDatabaseData() {
  try {
    FreeFiles(kNoSession);
  } catch (...) {
    // A destructor cannot report; CheckClosed is the owner's check.
  }
}

void TZYRDiskDatabaseData::CheckClosed() const {
  if (FPageStore) throw EZYRException(10499, "Error - database file is not closed");
}

template <class F>
auto TZYRDiskDatabaseData::WithStore(TZYRBaseSession& Session, F&& Ask, bool* Probed) {
  Guard guard(GetCriticalSection());
  if (Probed) *Probed = !FPageStore;
  if (FPageStore) return Ask(*FPageStore);
  TZYRDiskPageManager probe(Session.GetLockParams());
  bool readOnly = true;
  probe.OpenFile(Session.GetDatabaseFileName(), readOnly, false, true);
  return Ask(probe);
}

void TZYRDiskDatabaseData::OpenFiles(TZYRBaseSession& Session) {
  Guard guard(GetCriticalSection());
  FLockParams = Session.GetLockParams();
  SetDatabaseFileName(Session.GetDatabaseFileName());
  FCryptoInfo = Session.GetCryptoInfo();
  if (FPageStore)
    throw EZYRException::CreateFmt(10498, "Error - database file %s is in use.", GetDatabaseFileName());
  auto store = std::make_unique<TZYRDiskPageManager>(FLockParams);
  store->SetCryptoInfo(FCryptoInfo);
  bool readOnly = Session.GetReadOnly();
  store->OpenFile(GetDatabaseFileName(), readOnly, Session.GetExclusive(), false);
  Session.SetReadOnly(readOnly);
  const TZYRDatabaseHeader& header = store->GetHeader();
  FCryptoInfo.CryptoAlgorithm = header.CryptoAlgorithm();
  FCryptoInfo.CryptoMode = header.CryptoAlgorithm() == 0 ? 0 : header.CryptoMode();
  FPageStore = std::move(store);
  SetPageManager(FPageStore.get());
  try {
    FSystemDirectory = std::make_unique<TZYRSystemDirectory>(FPageStore.get());
    FSystemDirectory->Load();
    FActiveSessions = std::make_unique<TZYRActiveSessionsFile>(FPageStore.get(), FLockParams);
    FActiveSessions->OpenFile(FSystemDirectory->GetFilePageNo(SystemFileActiveSessions));
    FTableList = std::make_unique<TZYRTableListFile>(FPageStore.get());
    FTableList->OpenFile(FSystemDirectory->GetFilePageNo(SystemFileTableList));
    FTableLocksManager = std::make_unique<TZYRTableLocksManager>(*FPageStore);
  } catch (...) {
    TFirstFailure ignored;
    ignored.Step([&] { FreeFiles(kNoSession); });
    throw;
  }
  FMaxSessionCount = FActiveSessions->GetMaxSessionCount();
  FPageSize = header.PageSize();
  FExtentPageCount = header.ExtentPageCount();
  FRandomSearchRetryCount = Session.GetDatabaseOptions()[OptRandomSearchRetryCount];
}

void TZYRDiskDatabaseData::FreeFiles(int32_t SessionID) {
  TFirstFailure failure;
  if (FTableLocksManager) failure.Step([&] { FTableLocksManager->CheckAllLocksRemoved(); });
  FTableLocksManager.reset();
  FActiveSessions.reset();
  FTableList.reset();
  FSystemDirectory.reset();
  if (SessionID != kNoSession)
    for (TZYRTableData* table : GetTableDatas())
      if (TZYRBaseIndexManager* indexes = table->GetIndexManager())
        failure.Step([&] { indexes->DeleteTemporaryIndexes(SessionID); });
  // Table data objects work on this page store and its files: they go with
  // it, or a later connection would reach the tables through a freed store.
  // One with cursors still attached stays for its owner (CheckUnused).
  for (TZYRTableData* table : GetTableDatas())
    if (table->GetCursorCount() == 0) ExtractTableData(*table);
  if (FPageStore) {
    failure.Step([&] { FPageStore->CheckNoPendingChanges(); });
    failure.Step([&] { FPageStore->CloseFile(); });
  }
  FPageStore.reset();
  SetPageManager(nullptr);
  failure.Raise();
}

void TZYRDiskDatabaseData::CloseFiles(TZYRBaseSession& Session) {
  Guard guard(GetCriticalSection());
  FreeFiles(Session.GetSessionID());
}

int32_t TZYRDiskDatabaseData::NewSessionID() {
  const std::vector<TZYRBaseSession*> sessions = GetSessions();
  for (int32_t id = 1;; ++id)
    if (std::none_of(sessions.begin(), sessions.end(), [&](TZYRBaseSession* s) { return s->GetSessionID() == id; }))
      return id;
}

void TZYRDiskDatabaseData::ConnectSession(TZYRBaseSession& Session) {
  Guard guard(GetCriticalSection());
  const bool first = !FPageStore;
  if (first) OpenFiles(Session);
  const bool exclusive = FPageStore->IsExclusive();
  int32_t slot = -1;  // a shared file's slot taken here
  try {
    const int32_t id = exclusive ? NewSessionID() : (slot = FActiveSessions->ConnectSession());
    const int32_t limit = exclusive ? kMaxConnections : std::min(FMaxSessionCount, kMaxConnections);
    auto& options = Session.GetDatabaseOptions();
    options[OptMaxSessionCount] = FMaxSessionCount;
    options[OptPageSize] = FPageSize;
    options[OptExtentPageCount] = FExtentPageCount;
    Session.GetCryptoInfo() = FCryptoInfo;
    const char* tooMany = "Cannot connect session, maximum number of connections exceeded. MaxSessionCount = %d";
    if (GetSessionCount() >= limit) throw EZYRException::CreateFmt(10843, tooMany, limit);
    if (id > limit) throw EZYRException::CreateFmt(11334, tooMany, limit);
    Session.SetSessionID(id);
    TZYRDatabaseData::ConnectSession(Session);
  } catch (...) {
    // A refused connection keeps no slot, and a refused first one no file.
    TFirstFailure ignored;
    if (slot >= 0) ignored.Step([&] { FActiveSessions->DisconnectSession(slot); });
    if (first) ignored.Step([&] { FreeFiles(kNoSession); });
    throw;
  }
  if (first && !FPageStore->IsReadOnly()) ReclaimLeakedPages(exclusive ? -1 : slot);
}

void TZYRDiskDatabaseData::WalkPages(TZYRPageOwnership& Owners) {
  TZYRTableListLockGuard tables(*FPageStore, FLockParams);
  if (!tables.Held())
    throw EZYRException::CreateFmt(10612, "Error locking Tables in database '%s'", GetDatabaseFileName());
  FTableList->Load();
  Owners.Walk(FSystemDirectory->GetEntries(), FTableList->GetRecords());
  if (!tables.Release())
    throw EZYRException::CreateFmt(10613, "Error unlocking Tables in database '%s'", GetDatabaseFileName());
}

std::vector<std::string> TZYRDiskDatabaseData::CheckPages() {
  Guard guard(GetCriticalSection());
  if (!FPageStore) throw EZYRException(10566, "Nil pointer occured");
  TZYRPageOwnership owners(*FPageStore, SystemSessionID);
  WalkPages(owners);
  return owners.GetProblems();
}

void TZYRDiskDatabaseData::ReclaimLeakedPages(int32_t OwnSlot) noexcept {
  // A page in use that nothing committed reaches may still be a live
  // transaction's new page; only with no other process is it surely leaked.
  const auto alone = [&] { return OwnSlot < 0 || !FActiveSessions->OthersConnected(OwnSlot); };
  try {
    if (!alone()) return;
    const int32_t counter = FPageStore->GetStateCounter();
    // Pages need no header read each: a commit meanwhile ends the reclaim below.
    struct TAlone : TZYRPageVisibility {
      int32_t Counter = 0;
      bool MustRefresh(int32_t Seen) override { return Seen < Counter; }
      bool TrustedStateCounter(int32_t& Value) override {
        Value = Counter;
        return true;
      }
    } visibility;
    visibility.Counter = counter;
    TZYRPageOwnership owners(*FPageStore, SystemSessionID, false, &visibility);
    WalkPages(owners);
    if (!owners.GetProblems().empty()) return;  // a damaged file is a repair's, not ours
    const std::vector<int32_t> leaked = owners.GetLeakedPages();
    TZYRStateLockGuard state(*FPageStore, FLockParams);
    if (!state.Held()) return;
    // A process that came meanwhile and committed may own what we walked past.
    if (FPageStore->GetStateCounter() != counter || !alone()) return;
    TZYRDatabaseFreeSpaceManager& maps = *FPageStore->GetFreeSpaceManager();
    if (!leaked.empty()) maps.Reclaim(leaked);
    maps.SyncExtentMaps();
    maps.FlushMaps();
    state.Release();
  } catch (...) {
    // The pages stay taken, as they were: leaked, never handed out twice.
  }
}

void TZYRDiskDatabaseData::DisconnectSession(TZYRBaseSession& Session) {
  Guard guard(GetCriticalSection());
  // Only a connected session has a slot: a second disconnection must not
  // free the slot another session has taken since.
  const std::vector<TZYRBaseSession*> sessions = GetSessions();
  if (std::find(sessions.begin(), sessions.end(), &Session) == sessions.end()) return;
  TZYRDatabaseData::DisconnectSession(Session);
  TFirstFailure failure;
  if (FPageStore && !FPageStore->IsExclusive() && Session.GetSessionID() >= 0)
    failure.Step([&] { FActiveSessions->DisconnectSession(Session.GetSessionID()); });
  if (GetSessionCount() == 0 && FPageStore) failure.Step([&] { FreeFiles(Session.GetSessionID()); });
  failure.Raise();
}

bool TZYRDiskDatabaseData::LockTables() { return FPageStore && FPageStore->LockTables(); }
bool TZYRDiskDatabaseData::UnlockTables() { return FPageStore && FPageStore->UnlockTables(); }

void TZYRDiskDatabaseData::GetTableNames(std::vector<std::string>& Names) {
  Guard guard(GetCriticalSection());
  if (!FPageStore) return TZYRDatabaseData::GetTableNames(Names);
  TZYRTableListLockGuard tables(*FPageStore, FLockParams);
  if (!tables.Held())
    throw EZYRException::CreateFmt(10612, "Error locking Tables in database '%s'", GetDatabaseFileName());
  FTableList->GetTableNames(Names);
  if (!tables.Release())
    throw EZYRException::CreateFmt(10613, "Error unlocking Tables in database '%s'", GetDatabaseFileName());
}

bool TZYRDiskDatabaseData::TableExists(const std::string& Name) {
  Guard guard(GetCriticalSection());
  if (!FPageStore) return TZYRDatabaseData::TableExists(Name);
  TZYRTableListLockGuard tables(*FPageStore, FLockParams);
  if (!tables.Held())
    throw EZYRException::CreateFmt(10614, "Error locking Tables in database '%s'", GetDatabaseFileName());
  const bool exists = FTableList->TableExists(Name);
  if (!tables.Release())
    throw EZYRException::CreateFmt(10615, "Error unlocking Tables in database '%s'", GetDatabaseFileName());
  return exists;
}

bool TZYRDiskDatabaseData::FindTableListRecord(const std::string& TableName, TZYRTableListRecord& Record) {
  Guard guard(GetCriticalSection());
  if (!FTableList) return false;
  // Read under the table-list byte, as every reader of the list is.
  TZYRTableListLockGuard tables(*FPageStore, FLockParams);
  if (!tables.Held())
    throw EZYRException::CreateFmt(10614, "Error locking Tables in database '%s'", GetDatabaseFileName());
  const bool found = FTableList->FindTable(TableName, Record);
  if (!tables.Release())
    throw EZYRException::CreateFmt(10615, "Error unlocking Tables in database '%s'", GetDatabaseFileName());
  return found;
}

void TZYRDiskDatabaseData::CreateDatabase(TZYRBaseSession& Session) {
  Guard guard(GetCriticalSection());
  // Creating replaces the file: never under sessions that have it open.
  if (FPageStore)
    throw EZYRException::CreateFmt(10498, "Error - database file %s is in use.", GetDatabaseFileName());
  const auto& options = Session.GetDatabaseOptions();
  FLockParams = Session.GetLockParams();
  FCryptoInfo = Session.GetCryptoInfo();
  FMaxSessionCount = options[OptMaxSessionCount];
  FPageSize = options[OptPageSize];
  FExtentPageCount = options[OptExtentPageCount];
  FRandomSearchRetryCount = options[OptRandomSearchRetryCount];
  TZYRDiskPageManager store(FLockParams);
  store.SetCryptoInfo(FCryptoInfo);
  store.CreateFile(Session.GetDatabaseFileName(), FPageSize, FExtentPageCount);
  TFirstFailure failure;
  bool built = false;
  failure.Step([&] {
    TZYRSystemDirectory directory(&store);
    TZYRActiveSessionsFile sessions(&store, FLockParams);
    TZYRTableListFile list(&store);
    directory.CreateFile();
    directory.AddFile(SystemFileActiveSessions, sessions.CreateFile(FMaxSessionCount));
    directory.AddFile(SystemFileTableList, list.CreateFile());
    directory.Save();
    store.ApplyChanges(SystemSessionID);
    store.Flush();
    built = true;
  });
  if (!built) failure.Step([&] { store.CancelChanges(SystemSessionID); });
  failure.Step([&] { store.CloseFile(); });
  failure.Raise();
}

std::unique_ptr<TZYRTableData> TZYRDiskDatabaseData::CreateTableData(TZYRCursor& Cursor) {
  Guard guard(GetCriticalSection());
  // A table data object works on the open file's page store.
  if (!FPageStore) throw EZYRException(10566, "Nil pointer occured");
  auto table = std::make_unique<TZYRDiskTableData>(this);
  table->SetTableName(Cursor.GetTableName());
  return table;
}

void TZYRDiskDatabaseData::Flush() {
  Guard guard(GetCriticalSection());
  if (FPageStore) FPageStore->Flush();
}

double TZYRDiskDatabaseData::GetFormatVersion(TZYRBaseSession& Session) {
  return WithStore(Session, [](TZYRDiskPageManager& s) { return CurrentHeader(s).Version(); });
}

int32_t TZYRDiskDatabaseData::GetTotalPageCount(TZYRBaseSession& Session) {
  return WithStore(Session, [](TZYRDiskPageManager& s) { return s.GetPageCount(); });
}

int32_t TZYRDiskDatabaseData::GetFreePageCount(TZYRBaseSession&) {
  Guard guard(GetCriticalSection());
  return FPageStore ? FPageStore->GetFreeSpaceManager()->GetFreePageCount() : 0;
}

bool TZYRDiskDatabaseData::IsEncrypted(TZYRBaseSession& Session) {
  try {
    return WithStore(Session, [](TZYRDiskPageManager& s) { return CurrentHeader(s).CryptoAlgorithm() != 0; });
  } catch (const EZYRException&) {
    if (FPageStore) throw;
    return false;  // a file that cannot be read is not known to be encrypted
  }
}

bool TZYRDiskDatabaseData::IsPasswordProtected(TZYRBaseSession& Session) {
  try {
    return WithStore(Session, [](TZYRDiskPageManager& s) {
      const TZYRDatabaseHeader& h = CurrentHeader(s);
      return h.CryptoAlgorithm() != 0 && h.PasswordFlag();
    });
  } catch (const EZYRException&) {
    if (FPageStore) throw;
    return false;
  }
}

bool TZYRDiskDatabaseData::IsPasswordValid(TZYRBaseSession& Session) {
  try {
    bool probed = false;
    return WithStore(
        Session,
        [&](TZYRDiskPageManager& s) {
          const TZYRDatabaseHeader& h = CurrentHeader(s);
          TZYRCryptoInfo check = WithHeaderCipher(Session.GetCryptoInfo(), h);
          if (probed) {
            FCryptoInfo = check;
            Session.GetCryptoInfo() = check;
          }
          return h.CryptoAlgorithm() == 0 || VerifyKeyCheckBlock(h.KeyCheckBlock(), check);
        },
        &probed);
  } catch (const EZYRException&) {
    if (FPageStore) throw;
    return false;  // a file that cannot be opened proves no password
  }
}

void TZYRDiskDatabaseData::EmbedIntoFile(TZYRBaseSession& Session, const std::string& HostFileName,
                                         const std::string& TargetFileName) {
  Guard guard(GetCriticalSection());
  const std::string& database = Session.GetDatabaseFileName();
  {
    // The copy must hold committed data only: an exclusive open puts back
    // what a dead writer's journal holds (and refuses a file in use).
    TZYRDiskPageManager settle(Session.GetLockParams());
    bool readOnly = false;
    settle.OpenFile(database, readOnly, true, true);
    settle.CloseFile();
  }
  // Written beside the target and renamed over it when complete, so the
  // target may even be the host file.
  TZYRPendingFile target(TargetFileName);
  {
    TZYRFileStream host(HostFileName, fmOpenRead | fmShareDenyNone);
    CopyWhole(host, target);
  }
  {
    TZYRFileStream data(database, fmOpenRead | fmShareExclusive);
    CopyWhole(data, target);
  }
  // A journal beside the target belongs to the file being replaced, and the
  // next open would roll it back into the copy. The host's own journal stays
  // when the host is the target: its bytes come first, where they were.
  std::error_code sameError;
  if (!std::filesystem::equivalent(HostFileName, TargetFileName, sameError)) {
    TZYRRollbackJournal replaced;
    replaced.Attach(TargetFileName, Session.GetLockParams());
    replaced.Discard();
  }
  target.Commit();
}

void TZYRDiskDatabaseData::RemoveFromFile(TZYRBaseSession& Session) {
  Guard guard(GetCriticalSection());
  if (FPageStore) return FPageStore->RemoveFromFile(Session.GetDatabaseFileName());
  TZYRDiskPageManager store(Session.GetLockParams());
  store.RemoveFromFile(Session.GetDatabaseFileName());
}

bool TZYRDiskDatabaseData::IsDatabaseFile(TZYRBaseSession& Session) {
  Guard guard(GetCriticalSection());
  if (FPageStore) return true;
  const std::string& name = Session.GetDatabaseFileName();
  if (!TZYRDiskPageManager::DatabaseFileExists(name)) return false;
  TZYRDiskPageManager store(Session.GetLockParams());
  return store.IsDatabaseFile(name);
}

void TZYRDiskDatabaseData::GetLockedTables(int32_t SessionID, std::vector<TZYRTableLockItemForSession>& List) {
  if (FTableLocksManager) FTableLocksManager->GetLockedTables(SessionID, List);
}

bool TZYRDiskDatabaseData::LockTable(const std::string& TableName, int32_t SessionID, uint8_t Mode,
                                     TZYRTableLockCounters* Counters) {
  TZYRTableListRecord record;
  if (!FTableLocksManager || !FindTableListRecord(TableName, record)) return false;
  // Retries sleep outside the database lock and between the manager's calls.
  return FTableLocksManager->LockTableWithRetries(FLockParams, &record, TableName, SessionID, Mode, Counters);
}

bool TZYRDiskDatabaseData::UnlockTable(const std::string& TableName, int32_t SessionID,
                                       TZYRTableLockCounters* Counters) {
  if (!FTableLocksManager) return false;
  return FTableLocksManager->UnlockTableLocks(TableName, SessionID, Counters);
}

bool TZYRDiskDatabaseData::LockAllRecords(const std::string& TableName, int32_t SessionID,
                                          TZYRTableLockCounters* Counters) {
  return FTableLocksManager && FTableLocksManager->LockAllRecords(TableName, SessionID, Counters);
}

void TZYRDiskDatabaseData::ReleaseSessionLocks(int32_t SessionID) {
  if (FTableLocksManager) FTableLocksManager->ReleaseSessionLocks(SessionID);
}

}  // namespace kv::engine
