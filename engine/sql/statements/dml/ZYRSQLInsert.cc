/*
 * Parses an INSERT into a table name, an optional column list and either value expressions or a
 * nested SELECT, then adds the rows. Execute obtains a table component, borrowed from the
 * database's kept tables or newly opened, and passes it to InsertValues or InsertSelect depending
 * on whether Parse created FSelect. Afterwards the component is handed back or closed. A failure
 * leaves Execute by exception, so the component is then destroyed instead of being kept for the
 * next statement.
 */
#include "engine/sql/statements/dml/ZYRSQLInsert.h"

#include "engine/base/runtime/ZYRException.h"
#include "engine/base/values/ZYRDataTypes.h"
#include "engine/base/values/ZYRVariant.h"
#include "engine/sql/database/ZYRDatabase.h"
#include "engine/sql/expressions/ZYRExpression.h"
#include "engine/sql/lexer/ZYRLexer.h"
#include "engine/sql/statements/ZYRSQLOwnerQuery.h"
#include "engine/sql/statements/ddl/DDLTableComponent.h"
#include "engine/sql/statements/ddl/DDLTokens.h"
#include "engine/sql/statements/dml/ZYRAssignValueToField.h"
#include "engine/sql/statements/dml/ZYRImplicitTransaction.h"
#include "engine/sql/statements/select/ZYRSQLSelect.h"
#include "engine/sql/table/ZYRCopyTableRecords.h"
#include "engine/sql/table/ZYRKeptTables.h"
#include "engine/sql/table/ZYRTable.h"

