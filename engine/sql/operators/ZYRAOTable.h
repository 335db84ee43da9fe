// TZYRAOTable: the leaf of a SELECT's operator tree, reading one table
// through a table component. Its fields are the table's columns. Executed,
// it hands the table itself on (the condition as the cursor's filter, an
// index for ORDER BY, the projection) or, when the result needs computed
// columns, DISTINCT, an ORDER BY no index serves or a snapshot for a query
// that is not live, copies the rows into a temporary table.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "engine/sql/operators/ZYRAO.h"

namespace kv::engine::sql {

class TZYRAOTable : public TZYRAO {
 public:
  // Opens the table: 11505 for a missing in-memory table, 10303 for any
  // other failure to open it. A Password (a FROM clause's PASSWORD) opens an
  // encrypted database the statement connects; a wrong one raises the
  // engine's 10712, whether the statement connects the database or finds it
  // connected with another password.
  TZYRAOTable(TZYREngine& Engine, const std::string& DatabaseName, const std::string& SessionName,
              const std::string& TableName, const std::string& TableAlias, bool LiveRequested, bool InMemory,
              std::string_view Password = {});
  ~TZYRAOTable() override;

  void BuildResult() override;
  void BeginBatch() override;
  void EndBatch() override;

  // The table read; the result table too until the leaf copies.
  TZYRTable* GetSource() const { return FSource; }
  bool GetCopied() const { return FCopied; }
  bool GetInBatch() const { return FInBatch; }

 private:
  void OpenSource(std::string_view Password);
  void HandOverSource();
  void CopySource(bool SortedRead, bool SourceIndexFound);

  TZYRTable* FSource = nullptr;               // the table read; owned through FResultTable or FSourceOwned
  std::unique_ptr<TZYRTable> FSourceOwned;    // the source while the copy is made
  bool FCopied = false;                       // the result is a temporary copy
  bool FInBatch = false;                      // a batch is open on the source's cursor
};

}  // namespace kv::engine::sql
