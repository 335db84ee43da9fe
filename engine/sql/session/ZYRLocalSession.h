// TZYRLocalSession: the engine session of the local engine, through which
// one database component works with one database. It attaches to the shared
// database object of its file (or of "MEMORY" or "TEMP") in its engine's
// registry, connects and disconnects there, probes files without connecting,
// and owns its open transaction.
//
// Invariants:
// - attached (a database object set) exactly while connected; a probe or a
//   creation attaches for its own duration only and leaves the session as
//   it found it, freeing the object it made;
// - a transaction exists only while connected; disconnecting rolls it back;
// - a failed connect leaves the session unattached and frees a disk object
//   no session uses.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/storage/cursor/ZYRBaseSession.h"

namespace kv::engine {
class TZYRDatabaseData;
class TZYRTransaction;
}  // namespace kv::engine

namespace kv::engine::sql {

class TZYREngine;

// A holder of table handles kept open between statements (the SQL layer's
// INSERT table cache). It lets go of them when the session asks: before the
// transaction ends, before a table is changed or opened exclusively and
// before the session disconnects, so a kept handle never outlives the
// transaction whose locks keep its table's structure unchanged.
class TZYRKeptHandles {
 public:
  virtual void ReleaseKept() noexcept = 0;

 protected:
  ~TZYRKeptHandles() = default;
};

class TZYRLocalSession : public TZYRBaseSession {
 public:
  explicit TZYRLocalSession(TZYREngine& Engine);
  // Disconnects (rolling back an open transaction) without raising; owners
  // call SetConnected(false) first to hear of a failure.
  ~TZYRLocalSession() override;

  // The registry operations, each under the registry lock.
  TZYRDatabaseData* FindDatabaseData();
  TZYRDatabaseData& CreateDatabaseData();
  TZYRDatabaseData& FindOrCreateDatabaseData();

  bool GetConnected() override { return FDatabaseData != nullptr; }
  void SetConnected(bool Value) override;
  void CreateDatabase() override;
  void ReservedOperation3() override {}
  void ReservedOperation4(const std::string&) override {}
  void Flush() override;
  double GetFormatVersion() override;
  int32_t GetTotalPageCount() override;
  int32_t GetFreePageCount() override;
  bool IsEncrypted() override;
  bool IsPasswordProtected() override;
  bool IsPasswordValid() override;
  bool DatabaseFileExists() override;
  void GetTableNames(std::vector<std::string>& Names) override;
  bool TableExists(const std::string& Name) override;
  void EmbedIntoFile(const std::string& HostFileName, const std::string& TargetFileName) override;
  void RemoveFromFile() override;
  bool IsDatabaseFile() override;
  bool InTransaction() override { return FTransaction != nullptr; }
  void StartTransaction() override;
  void Commit(bool Flush) override;
  void Rollback() override;
  void ReleaseTableLocks() override;
  TZYRTransaction* GetTransaction() override { return FTransaction.get(); }

  // Holders of kept handles; each removes itself when it lets go.
  void AddKeptHandles(TZYRKeptHandles& Holder);
  void RemoveKeptHandles(TZYRKeptHandles& Holder) noexcept;
  // Every holder lets go of what it keeps.
  void ReleaseKeptHandles() noexcept;

  // The attached database object; nil when not connected.
  TZYRDatabaseData* GetDatabaseData() const { return FDatabaseData; }
  TZYREngine& GetEngine() const { return FEngine; }

 private:
  void Connect();
  void Disconnect();
  // Runs Ask on the attached object, else on the one the registry has for
  // the file, else on one made for the call and freed after it; all under
  // the registry lock.
  template <class F>
  auto Probe(F&& Ask);
  // The attached object; Code "Nil pointer occured" when none.
  TZYRDatabaseData& Attached(int32_t Code) const;
  // Ends the transaction by Commit (or Rollback) and frees it, also when
  // ending it raises.
  void EndTransaction(bool Commit, bool Flush);

  TZYREngine& FEngine;
  TZYRDatabaseData* FDatabaseData = nullptr;      // not owned; nil when not attached
  std::unique_ptr<TZYRTransaction> FTransaction;  // owned; nil when none
  std::vector<TZYRKeptHandles*> FKeptHandles;     // not owned
};

}  // namespace kv::engine::sql