namespace kv::engine::sql {

namespace {

constexpr std::string_view LeftParenthesisExpected = "'(' symbol expected, but '%s' found at line %d, column %d";

// The statement's own end-of-statement check: nothing may follow.
constexpr int32_t TrailingTokenCode = 30215;
// A column list that does not match the values.
constexpr int32_t ColumnCountCode = 30225;

}  // namespace

// Defined here because the header only forward-declares TZYRSQLSelect, and destroying the
// unique_ptr needs the complete type.
TZYRSQLInsert::~TZYRSQLInsert() = default;

void TZYRSQLInsert::Parse() {
  if (!ReadCurrentToken()) throw EZYRException(30204, "Blank SQL command");
  if (!ReadNextToken()) RaiseEnd(30205);
  if (!IsKeyword(FToken, kwINTO)) RaiseTokenExpected(30206, "INTO");
  ExpectNextToken(NameOrKeywordTokens, 30207, TableNameExpectedMessage);
  if (IsKeyword(FToken, kwMEMORY)) {
    SetMemory(true);
    ExpectNextToken(NameOrKeywordTokens, 30208, TableNameExpectedMessage);
  }
  FTableName = FToken.Text;
  if (!ReadNextToken()) return;  // one row of defaults
  if (IsKeyword(FToken, kwPASSWORD)) {
    FPassword = ReadPassword(30210);
    if (!ReadNextToken()) return;
  }
  if (FToken.Kind == tktLeftParenthesis) {
    for (;;) {
      ExpectNextToken(NameOrKeywordTokens, 2156, FieldNameExpectedMessage);
      FColumnNames.push_back(FToken.Text);
      ExpectNextToken({tktComma, tktRightParenthesis}, 30212, ddl::ListEndExpectedMessage);
      if (FToken.Kind == tktRightParenthesis) break;
    }
    // Once a column list is given, VALUES or SELECT must follow: "INSERT INTO t" is accepted, but
    // "INSERT INTO t (a)" raises 30213.
    if (!ReadNextToken()) RaiseEnd(30213);
  }
  if (IsKeyword(FToken, kwVALUES)) {
    ParseValues();
    // ParseValues stops on the closing parenthesis, so the token after it is the one that must not
    // exist. The SELECT branch below tests the current token instead, because a parsed SELECT
    // leaves the lexer on the first token it did not take.
    CheckNoTokenAfterCurrent(TrailingTokenCode);
    // Only a written column list is checked here. For "(a, b) VALUES (1)" the sizes are 2 and 1,
    // so 30225 is raised before any table is opened.
    if (!FColumnNames.empty() && FColumnNames.size() != FValues.size())
      throw EZYRException::CreateFmt(ColumnCountCode, "%d columns named but %d values given, table name = %s",
                                     int(FColumnNames.size()), int(FValues.size()), FTableName);
  } else if (IsKeyword(FToken, kwSELECT)) {
    FSelect = std::make_unique<TZYRSQLSelect>(GetLexer(), GetOwner());
    FSelect->Parse();
    CheckNoCurrentToken(TrailingTokenCode);
  } else {
    RaiseAtToken(TrailingTokenCode, UnexpectedTokenMessage);
  }
}

// Reads one expression per round, from the token after "(" or "," up to the separator behind it.
// For "(1, 2)" the first round ends on the comma and the second on ")", leaving two entries in
// FValues. The list cannot be empty, as each round must produce an expression.
void TZYRSQLInsert::ParseValues() {
  ExpectNextToken({}, 0, {});
  if (FToken.Kind != tktLeftParenthesis) RaiseAtToken(30214, LeftParenthesisExpected);
  for (;;) {
    if (!ReadNextToken()) RaiseEnd(30203);
    std::unique_ptr<TZYRExpression> value = NewExpression();
    value->ParseValue(GetLexer());
    if (value->IsEmpty()) RaiseAtToken(30357, "Error parsing parameter '%s' at line %d, column %d");
    FValues.push_back(std::move(value));
    // Values are separated by commas; anything else between them is an error.
    if (!ReadCurrentToken()) RaiseEnd(30203);
    if (FToken.Kind == tktRightParenthesis) return;
    if (FToken.Kind != tktComma) RaiseAtToken(30212, ddl::ListEndExpectedMessage);
  }
}

void TZYRSQLInsert::Execute(TZYRSQLOwnerQuery& Owner, bool, bool, bool&) {
  SetRowsAffected(0);
  const bool inMemory = GetMemory() || Owner.GetInMemory();
  // Inside a transaction a run of INSERTs reuses the table component the
  // previous one opened; INSERT ... SELECT, which runs a query of its own
  // first, opens its own.
  TZYRDatabase* database = FSelect || inMemory ? nullptr : Owner.GetDatabase();
  // Null when the statement has a SELECT, works in memory, has no database or the kept tables
  // refuse at the moment; the table is then opened and closed by this statement alone.
  TZYRKeptTables* kept = database != nullptr && database->GetKeptTables().CanKeep() ? &database->GetKeptTables() : nullptr;
  // Read before the table is taken or opened and passed back with Give, so the store can tell
  // which generation the component belongs to.
  const uint64_t generation = kept != nullptr ? kept->GetGeneration() : 0;
  std::unique_ptr<TZYRTable> table = kept != nullptr ? kept->Take(FTableName, Owner.GetSessionName()) : nullptr;
  if (!table) {
    table = ddl::NewTableComponent(Owner, FTableName, inMemory);
    // Adding a row needs no row read first.
    table->SetOpenUnread(!FSelect);
    table->Open();
  }
  table->SetEventSender(&Owner.GetEventSender());
  if (FSelect) {
    InsertSelect(Owner, *table);
  } else {
    InsertValues(*table);
  }
  // Detached before the component is given away, since it can outlive the query that owns this
  // event sender.
  table->SetEventSender(nullptr);
  if (kept != nullptr)
    kept->Give(std::move(table), generation);
  else
    table->Close();
}

// Adds a single row. With no expressions the loop does nothing and the new row is posted as Insert
// prepared it, which is how a bare "INSERT INTO t" gets its defaults.
void TZYRSQLInsert::InsertValues(TZYRTable& Table) {
  Table.Insert();
  try {
    for (size_t i = 0; i < FValues.size(); ++i) {
      TZYRField& field = FColumnNames.empty() ? Table.GetField(int32_t(i)) : Table.FieldByName(FColumnNames[i]);
      const TZYRVariant* value = FValues[i]->GetValue(true);
      if (value == nullptr)
        throw EZYRException::CreateFmt(30356, "Parameter Value undefined (FieldName='%s', Type='%s')",
                                       field.GetFieldName(), std::string(AdvancedTypeName(field.GetDataType())));
      AssignValueToField(value, field);
    }
    Table.Post();
  } catch (...) {
    // Leaves insert mode before the error goes on, so the half-filled row is dropped.
    Table.Cancel();
    throw;
  }
  SetRowsAffected(1);
}

// Runs the SELECT first and then copies its rows in one of two ways: by CopyTableRecords when no
// columns are named, or row by row through the named fields. Errors in either branch leave by
// exception, and the destructor of the transaction then undoes the rows already added if it had
// started one.
void TZYRSQLInsert::InsertSelect(TZYRSQLOwnerQuery& Owner, TZYRTable& Table) {
  bool readOnly = true;
  FSelect->Execute(Owner, true, false, readOnly);
  TZYRTable* source = FSelect->GetResultTable();
  // A SELECT without a result table adds nothing, and the affected count stays at the 0 set by
  // Execute.
  if (source == nullptr) return;
  const int64_t before = Table.GetRecordCount();
  TZYRImplicitTransaction transaction(Table);
  if (FColumnNames.empty()) {
    std::string log;
    CopyTableRecords(*source, Table, false, toInsertSelect, log);
    // The copy reports problems through the log, so a non-empty log is turned into an exception
    // here; otherwise control would reach the commit below.
    if (!log.empty())
      throw EZYRException::CreateFmt(11350, "Error - INSERT from SELECT failed, table name = %s, error log: %s",
                                     FTableName, log);
  } else {
    // Column i of the SELECT goes to column i of the list.
    if (int32_t(FColumnNames.size()) != source->GetFieldCount())
      throw EZYRException::CreateFmt(ColumnCountCode, "%d columns named but %d values given, table name = %s",
                                     int(FColumnNames.size()), int(source->GetFieldCount()), FTableName);
    // Names are resolved once before the loop, so an unknown column fails before the first row is
    // inserted and the lookup is not repeated per row.
    std::vector<TZYRField*> targets;
    for (const std::string& name : FColumnNames) targets.push_back(&Table.FieldByName(name));
    TZYRVariant value;
    for (source->First(); !source->GetEof(); source->Next()) {
      Table.Insert();
      try {
        for (size_t i = 0; i < targets.size(); ++i) {
          source->GetField(int32_t(i)).GetValue(value);
          AssignValueToField(&value, *targets[i]);
        }
        Table.Post();
      } catch (...) {
        Table.Cancel();
        throw;
      }
    }
  }
  transaction.Commit();
  // Counted as growth of the target: 10 records before and 13 after give 3 affected rows.
  SetRowsAffected(int32_t(Table.GetRecordCount() - before));
}

}  // namespace kv::engine::sql
