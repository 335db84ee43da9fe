/*
 * Keeps the sessions and table data objects of one open database in two lists, and gives default
 * answers for what a storage kind overrides. A cursor comes in through OpenTableData, which looks
 * its table up by name and, when there is none, has the kind's CreateTableData build one and
 * stores it. The list methods take the same re-entrant lock, so one can call another while holding
 * it. The file, page and table lock operations here touch no state.
 */
#include "engine/storage/database/ZYRDatabaseData.h"

#include <algorithm>
#include <limits>
#include <mutex>

#include "engine/base/runtime/ZYRPlatformErrors.h"
#include "engine/storage/cursor/ZYRCursor.h"
#include "engine/storage/database/ZYRDatabaseDataRegistry.h"
#include "engine/storage/tabledata/ZYRTableData.h"

namespace kv::engine {

TZYRDatabaseData::TZYRDatabaseData(TZYRSQLServices& Services, std::string DatabaseFileName)
    : FDatabaseFileName(std::move(DatabaseFileName)),
      FIDSequence(std::make_unique<TZYRSequenceDef>()),
      FServices(Services) {}

TZYRDatabaseData::~TZYRDatabaseData() {
  // Cleared by hand because members are destroyed in reverse order of declaration: left to that,
  // the table data objects would outlive the id sequence.
  FTableDatas.clear();
  if (FRegistry != nullptr) FRegistry->Remove(*this);
}

void TZYRDatabaseData::ConnectSession(TZYRBaseSession& Session) {
  std::lock_guard guard(FLock);
  FSessions.push_back(&Session);
}

void TZYRDatabaseData::DisconnectSession(TZYRBaseSession& Session) {
  std::lock_guard guard(FLock);
  // Matched by address and erased one entry at a time: a session connected twice stays listed
  // once, and an unknown one changes nothing.
  auto it = std::find(FSessions.begin(), FSessions.end(), &Session);
  if (it != FSessions.end()) FSessions.erase(it);
}

void TZYRDatabaseData::FreeIfUnused() {}

void TZYRDatabaseData::GetTableNames(std::vector<std::string>& Names) {
  std::lock_guard guard(FLock);
  for (auto& t : FTableDatas) Names.push_back(t->GetTableName());
}

bool TZYRDatabaseData::TableExists(const std::string& Name) {
  std::vector<std::string> names;
  // A virtual call, so the names a kind's override gives are the ones searched. The comparison
  // runs on a copy after the call returns.
  GetTableNames(names);
  return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return SameObjectName(n, Name); });
}

void TZYRDatabaseData::CreateDatabase(TZYRBaseSession&) {}

TZYRTableData* TZYRDatabaseData::FindTableData(TZYRCursor& Cursor) {
  std::lock_guard guard(FLock);
  for (auto& t : FTableDatas)
    if (SameObjectName(t->GetTableName(), Cursor.GetTableName())) return t.get();
  return nullptr;
}

TZYRTableData* TZYRDatabaseData::OpenTableData(TZYRCursor& Cursor) {
  std::lock_guard guard(FLock);
  // The outer guard makes find and add one step, so two threads cannot both create the same table.
  // If CreateTableData throws, the list is unchanged.
  if (TZYRTableData* t = FindTableData(Cursor)) return t;
  return &AddTableData(CreateTableData(Cursor));
}

TZYRTableData& TZYRDatabaseData::AddTableData(std::unique_ptr<TZYRTableData> TableData) {
  std::lock_guard guard(FLock);
  FTableDatas.push_back(std::move(TableData));
  return *FTableDatas.back();
}

void TZYRDatabaseData::CheckUnused() {
  std::lock_guard guard(FLock);
  for (auto& t : FTableDatas) t->CheckClosed();
}

std::unique_ptr<TZYRTableData> TZYRDatabaseData::ExtractTableData(TZYRTableData& TableData) {
  std::lock_guard guard(FLock);
  auto it = std::find_if(FTableDatas.begin(), FTableDatas.end(), [&](auto& t) { return t.get() == &TableData; });
  if (it == FTableDatas.end()) return nullptr;
  // The move leaves a null slot, which must be erased under the same lock: the other loops
  // dereference each slot without a test.
  std::unique_ptr<TZYRTableData> r = std::move(*it);
  FTableDatas.erase(it);
  return r;
}

void TZYRDatabaseData::Flush() {}
double TZYRDatabaseData::GetFormatVersion(TZYRBaseSession&) { return 0.0; }
int32_t TZYRDatabaseData::GetTotalPageCount(TZYRBaseSession&) { return 0; }
int32_t TZYRDatabaseData::GetFreePageCount(TZYRBaseSession&) { return 0; }
bool TZYRDatabaseData::IsEncrypted(TZYRBaseSession&) { return false; }
bool TZYRDatabaseData::IsPasswordProtected(TZYRBaseSession&) { return true; }
bool TZYRDatabaseData::IsPasswordValid(TZYRBaseSession&) { return true; }
void TZYRDatabaseData::EmbedIntoFile(TZYRBaseSession&, const std::string&, const std::string&) {}
void TZYRDatabaseData::RemoveFromFile(TZYRBaseSession&) {}
bool TZYRDatabaseData::IsDatabaseFile(TZYRBaseSession&) { return false; }
void TZYRDatabaseData::GetLockedTables(int32_t, std::vector<TZYRTableLockItemForSession>&) {}
bool TZYRDatabaseData::LockTable(const std::string&, int32_t, uint8_t, TZYRTableLockCounters*) { return true; }
bool TZYRDatabaseData::UnlockTable(const std::string&, int32_t, TZYRTableLockCounters*) { return true; }
bool TZYRDatabaseData::LockAllRecords(const std::string&, int32_t, TZYRTableLockCounters*) { return false; }
void TZYRDatabaseData::ReleaseSessionLocks(int32_t) {}

int32_t TZYRDatabaseData::NewObjectID() {
  std::lock_guard guard(FLock);  // sessions of several threads number their definitions
  const int64_t v = FIDSequence->GetNextValue();
  // The cast alone would turn 2147483648 into -2147483648; 2147483647 still passes. The value is
  // drawn before the test.
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) throw ERangeError();
  return static_cast<int32_t>(v);
}

std::vector<TZYRBaseSession*> TZYRDatabaseData::GetSessions() {
  std::lock_guard guard(FLock);
  return FSessions;
}

std::vector<TZYRTableData*> TZYRDatabaseData::GetTableDatas() {
  std::lock_guard guard(FLock);
  std::vector<TZYRTableData*> r;
  // A caller may extract objects while walking this copy, as FreeFiles does; the pointers own
  // nothing.
  for (auto& t : FTableDatas) r.push_back(t.get());
  return r;
}

int32_t TZYRDatabaseData::GetSessionCount() {
  std::lock_guard guard(FLock);
  return static_cast<int32_t>(FSessions.size());
}

}  // namespace kv::engine
