/*
 * Parses the SET assignments into parallel lists of column names and expressions, then replaces
 * the statement's tokens with a SELECT that finds the rows to change. Execute runs that SELECT,
 * binds the expressions to its cursor and changes the rows under a table lock within an implicit
 * transaction. Constant assignments may go through one bulk call; the others are evaluated and
 * posted for each row. Entry i of FColumnNames belongs to entry i of FValues throughout.
 */
#include "engine/sql/statements/dml/ZYRSQLUpdate.h"

#include "engine/base/runtime/ZYRException.h"
#include "engine/base/values/ZYRVariant.h"
#include "engine/sql/cursor/ZYRLocalCursor.h"
#include "engine/sql/database/ZYRDatabase.h"
#include "engine/sql/expressions/ZYRExpression.h"
#include "engine/sql/lexer/ZYRLexer.h"
#include "engine/sql/statements/ZYRSQLOwnerQuery.h"
#include "engine/sql/statements/dml/ZYRAssignValueToField.h"
#include "engine/sql/statements/dml/ZYRImplicitTransaction.h"
#include "engine/sql/statements/select/ZYRSQLSelect.h"
#include "engine/sql/table/ZYRTable.h"

namespace kv::engine::sql {

TZYRSQLUpdate::~TZYRSQLUpdate() = default;

void TZYRSQLUpdate::Parse() {
  if (!ReadCurrentToken()) throw EZYRException(30216, "Blank SQL command");
  // Copied so the rewritten tokens can carry the position of the UPDATE keyword, which later parse
  // errors will then point to.
  const TToken at = FToken;
  ExpectNextToken(NameOrKeywordTokens, 30217, TableNameExpectedMessage);
  if (IsKeyword(FToken, kwMEMORY)) {
    SetMemory(true);
    ExpectNextToken(NameOrKeywordTokens, 30218, TableNameExpectedMessage);
  }
  FTableName = FToken.Text;
  ExpectNextToken({}, 0, {});
  if (IsKeyword(FToken, kwPASSWORD)) {
    FPassword = ReadPassword(30219);
    ExpectNextToken({}, 0, {});
  }
  if (!IsKeyword(FToken, kwSET)) RaiseTokenExpected(30220, "SET");
  // Stays -1 when the statement has no WHERE, in which case the rewritten SELECT covers the whole
  // table.
  int32_t whereIndex = -1;
  for (;;) {
    ExpectNextToken({}, 0, {});
    FColumnNames.push_back(FToken.Text);
    ExpectNextToken({}, 0, {});
    if (FToken.Text != "=") RaiseTokenExpected(30221, "=");
    ExpectNextToken({}, 0, {});
    std::unique_ptr<TZYRExpression> value = NewExpression();
    value->ParseValue(GetLexer());
    if (value->IsEmpty()) RaiseAtToken(30357, "Error parsing parameter '%s' at line %d, column %d");
    FValues.push_back(std::move(value));
    if (!ReadCurrentToken()) break;
    if (IsKeyword(FToken, kwWHERE)) {
      whereIndex = GetLexer().GetTokenIndex();
      break;
    }
    if (FToken.Kind != tktComma) RaiseTokenExpected(30222, ",");
    TToken next;
    // Catches a dangling comma: "SET a = 1," raises 30223 here. The peek does not consume the
    // token, so the next round still reads it as the column name.
    if (!GetLexer().PeekNextToken(next)) RaiseEnd(30223);
  }
  // Rewritten as: select * FROM [MEMORY] table [WHERE ...].
  std::vector<TToken>& tokens = GetLexer().GetTokens();
  // For "UPDATE t SET a = 1 WHERE b = 2", WHERE is token 6, counting from 0. The result is select,
  // *, from, t followed by tokens 6 to 9. The assignments are dropped from the list, which is
  // possible because their expressions are already parsed into FValues.
  std::vector<TToken> rewritten{MakeToken(tktReservedWord, kwSELECT, "select", at), MakeToken(tktString, kwNone, "*", at),
                                MakeToken(tktReservedWord, kwFROM, "from", at)};
  if (GetMemory()) rewritten.push_back(MakeToken(tktReservedWord, kwMEMORY, "MEMORY", at));
  // Written as a bracketed string without a keyword, so a table whose name matches a keyword is
  // still passed on as a name.
  rewritten.push_back(MakeToken(tktBracketedString, kwNone, FTableName, at));
  if (whereIndex >= 0)
    rewritten.insert(rewritten.end(), std::make_move_iterator(tokens.begin() + whereIndex),
                     std::make_move_iterator(tokens.end()));
  tokens = std::move(rewritten);
  ParseSelect(30226);
}

// Bulk is chosen only if no update handler must see single records, every value is constant and no
// target is a BLOB. "SET a = 1" can qualify, while "SET a = a + 1" depends on the row and cannot.
// A column missing from the table raises 11590 instead of selecting the slower path.
bool TZYRSQLUpdate::CanUpdateInBulk(TZYRTable& Result) const {
  TZYRDatabase* db = Result.GetDatabase();
  if (db != nullptr && (db->BeforeUpdateRecord || db->AfterUpdateRecord)) return false;
  for (const auto& value : FValues)
    if (!value->IsConst()) return false;
  for (const std::string& name : FColumnNames) {
    TZYRField* field = Result.FindField(name);
    if (field == nullptr)
      throw EZYRException::CreateFmt(11590, "Cannot find field %s in table %s", name, FTableName);
    if (field->IsBLOB()) return false;
  }
  return true;
}

// Evaluates each constant once. The variants are held in values while pointers only refers to
// them, so values must live until UpdateAllRecords returns.
int32_t TZYRSQLUpdate::UpdateInBulk(TZYRTable& Result) {
  std::vector<std::unique_ptr<TZYRVariant>> values;
  std::vector<const TZYRVariant*> pointers;
  for (const auto& expression : FValues) {
    values.push_back(std::make_unique<TZYRVariant>());
    if (const TZYRVariant* v = expression->GetValue(true)) values.back()->Assign(*v);
    pointers.push_back(values.back().get());
  }
  // Counted before the change, as a row may stop matching afterwards: "SET a = 2 WHERE a = 1" can
  // leave the result empty although rows were updated.
  const int64_t rows = Result.GetRecordCount();
  Result.UpdateAllRecords(FColumnNames, pointers);
  return int32_t(rows);
}

int32_t TZYRSQLUpdate::UpdateRowByRow(TZYRTable& Result) {
  // The rows are those the result shows before any change: a changed row
  // that moves further along the order is not met again.
  std::vector<TZYRBookmark> rows;
  for (Result.First(); !Result.GetEof(); Result.Next()) rows.push_back(Result.GetBookmark());
  std::vector<TZYRField*> fields;
  for (const std::string& name : FColumnNames) fields.push_back(&Result.FieldByName(name));
  std::vector<std::unique_ptr<TZYRVariant>> values;
  // One variant per assignment, allocated once and overwritten for each row.
  for (size_t i = 0; i < FValues.size(); ++i) values.push_back(std::make_unique<TZYRVariant>());
  int32_t changed = 0;
  for (const TZYRBookmark& row : rows) {
    Result.GotoBookmark(row);
    Result.Edit();
    try {
      // Every value reads the row as it was, whatever the assignments' order.
      for (size_t i = 0; i < FValues.size(); ++i) {
        const TZYRVariant* v = FValues[i]->GetValue(true);
        if (v == nullptr) throw EZYRException(30359, "Value is Null");
        values[i]->Assign(*v);
      }
      for (size_t i = 0; i < fields.size(); ++i) AssignValueToField(values[i].get(), *fields[i]);
      Result.Post();
    } catch (...) {
      // Takes the table out of edit mode before the error ends the statement; earlier rows are
      // undone by the implicit transaction if one was started.
      Result.Cancel();
      throw;
    }
    ++changed;
  }
  return changed;
}

void TZYRSQLUpdate::Execute(TZYRSQLOwnerQuery& Owner, bool, bool, bool& ReadOnly) {
  SetRowsAffected(0);
  TZYRTable& result = RunSelect(Owner, ReadOnly);
  // The record events name the query that runs the statement.
  result.SetEventSender(&Owner.GetEventSender());
  TZYRLocalCursor& cursor = *result.GetCursor();
  int32_t rows = 0;
  // Declared outside the lock's block, so the table lock is released before the commit, and also
  // before the rollback when an exception unwinds.
  TZYRImplicitTransaction transaction(result);
  {
    TZYRTableIRWLock lock(cursor, 10677, 10678);
    // Must come before any evaluation, since the expressions read column values from the cursor's
    // current row.
    for (const auto& value : FValues) value->BindCursor(&cursor);
    const bool bulk = CanUpdateInBulk(result);
    rows = bulk ? UpdateInBulk(result) : UpdateRowByRow(result);
  }
  transaction.Commit();
  SetRowsAffected(rows);
  // The expressions are bound to the cursor of the SELECT's table, so they are released before
  // FSelect is.
  FValues.clear();
  FColumnNames.clear();
  FSelect.reset();
}

}  // namespace kv::engine::sql
