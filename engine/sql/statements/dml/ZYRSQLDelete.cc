/*
 * Turns a DELETE into a live SELECT over the same tokens and removes the rows that SELECT yields.
 * Parse edits the lexer's token list and hands it to ParseSelect; Execute runs the parsed SELECT,
 * then deletes inside an implicit transaction and publishes the count once the commit has
 * succeeded.
 */
#include "engine/sql/statements/dml/ZYRSQLDelete.h"

#include "engine/base/runtime/ZYRException.h"
#include "engine/sql/cursor/ZYRLocalCursor.h"
#include "engine/sql/database/ZYRDatabase.h"
#include "engine/sql/lexer/ZYRLexer.h"
#include "engine/sql/statements/ZYRSQLOwnerQuery.h"
#include "engine/sql/statements/dml/ZYRImplicitTransaction.h"
#include "engine/sql/statements/select/ZYRSQLSelect.h"
#include "engine/sql/table/ZYRTable.h"

namespace kv::engine::sql {

void TZYRSQLDelete::Parse() {
  if (!ReadCurrentToken()) RaiseEnd(30224);
  // DELETE FROM t ... is read as select * FROM t ...
  std::vector<TToken>& tokens = GetLexer().GetTokens();
  // A copy, because the next two lines overwrite the front token and may reallocate the vector.
  const TToken at = tokens.front();
  tokens.front() = MakeToken(tktReservedWord, kwSELECT, "select", at);
  tokens.insert(tokens.begin() + 1, MakeToken(tktString, kwNone, "*", at));
  ParseSelect(30226);
}

void TZYRSQLDelete::Execute(TZYRSQLOwnerQuery& Owner, bool, bool, bool& ReadOnly) {
  SetRowsAffected(0);
  TZYRTable& result = RunSelect(Owner, ReadOnly);
  // The record events name the query that runs the statement.
  result.SetEventSender(&Owner.GetEventSender());
  TZYRDatabase* db = result.GetDatabase();
  int32_t rows = 0;
  if (db != nullptr && (db->BeforeDeleteRecord || db->AfterDeleteRecord)) {
    TZYRImplicitTransaction transaction(result);
    {
      TZYRTableIRWLock lock(*result.GetCursor(), 10679, 10680);
      // Next is called only when the record count did not drop; after a real deletion the loop
      // relies on the cursor already standing on the following row.
      for (result.First(); !result.GetEof();) {
        const int64_t before = result.GetRecordCount();
        result.Delete();
        // A deletion a handler refused leaves the row: go past it.
        if (result.GetRecordCount() == before) result.Next();
        else ++rows;
      }
    }
    transaction.Commit();
  } else {
    TZYRImplicitTransaction transaction(result);
    rows = int32_t(result.EmptyDataSet());
    transaction.Commit();
  }
  SetRowsAffected(rows);
  // Frees the result table too, so a second Execute raises 30157 in RunSelect.
  FSelect.reset();
}

}  // namespace kv::engine::sql
