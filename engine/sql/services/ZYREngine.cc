#include "engine/sql/services/ZYREngine.h"

#include <algorithm>

#include "engine/sql/session/ZYRSession.h"
#include "engine/sql/session/ZYRSessionList.h"
#include "engine/storage/database/ZYRDiskDatabaseData.h"
#include "engine/storage/memory/ZYRMemoryDatabaseData.h"
#include "engine/storage/sqlapi/ZYRSQLServices.h"
#include "engine/storage/temporary/ZYRTemporaryDatabaseData.h"

namespace kv::engine::sql {

TZYREngine::TZYREngine(std::unique_ptr<TZYRSQLServices> Services) : FServices(std::move(Services)) {
  FMemory = std::make_unique<TZYRMemoryDatabaseData>(*FServices);
  FRegistry.Add(MemoryDatabaseName, *FMemory);
  FTemporary = std::make_unique<TZYRTemporaryDatabaseData>(*FServices);
  FRegistry.Add(TemporaryDatabaseName, *FTemporary);
  FSessionList = std::make_unique<TZYRSessionList>(*this);
  FSessionList->CreateSession(DefaultSessionName);
}

TZYREngine::~TZYREngine() {
  // Cleared while the list is still reachable: a session that goes hands
  // its components to the default session, found through the engine.
  FSessionList->Clear();
  FSessionList.reset();
  {
    TZYRRegistryLock guard(*this);
    while (!FDiskDatabases.empty()) FDiskDatabases.pop_back();
  }
  try {
    FMemory->Close();
  } catch (...) {
    // Tables still open go with the database; nothing is left to tell.
  }
  FMemory.reset();
  FTemporary.reset();
}

TZYRSession& TZYREngine::GetDefaultSession() const { return FSessionList->GetDefaultSession(); }

TZYRDatabaseData* TZYREngine::FindDatabaseData(const std::string& DatabaseName, const std::string& FileName) {
  TZYRRegistryLock guard(*this);
  if (DatabaseName == MemoryDatabaseName) return FRegistry.Find(MemoryDatabaseName);
  if (DatabaseName == TemporaryDatabaseName) return FRegistry.Find(TemporaryDatabaseName);
  const std::string key = TZYRDatabaseDataRegistry::KeyOfFile(FileName);
  return key.empty() ? nullptr : FRegistry.Find(key);
}

TZYRDatabaseData& TZYREngine::CreateDiskDatabaseData(const std::string& FileName) {
  TZYRRegistryLock guard(*this);
  auto data = std::make_unique<TZYRDiskDatabaseData>(*FServices, FileName);
  // A file that does not exist yet gets no key: nothing finds the object.
  FRegistry.Add(TZYRDatabaseDataRegistry::KeyOfFile(FileName), *data);
  FDiskDatabases.push_back(std::move(data));
  return *FDiskDatabases.back();
}

void TZYREngine::ReleaseDatabaseData(TZYRDatabaseData& Data) noexcept {
  TZYRRegistryLock guard(*this);
  auto it = std::find_if(FDiskDatabases.begin(), FDiskDatabases.end(), [&](auto& d) { return d.get() == &Data; });
  if (it == FDiskDatabases.end()) return;  // "MEMORY" and "TEMP" stay
  try {
    Data.FreeIfUnused();
    if (Data.GetSessionCount() != 0) return;
    Data.CheckUnused();  // a table with cursors keeps the object for them
  } catch (...) {
    return;
  }
  FDiskDatabases.erase(it);
}

int TZYREngine::GetDiskDatabaseCount() {
  TZYRRegistryLock guard(*this);
  return static_cast<int>(FDiskDatabases.size());
}

void TZYREngine::AddDataSet(TZYRDatabaseClient& DataSet) {
  std::lock_guard guard(FDataSetsLock);
  FDataSets.push_back(&DataSet);
}

void TZYREngine::RemoveDataSet(TZYRDatabaseClient& DataSet) noexcept {
  std::lock_guard guard(FDataSetsLock);
  std::erase(FDataSets, &DataSet);
}

std::vector<TZYRDatabaseClient*> TZYREngine::GetDataSets() {
  std::lock_guard guard(FDataSetsLock);
  return FDataSets;
}

}  // namespace kv::engine::sql
