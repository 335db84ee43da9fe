#include "engine/storage/locks/ZYRTableLocksManager.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "engine/base/runtime/ZYRException.h"

namespace kv::engine {

namespace {

using Guard = std::lock_guard<os::CriticalSection>;

void CheckMode(int32_t Mode, int32_t Code) {
  if (!IsValidTableLockMode(Mode)) throw EZYRException::CreateFmt(Code, "Error - invalid lock type = %d", Mode);
}

TZYRTableSessionLocks NewSessionLocks(int32_t SessionID) {
  TZYRTableSessionLocks s;
  s.SessionID = SessionID;
  return s;
}

[[noreturn]] void RaiseNoItem(int32_t Code, int32_t ItemCount) {
  throw EZYRException::CreateFmt(Code, "Invalid item number - ItemNo = %d, ItemCount = %d", -1, ItemCount);
}

[[noreturn]] void RaiseNoSession(int32_t Code, int32_t SessionID, std::string_view TableName) {
  throw EZYRException::CreateFmt(Code, "Cannot find session %d for locking table '%s'", SessionID,
                                 std::string(TableName));
}

// The order in which all of a session's table locks are given back: "X" last,
// so no mode taken under it is left without a lock of its own meanwhile.
// Raised by an internal file's open that met its mutex held too long.
constexpr int32_t kMutexHeldCode = 10661;

constexpr TZYRTableLockMode kReleaseOrder[] = {TableLockS, TableLockIRW, TableLockRW, TableLockIS, TableLockX};

}  // namespace

TZYRTableLocksManager::TZYRTableLocksManager(std::string DatabaseFileName, bool Exclusive,
                                             TableLocksFileFactory Factory)
    : FDatabaseFileName(std::move(DatabaseFileName)), FExclusive(Exclusive), FFactory(std::move(Factory)) {}

TZYRTableLocksManager::TZYRTableLocksManager(TZYRDiskPageManager& PageStore)
    : TZYRTableLocksManager(PageStore.GetDatabaseFile().GetFileName(), PageStore.IsExclusive(),
                            [&PageStore] {
                              return std::make_unique<TZYRTableLocksFile>(&PageStore, PageStore.GetLockParams());
                            }) {}

TZYRTableLocksManager::~TZYRTableLocksManager() = default;

void TZYRTableLocksManager::CheckAllLocksRemoved() const {
  Guard guard(FLock);
  if (!FItems.empty())
    throw EZYRException::CreateFmt(10811, "Error - not all locks were removed from database file '%s'",
                                   FDatabaseFileName);
}

int32_t TZYRTableLocksManager::GetItemCount() const {
  Guard guard(FLock);
  return int32_t(FItems.size());
}

TZYRTableLockItem* TZYRTableLocksManager::FindItem(std::string_view TableName) {
  // A table is mostly named as its item was: the bytes are compared first,
  // as no two items have names the collation takes for one.
  for (auto& item : FItems)
    if (item->TableName == TableName) return item.get();
  for (auto& item : FItems)
    if (TZYRTableListFile::SameName(item->TableName, TableName)) return item.get();
  return nullptr;
}

TZYRTableLockItem& TZYRTableLocksManager::AddItem(std::string_view TableName, int32_t SessionID) {
  auto item = std::make_unique<TZYRTableLockItem>();
  item->TableName = std::string(TableName);
  item->SessionLocks.push_back(NewSessionLocks(SessionID));
  FItems.push_back(std::move(item));
  return *FItems.back();
}

void TZYRTableLocksManager::RemoveItem(const TZYRTableLockItem& Item) {
  std::erase_if(FItems, [&](const auto& p) { return p.get() == &Item; });
}

TZYRTableSessionLocks* TZYRTableLocksManager::FindSessionLocks(TZYRTableLockItem& Item, int32_t SessionID) {
  for (auto& s : Item.SessionLocks)
    if (s.SessionID == SessionID) return &s;
  return nullptr;
}

TZYRTableSessionLocks& TZYRTableLocksManager::GetSessionLocks(TZYRTableLockItem& Item, int32_t SessionID) {
  if (auto* s = FindSessionLocks(Item, SessionID)) return *s;
  Item.SessionLocks.push_back(NewSessionLocks(SessionID));
  return Item.SessionLocks.back();
}

void TZYRTableLocksManager::RemoveIfUnused(TZYRTableLockItem& Item, int32_t SessionID) {
  std::erase_if(Item.SessionLocks, [&](const TZYRTableSessionLocks& s) {
    return s.SessionID == SessionID && s.Counters.Empty() && !s.Counters.RecordLocked &&
           !s.Counters.AllRecordsLocked && s.FileLocks == 0;
  });
  if (Item.SessionLocks.empty()) RemoveItem(Item);
}

bool TZYRTableLocksManager::IsCompatible(const TZYRTableSessionLocks& Other, TZYRTableLockMode Mode) {
  const TZYRTableLockCounters& c = Other.Counters;
  switch (Mode) {
    case TableLockIS: return c.XCount == 0;
    case TableLockS: return c.XCount == 0 && c.RWCount == 0;
    case TableLockIRW: return c.XCount == 0 && c.IRWCount == 0 && c.RWCount == 0;
    case TableLockRW: return c.XCount == 0 && c.IRWCount == 0 && c.RWCount == 0 && c.SCount == 0;
    default: return false;  // "X": any record of another session refuses it
  }
}

TZYRTableLocksFile& TZYRTableLocksManager::LocksFileOf(TZYRTableLockItem& Item, int32_t Code) {
  if (!Item.LocksFile) throw EZYRException(Code, "Nil pointer occured");
  return *Item.LocksFile;
}

bool TZYRTableLocksManager::LockTableInFile(TZYRTableLockItem& Item, const TZYRTableListRecord& Record,
                                            int32_t Attempt, TZYRTableSessionLocks& Session,
                                            TZYRTableLockMode Mode) {
  if (!Item.LocksFile) {
    std::unique_ptr<TZYRTableLocksFile> file = FFactory();
    try {
      file->OpenFile(Record.GetTableLocksPage());
    } catch (const EZYRException& e) {
      // Opening waits for the file's mutex, which another process holds for
      // as long as it holds "X": that is a refusal, to be tried again.
      if (e.NativeError() == kMutexHeldCode) return false;
      throw;
    }
    Item.LocksFile = std::move(file);
  }
  if (!Item.LocksFile->LockTable(Attempt, Session.SessionID, Mode)) return false;
  Session.SetInFile(Mode, true);
  return true;
}

bool TZYRTableLocksManager::UnlockTableInFile(TZYRTableLockItem& Item, TZYRTableSessionLocks& Session,
                                              TZYRTableLockMode Mode) {
  if (!LocksFileOf(Item, 10762).UnlockTable(Session.SessionID, Mode)) return false;
  Session.SetInFile(Mode, false);
  return true;
}

void TZYRTableLocksManager::CatchUpAfterX(TZYRTableLockItem& Item, TZYRTableSessionLocks& Session) {
  if (!Item.LocksFile) return;
  TZYRTableLocksFile& file = *Item.LocksFile;
  const int32_t s = Session.SessionID;
  for (TZYRTableLockMode mode : {TableLockIS, TableLockS, TableLockIRW, TableLockRW})
    if (Session.Counters.Count(mode) > 0 && !Session.HoldsInFile(mode) && file.LockTable(1, s, mode))
      Session.SetInFile(mode, true);
  RecordByteInLine(file, Session);
}

void TZYRTableLocksManager::RecordByteInLine(TZYRTableLocksFile& File, TZYRTableSessionLocks& Session) {
  const int32_t s = Session.SessionID;
  const TZYRTableLockCounters& c = Session.Counters;
  const bool held = Session.HoldsInFile(TableLockRecord);
  if (!c.AllRecordsLocked && !c.RecordLocked) {
    if (held && File.UnlockRecord(s, Session.FileRecord)) Session.SetInFile(TableLockRecord, false);
    return;
  }
  const TZYRRecordID id = c.AllRecordsLocked ? TZYRTableLocksFile::AllRecordsID : c.LockedRecord;
  if (held && id == Session.FileRecord) return;
  // A held byte only changes its record id: it is never free meanwhile.
  if (c.AllRecordsLocked ? File.LockAllRecords(s, held) : File.LockRecord(s, id, false, held)) {
    Session.SetInFile(TableLockRecord, true);
    Session.FileRecord = id;
  }
}

bool TZYRTableLocksManager::LockTable(int32_t Attempt, const TZYRTableListRecord& Record,
                                      std::string_view TableName, int32_t SessionID, TZYRTableLockMode Mode,
                                      TZYRTableLockCounters* Counters) {
  // The mode is checked before anything changes, so an error leaves nothing.
  CheckMode(Mode, 10746);
  Guard guard(FLock);
  TZYRTableLockItem* item = FindItem(TableName);
  if (!item) {
    item = &AddItem(TableName, SessionID);
  } else {
    for (const TZYRTableSessionLocks& other : item->SessionLocks)
      if (other.SessionID != SessionID && !IsCompatible(other, Mode)) return false;
  }
  TZYRTableSessionLocks& session = GetSessionLocks(*item, SessionID);
  bool granted = true;
  try {
    // A mode already held in the file, or covered by the session's "X",
    // needs no cross-process lock of its own.
    if (!FExclusive && !session.HoldsInFile(TableLockX) && !session.HoldsInFile(Mode))
      granted = LockTableInFile(*item, Record, Attempt, session, Mode);
  } catch (...) {
    RemoveIfUnused(*item, SessionID);
    throw;
  }
  if (!granted) {
    // A refusal leaves no empty record (nor item) that would refuse "X" to others.
    RemoveIfUnused(*item, SessionID);
    return false;
  }
  ++session.Counters.Count(Mode);
  if (Counters) ++Counters->Count(Mode);
  return true;
}

bool TZYRTableLocksManager::LockTableWithRetries(const TZYRLockParams& LockParams,
                                                 const TZYRTableListRecord* Record, std::string_view TableName,
                                                 int32_t SessionID, TZYRTableLockMode Mode,
                                                 TZYRTableLockCounters* Counters) {
  if (!Record) return false;
  return RetryTableLockWithDelay(LockParams, [&](int32_t Attempt) {
    return LockTable(Attempt, *Record, TableName, SessionID, Mode, Counters);
  });
}

bool TZYRTableLocksManager::UnlockTable(std::string_view TableName, int32_t SessionID, TZYRTableLockMode Mode,
                                        TZYRTableLockCounters* Counters, bool ReleaseAll) {
  CheckMode(Mode, 10775);
  Guard guard(FLock);
  TZYRTableLockItem* item = FindItem(TableName);
  if (!item) RaiseNoItem(10754, int32_t(FItems.size()));
  TZYRTableSessionLocks* session = FindSessionLocks(*item, SessionID);
  if (!session) RaiseNoSession(10755, SessionID, TableName);
  const int32_t n = Counters ? Counters->Count(Mode) : 1;
  int32_t& f = session->Counters.Count(Mode);
  if (!ReleaseAll && (f < n || n < 0))
    throw EZYRException::CreateFmt(10757, "Error - invalid lock counter = %d, lock type = %d, table name = '%s'",
                                   f, int32_t(Mode), std::string(TableName));
  const bool keeps = ReleaseAll ? f == 0 : f - n > 0;
  bool done = true;
  if (!keeps && !FExclusive && session->HoldsInFile(Mode)) done = UnlockTableInFile(*item, *session, Mode);
  if (done) f = ReleaseAll ? 0 : f - n;
  if (done && Mode == TableLockX && !keeps && !FExclusive) {
    try {
      CatchUpAfterX(*item, *session);
    } catch (...) {
      RemoveIfUnused(*item, SessionID);
      throw;
    }
  }
  RemoveIfUnused(*item, SessionID);
  return done;
}

bool TZYRTableLocksManager::UnlockTableLocks(std::string_view TableName, int32_t SessionID,
                                             TZYRTableLockCounters* Counters) {
  Guard guard(FLock);
  bool done = true;
  // Record locks first: under "X" they never reached the file. Every
  // record goes with the caller's share; a byte kept after its record lock
  // went goes in any case.
  if (TZYRTableLockItem* item = FindItem(TableName))
    if (TZYRTableSessionLocks* session = FindSessionLocks(*item, SessionID)) {
      if (Counters ? Counters->AllRecordsLocked : session->Counters.AllRecordsLocked) {
        if (UnlockAllRecords(*item, *session)) {
          if (Counters) Counters->AllRecordsLocked = false;
        } else {
          done = false;
        }
      } else if (!FExclusive && !session->HoldsInFile(TableLockX) && item->LocksFile) {
        RecordByteInLine(*item->LocksFile, *session);
      }
    }
  bool first = true;
  for (TZYRTableLockMode mode : kReleaseOrder) {
    TZYRTableLockItem* item = FindItem(TableName);
    if (!item) break;
    // Once the session's record is gone there is nothing left to release,
    // though other sessions keep the item.
    if (!first && !FindSessionLocks(*item, SessionID)) break;
    first = false;
    if (!UnlockTable(TableName, SessionID, mode, Counters, Counters == nullptr)) done = false;
  }
  return done;
}

bool TZYRTableLocksManager::RecordLockedInMemory(const TZYRTableLockItem& Item, int32_t SessionID,
                                                 const TZYRRecordID& RecordID) const {
  return std::any_of(Item.SessionLocks.begin(), Item.SessionLocks.end(), [&](const TZYRTableSessionLocks& s) {
    return (s.Counters.RecordLocked && s.Counters.LockedRecord == RecordID) ||
           (s.SessionID != SessionID && s.Counters.AllRecordsLocked);
  });
}

bool TZYRTableLocksManager::IsRecordLocked(std::string_view TableName, int32_t SessionID,
                                           const TZYRRecordID& RecordID) {
  Guard guard(FLock);
  TZYRTableLockItem* item = FindItem(TableName);
  if (!item) RaiseNoItem(10770, int32_t(FItems.size()));
  if (RecordLockedInMemory(*item, SessionID, RecordID)) return true;
  if (FExclusive || !item->LocksFile) return false;
  // Holding every record, the session knows no other one holds any.
  if (const TZYRTableSessionLocks* own = FindSessionLocks(*item, SessionID);
      own != nullptr && own->Counters.AllRecordsLocked)
    return false;
  // While a session of this process holds "X" no other process holds any
  // lock on the table, and the file's mutex is ours: nothing to ask.
  const bool ownX = std::any_of(item->SessionLocks.begin(), item->SessionLocks.end(),
                                [](const TZYRTableSessionLocks& s) { return s.HoldsInFile(TableLockX); });
  return !ownX && item->LocksFile->IsRecordLocked(SessionID, RecordID);
}

bool TZYRTableLocksManager::LockRecord(std::string_view TableName, int32_t SessionID, const TZYRRecordID& RecordID) {
  Guard guard(FLock);
  TZYRTableLockItem* item = FindItem(TableName);
  if (!item) RaiseNoItem(10765, int32_t(FItems.size()));
  TZYRTableSessionLocks* session = FindSessionLocks(*item, SessionID);
  if (!session) RaiseNoSession(10766, SessionID, TableName);
  TZYRTableLockCounters& c = session->Counters;
  if (c.RecordLocked)
    throw EZYRException::CreateFmt(
        10767,
        "Canot lock record - already locked, tableName = '%s', pageNo = %d, pageItemNo = %d, SessionID = %d, "
        "locked pageNo = %d, locked pageItemNo = %d",
        std::string(TableName), RecordID.PageNo, int32_t(RecordID.ItemNo), SessionID, c.LockedRecord.PageNo,
        int32_t(c.LockedRecord.ItemNo));
  if (RecordLockedInMemory(*item, SessionID, RecordID)) return false;
  // While a session of this process holds "X" no other process holds any
  // lock on the table: nothing to ask. Otherwise other processes' holders
  // are checked in the same hold of the file's mutex as the taking, so two
  // processes cannot both find the record free.
  const bool ownX = std::any_of(item->SessionLocks.begin(), item->SessionLocks.end(),
                                [](const TZYRTableSessionLocks& s) { return s.HoldsInFile(TableLockX); });
  // Holding every record, the file's slot already says so; a byte kept from
  // the session's last record lock is reused (the same record: no call).
  const bool slotHeld = session->HoldsInFile(TableLockRecord);
  if (!FExclusive && !session->HoldsInFile(TableLockX) && !c.AllRecordsLocked &&
      !(slotHeld && session->FileRecord == RecordID)) {
    if (!LocksFileOf(*item, 10762).LockRecord(SessionID, RecordID, !ownX, slotHeld)) return false;
    session->SetInFile(TableLockRecord, true);
    session->FileRecord = RecordID;
  }
  c.RecordLocked = true;
  c.LockedRecord = RecordID;
  return true;
}

bool TZYRTableLocksManager::UnlockRecord(std::string_view TableName, int32_t SessionID,
                                         const TZYRRecordID& RecordID, bool KeepInFile) {
  Guard guard(FLock);
  TZYRTableLockItem* item = FindItem(TableName);
  if (!item) RaiseNoItem(10768, int32_t(FItems.size()));
  TZYRTableSessionLocks* session = FindSessionLocks(*item, SessionID);
  if (!session) RaiseNoSession(10769, SessionID, TableName);
  if (!session->Counters.RecordLocked) return false;
  // Under "X" the byte waits for "X" to go (CatchUpAfterX); holding every
  // record, it stays as it is.
  if (session->HoldsInFile(TableLockRecord) && !session->HoldsInFile(TableLockX) &&
      !session->Counters.AllRecordsLocked && !KeepInFile) {
    if (!LocksFileOf(*item, 10762).UnlockRecord(SessionID, RecordID)) return false;
    session->SetInFile(TableLockRecord, false);
  }
  session->Counters.RecordLocked = false;
  RemoveIfUnused(*item, SessionID);
  return true;
}

bool TZYRTableLocksManager::LockAllRecords(std::string_view TableName, int32_t SessionID,
                                           TZYRTableLockCounters* Counters) {
  Guard guard(FLock);
  TZYRTableLockItem* item = FindItem(TableName);
  TZYRTableSessionLocks* session = item ? FindSessionLocks(*item, SessionID) : nullptr;
  if (session == nullptr) return false;
  TZYRTableLockCounters& c = session->Counters;
  // Only a writer of the table: its write lock already keeps every other
  // writer out, so holding all records costs others no change they could make.
  if (c.IRWCount == 0 && c.RWCount == 0 && c.XCount == 0) return false;
  if (!c.AllRecordsLocked) {
    for (const TZYRTableSessionLocks& other : item->SessionLocks)
      if (other.SessionID != SessionID && (other.Counters.RecordLocked || other.Counters.AllRecordsLocked))
        return false;
    // Under "X" no other process holds anything: the file is left alone.
    if (!FExclusive && !session->HoldsInFile(TableLockX)) {
      if (!item->LocksFile ||
          !item->LocksFile->LockAllRecords(SessionID, session->HoldsInFile(TableLockRecord)))
        return false;
      session->SetInFile(TableLockRecord, true);
      session->FileRecord = TZYRTableLocksFile::AllRecordsID;
    }
    c.AllRecordsLocked = true;
  }
  if (Counters) Counters->AllRecordsLocked = true;
  return true;
}

bool TZYRTableLocksManager::UnlockAllRecords(TZYRTableLockItem& Item, TZYRTableSessionLocks& Session) {
  TZYRTableLockCounters& c = Session.Counters;
  if (!c.AllRecordsLocked) return true;
  c.AllRecordsLocked = false;
  if (FExclusive || Session.HoldsInFile(TableLockX) || !Item.LocksFile) return true;
  try {
    RecordByteInLine(*Item.LocksFile, Session);
  } catch (...) {
    c.AllRecordsLocked = true;
    throw;
  }
  // Still saying "every record" with no record lock left: the release
  // failed. With a record lock left, narrowing the slot to it takes the
  // mutex, which a busy peer may hold: the wider slot then stays until that
  // record lock goes or the next one narrows it, as a kept byte does.
  if (!c.RecordLocked && Session.HoldsInFile(TableLockRecord) &&
      Session.FileRecord == TZYRTableLocksFile::AllRecordsID) {
    c.AllRecordsLocked = true;
    return false;
  }
  return true;
}

void TZYRTableLocksManager::GetLockedTables(int32_t SessionID, std::vector<TZYRTableLockItemForSession>& List) {
  Guard guard(FLock);
  for (auto& item : FItems)
    if (const TZYRTableSessionLocks* s = FindSessionLocks(*item, SessionID))
      List.push_back({item->TableName, s->Counters});
}

void TZYRTableLocksManager::ReleaseSessionLocks(int32_t SessionID) {
  Guard guard(FLock);
  std::vector<TZYRTableLockItemForSession> tables;
  GetLockedTables(SessionID, tables);
  std::string log;
  // Each step's failure is one line of the log; the loop goes on.
  auto step = [&](const std::string& TableName, auto&& Body) {
    try {
      if (!Body()) log += "Error unlocking table item for table " + TableName + "\r\n";
    } catch (const std::exception& e) {
      log += e.what();
      log += "\r\n";
    }
  };
  for (const TZYRTableLockItemForSession& t : tables) {
    if (t.Counters.RecordLocked)
      step(t.TableName, [&] { return UnlockRecord(t.TableName, SessionID, t.Counters.LockedRecord); });
    step(t.TableName, [&] { return UnlockTableLocks(t.TableName, SessionID, nullptr); });
  }
  if (!log.empty())
    throw EZYRException::CreateFmt(11570, "Error removing all locks for session %d. Error log:\r\n%s", SessionID, log);
}

}  // namespace kv::engine
