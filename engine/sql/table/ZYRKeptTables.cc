/*
 * Holds open tables between statements so that a later statement can take one instead of opening
 * it again. A caller notes the generation, takes or opens a table, uses it and gives it back with
 * that generation. ReleaseKept moves the generation on, which makes tables still in use at that
 * moment close on their return.
 */
#include "engine/sql/table/ZYRKeptTables.h"

#include "engine/sql/database/ZYRDatabase.h"
#include "engine/sql/table/ZYRTable.h"

namespace kv::engine::sql {

namespace {
// A few tables: a script that fills several tables in turn keeps them all.
constexpr size_t MaxKeptTables = 8;
}  // namespace

TZYRKeptTables::TZYRKeptTables(TZYRDatabase& Database) : FDatabase(Database) {}

TZYRKeptTables::~TZYRKeptTables() { ReleaseKept(); }

bool TZYRKeptTables::CanKeep() const {
  const std::shared_ptr<TZYRLocalSession>& handle = FDatabase.GetHandle();
  return handle && handle->GetConnected() && handle->InTransaction() && FDatabase.GetKeepConnection() &&
         !FDatabase.GetTemporary();
}

std::unique_ptr<TZYRTable> TZYRKeptTables::Take(const std::string& Name, const std::string& SessionName) {
  for (auto it = FKept.begin(); it != FKept.end(); ++it) {
    TZYRTable& table = **it;
    if (table.GetTableName() != Name || table.GetSessionName() != SessionName) continue;
    std::unique_ptr<TZYRTable> taken = std::move(*it);
    FKept.erase(it);
    // The entry has left the list either way, so a table that was closed or moved to another
    // database is destroyed on return.
    if (taken->GetActive() && taken->GetDatabase() == &FDatabase) return taken;
    return nullptr;  // disconnected meanwhile: goes
  }
  return nullptr;
}

void TZYRKeptTables::Give(std::unique_ptr<TZYRTable> Table, uint64_t Generation) noexcept {
  try {
    if (Generation == FGeneration && CanKeep() && Table->GetActive() && Table->GetDatabase() == &FDatabase) {
      // Tables are appended, so the front is the one given back longest ago; a ninth table pushes
      // it out.
      if (FKept.size() == MaxKeptTables) FKept.erase(FKept.begin());
      const std::shared_ptr<TZYRLocalSession>& handle = FDatabase.GetHandle();
      std::shared_ptr<TZYRLocalSession> registered = FSession.lock();
      // Registration comes before the table is stored: if it throws, Table still owns the
      // component and is closed below.
      if (registered != handle) {
        if (registered) registered->RemoveKeptHandles(*this);
        handle->AddKeptHandles(*this);
        FSession = handle;
      }
      FKept.push_back(std::move(Table));
      return;
    }
  } catch (...) {
    // Not kept then: closed below.
  }
  Table.reset();
}

void TZYRKeptTables::ReleaseKept() noexcept {
  // A table taken at generation 4 comes back after this as 4 against 5, and Give closes it.
  ++FGeneration;
  if (std::shared_ptr<TZYRLocalSession> registered = FSession.lock()) registered->RemoveKeptHandles(*this);
  FSession.reset();
  // Each goes on its own: a table whose close fails still goes.
  std::vector<std::unique_ptr<TZYRTable>> kept = std::move(FKept);
  // The list is emptied before the tables close, so a call arriving here during a close finds
  // nothing kept.
  FKept.clear();
  kept.clear();
}

}  // namespace kv::engine::sql
