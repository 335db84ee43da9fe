// TZYRKeptTables: open table components that a database component keeps
// between statements of one transaction, so that a run of INSERT statements
// opens its table (and reads its definitions) once instead of once per
// statement.
//
// Invariants:
// - a table is kept only while its database is connected, in a transaction,
//   keeps its connection and is not one the session made for a data set, so
//   closing it later never closes the database;
// - everything kept goes when the engine session asks (the transaction ends,
//   a table is changed or opened exclusively, the session disconnects), when
//   the database closes and before a statement other than INSERT or SELECT
//   runs; the transaction's locks keep a kept table's structure unchanged
//   meanwhile;
// - a table taken out is not kept; one given back after everything was let
//   go meanwhile (its generation passed) is closed instead.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/session/ZYRLocalSession.h"

namespace kv::engine::sql {

class TZYRDatabase;
class TZYRTable;

class TZYRKeptTables final : public TZYRKeptHandles {
 public:
  explicit TZYRKeptTables(TZYRDatabase& Database);
  TZYRKeptTables(const TZYRKeptTables&) = delete;
  TZYRKeptTables& operator=(const TZYRKeptTables&) = delete;
  ~TZYRKeptTables();

  size_t GetCount() const { return FKept.size(); }
  // Tables may be kept now (see the invariants).
  bool CanKeep() const;
  // The counter that every letting go moves on; a table taken at one value
  // is given back with it.
  uint64_t GetGeneration() const { return FGeneration; }
  // The open component of table Name of session SessionName, taken out; nil when none is kept.
  std::unique_ptr<TZYRTable> Take(const std::string& Name, const std::string& SessionName);
  // Keeps Table (open, taken or opened at Generation) when it still may be kept, else closes it.
  void Give(std::unique_ptr<TZYRTable> Table, uint64_t Generation) noexcept;

  void ReleaseKept() noexcept override;

 private:
  TZYRDatabase& FDatabase;                       // the owner
  std::vector<std::unique_ptr<TZYRTable>> FKept;  // open, of FDatabase
  std::weak_ptr<TZYRLocalSession> FSession;       // where we are registered while FKept holds any
  uint64_t FGeneration = 0;
};

}  // namespace kv::engine::sql
