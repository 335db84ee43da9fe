// The table kinds side by side for tests that run one table-driven check on
// each: a database of the kind with its SQL services bound to it, and how a
// client's session reaches it (a disk database connects it first).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/storage/database/ZYRDiskDatabaseData.h"
#include "engine/storage/disktable/ZYRDiskTableData.h"
#include "engine/storage/memory/ZYRMemoryDatabaseData.h"
#include "engine/storage/memory/ZYRMemoryTableData.h"
#include "tests/support/DiskTableTestSupport.h"
#include "tests/support/TableChangesTestSupport.h"
#include "tests/support/TemporaryTableTestSupport.h"

namespace kv::engine::testing {

using TAnyClient = TTableClient<TZYRTableData>;

struct TKindDatabase {
  virtual ~TKindDatabase() = default;
  virtual TZYRDatabaseData& Data() = 0;
  // What a client's session needs before it reaches a table, and its undoing.
  virtual std::function<void()> Connect(TSessionDouble&) { return nullptr; }
  std::unique_ptr<TAnyClient> Client(const std::string& Table) {
    return std::make_unique<TAnyClient>(Data(), Table, [this](TSessionDouble& S) { return Connect(S); });
  }
};

struct TMemoryKind : TKindDatabase {
  TSQLServicesDouble Services;
  TZYRMemoryDatabaseData Db{Services};
  TMemoryKind() { Services.SetDatabase(&Db); }
  TZYRDatabaseData& Data() override { return Db; }
};

struct TTemporaryKind : TKindDatabase {
  temptest::TTempDatabase Temp;
  TTemporaryKind() { Temp.Services.SetDatabase(&Temp.Data); }
  TZYRDatabaseData& Data() override { return Temp.Data; }
};

// The shared row steps over disk rows, every table in one page store.
struct TDiskRowsKind : TKindDatabase {
  TChangesDatabase Db;
  TZYRDatabaseData& Data() override { return Db; }
};

// A database file of its own; each client's session connects to it.
struct TDiskKind : TKindDatabase {
  ScratchDir Dir;
  std::string File = Dir.File("kinds.adb");
  TSQLServicesDouble Services;
  std::unique_ptr<TZYRDiskDatabaseData> Db;
  TDiskKind() {
    disktest::CreateDatabase(File, "");
    Db = std::make_unique<TZYRDiskDatabaseData>(Services, File);
    Services.SetDatabase(Db.get());
  }
  ~TDiskKind() override {
    // Tables made here are dropped with the file; their cursors closed already.
    Db.reset();
  }
  TZYRDatabaseData& Data() override { return *Db; }
  std::function<void()> Connect(TSessionDouble& S) override {
    disktest::SetFile(S, File, disktest::kLocks, 8);
    Db->ConnectSession(S);
    Db->GetDiskPageManager()->SetSyncCommits(false);
    return [this, &S] { Db->DisconnectSession(S); };
  }
};

struct TKind {
  const char* Name;
  std::function<std::unique_ptr<TKindDatabase>()> Make;
  bool PhysicalRecNo;  // numbers records in physical order (the disk-row stand-in does not)
  bool Changes;        // deletes and updates rows (temporary tables only append)
};

inline const std::vector<TKind>& AllKinds() {
  static const std::vector<TKind> kinds = {
      {"memory", [] { return std::make_unique<TMemoryKind>(); }, true, true},
      {"temporary", [] { return std::make_unique<TTemporaryKind>(); }, true, false},
      {"disk rows", [] { return std::make_unique<TDiskRowsKind>(); }, false, true},
      {"disk", [] { return std::make_unique<TDiskKind>(); }, true, true},
  };
  return kinds;
}

}  // namespace kv::engine::testing
