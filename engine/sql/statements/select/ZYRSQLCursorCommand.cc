/*
 * Runs a statement that yields rows: a derived class supplies the operator tree, and Execute keeps
 * it in FRoot, brackets it with a batch and runs it. The tree outlives the call, so GetResultTable
 * and GetCursor read the rows of the last run from it. Both return null before the first run and
 * after one whose build or batch start failed.
 */
#include "engine/sql/statements/select/ZYRSQLCursorCommand.h"

#include "engine/base/runtime/ZYRException.h"
#include "engine/sql/cursor/ZYRLocalCursor.h"
#include "engine/sql/operators/ZYRAOTable.h"
#include "engine/sql/statements/ZYRSQLOwnerQuery.h"
#include "engine/sql/table/ZYRTable.h"

namespace kv::engine::sql {

TZYRSQLCursorCommand::~TZYRSQLCursorCommand() = default;

void TZYRSQLCursorCommand::CheckNesting(int32_t Count) const {
  if (Count > MaxQueryNesting)
    throw EZYRException::CreateFmt(30139, "Expression nested too deeply at line %d, column %d", FToken.Line,
                                   FToken.Column);
}

void TZYRSQLCursorCommand::Execute(TZYRSQLOwnerQuery& Owner, bool AsResult, bool RequestLive, bool& ReadOnly) {
  SetRowsAffected(0);
  FRequestLive = RequestLive;
  FRoot.reset();
  FRoot = CreateOperator(Owner);
  try {
    FRoot->BeginBatch();
  } catch (...) {
    FRoot.reset();
    throw;
  }
  // Closes the batch on return and on a throw alike. The destructor swallows errors because one
  // escaping during unwinding would end the program.
  struct TEndBatch {
    std::unique_ptr<TZYRAO>& Root;
    ~TEndBatch() {
      try {
        if (Root) Root->EndBatch();
      } catch (...) {
        // The batch ends with the tree at the latest.
      }
    }
  } endBatch{FRoot};
  if (!FIntoTableName.empty()) {
    if (!GetMemory() && FIntoDatabaseName.empty()) FIntoDatabaseName = Owner.GetDatabaseName();
    FRoot->SetIntoTable(GetMemory() || Owner.GetInMemory(), FIntoTableName, FIntoDatabaseName);
  }
  FRoot->Execute(AsResult);
  // Without AsResult, ReadOnly keeps the caller's value.
  if (AsResult) {
    const auto* leaf = dynamic_cast<const TZYRAOTable*>(FRoot.get());
    ReadOnly = !(FRequestLive && leaf != nullptr && !leaf->GetCopied());
    if (TZYRLocalCursor* cursor = GetCursor()) cursor->SetReadOnly(ReadOnly);
  }
}

TZYRLocalCursor* TZYRSQLCursorCommand::GetCursor() {
  TZYRTable* table = GetResultTable();
  return table != nullptr ? table->GetCursor() : nullptr;
}

TZYRTable* TZYRSQLCursorCommand::GetResultTable() { return FRoot ? FRoot->GetResultTable() : nullptr; }

}  // namespace kv::engine::sql
