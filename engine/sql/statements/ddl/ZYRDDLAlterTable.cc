/*
 * Turns an ALTER TABLE statement into one action code plus that action's operands, then applies it
 * to the opened table. Parse reads the table name, picks the action from the next keyword and lets
 * a helper collect columns, names or keys into members; Execute reads only those members, so Parse
 * must have run first. Renames, constraint drops and foreign keys go straight to a method of the
 * table. The other actions edit the table's restructure definitions and go on to Restructure.
 * Parsing helpers hand over through FToken, which each branch leaves on the token after its
 * action.
 */
#include "engine/sql/statements/ddl/ZYRDDLAlterTable.h"

#include "engine/base/runtime/ZYRException.h"
#include "engine/sql/statements/ddl/DDLTokens.h"
#include "engine/sql/table/ZYRTable.h"

namespace kv::engine::sql {

using namespace ddl;

namespace {
constexpr const char* ActionExpected = "ADD, DROP or ALTER keyword expected, but '%s' found at line %d, column %d";
}  // namespace

void TZYRDDLAlterTable::Parse() {
  ReadCurrentToken();  // where the dispatcher left the statement
  if (!ReadNextToken()) throw EZYRException(30261, "Blank SQL command");
  ParseTableName();
  // A statement that ends after the table name is reported as ended here, before the keyword test
  // would quote a token that is not there.
  RequireToken();
  // A name or symbol gets 30253 here; a reserved word that starts no action reaches the default
  // case and gets 30252.
  if (FToken.Kind != tktReservedWord) RaiseAtToken(30253, ActionExpected);
  switch (FToken.Keyword) {
    case kwADD:
      NextToken();
      if (IsKeyword(FToken, kwPRIMARY)) {
        FAction = aaAddPrimaryKey;
        ParsePrimaryKey();
      } else if (IsKeyword(FToken, kwFOREIGN)) {
        FAction = aaAddForeignKeys;
        ParseForeignKey();
      } else {
        if (IsKeyword(FToken, kwCOLUMN)) NextToken();
        FAction = aaAddColumns;
        ParseColumnDefs(TColumnClauses::UniqueOnly);
        // ParseColumnDefs returns with ')' still current, so one more read is needed before the
        // trailing check. The two key parsers above read past their own ends.
        ReadNextToken();
      }
      break;
    case kwALTER:
    case kwMODIFY: {
      const bool alter = FToken.Keyword == kwALTER;  // ALTER [COLUMN], MODIFY
      NextToken();
      // MODIFY takes no COLUMN: in MODIFY COLUMN (a INTEGER) the word stays current and
      // ParseColumnDefs refuses it, because it wants '('.
      if (alter && IsKeyword(FToken, kwCOLUMN)) NextToken();
      FAction = aaChangeColumns;
      // With None, UNIQUE and PRIMARY are refused in the list, so a column change cannot ask for
      // an index.
      ParseColumnDefs(TColumnClauses::None);
      ReadNextToken();
      break;
    }
    case kwDROP:
      ParseDrop();
      break;
    case kwRENAME:
      ParseRename();
      break;
    default:
      RaiseAtToken(30252, ActionExpected);
  }
  // Every action reads to its end, so anything after it is a mistake.
  CheckNoCurrentToken(TrailingTokenCode);
}

void TZYRDDLAlterTable::Restructure(TZYRTable&) {
  // The table rebuild that column changes need is not part of this build yet.
  throw EZYRException::CreateFmt(30347, "Restructure table error: '%s'",
                                 std::string("rebuilding a table is not supported yet"));
}

// Handles DROP CONSTRAINT name [CASCADE | RESTRICT] and DROP [COLUMN] with names either bare or in
// parentheses: both a, b and (a, b) fill FDropColumns.
void TZYRDDLAlterTable::ParseDrop() {
  NextToken();
  if (IsKeyword(FToken, kwCONSTRAINT)) {
    FAction = aaDropConstraint;
    ExpectNextToken({tktString, tktQuotedString, tktBracketedString}, 11495,
                    "Constraint name expected, but '%s' found at line %d, column %d");
    FConstraintName = FToken.Text;
    // The name may end the statement; FConstraintCascade then keeps its false, the same result as
    // RESTRICT.
    if (!ReadNextToken()) return;
    if (IsKeyword(FToken, kwCASCADE))
      FConstraintCascade = true;
    else if (!IsKeyword(FToken, kwRESTRICT))
      RaiseTokenExpected(11496, KeywordsText({kwCASCADE, kwRESTRICT}));
    ReadNextToken();
    return;
  }
  FAction = aaDropColumns;
  if (IsKeyword(FToken, kwCOLUMN)) NextToken();
  if (FToken.Kind != tktLeftParenthesis) {
    ParseNameList(FDropColumns);
    return;
  }
  NextToken();
  ParseNameList(FDropColumns);
  if (FToken.Kind != tktRightParenthesis)
    RaiseAtToken(30229, "')' or ',' symbol expected, but '%s' found at line %d, column %d");
  ReadNextToken();
}

void TZYRDDLAlterTable::ParseRename() {
  NextToken();
  // TO is tested before any column name is read, since a reserved word also passes as a name.
  // RENAME TO x therefore renames the table, while RENAME COLUMN TO TO x renames a column called
  // TO.
  if (IsKeyword(FToken, kwTO)) {
    FAction = aaRenameTable;
    ExpectNextToken(NameOrKeywordTokens, 30230, "Table name expected, but '%s' found at line %d, column %d");
    FNewTableName = FToken.Text;
    ReadNextToken();
    return;
  }
  FAction = aaRenameColumns;
  if (IsKeyword(FToken, kwCOLUMN)) NextToken();
  constexpr const char* fieldNameExpected = "Field name expected, but '%s' found at line %d, column %d";
  if (!NameOrKeywordTokens.Contains(FToken.Kind)) RaiseAtToken(30227, fieldNameExpected);
  FOldColumnNames.push_back(FToken.Text);
  NextToken();
  if (!IsKeyword(FToken, kwTO)) RaiseTokenExpected(30352, KeywordToString(kwTO));
  ExpectNextToken(NameOrKeywordTokens, 30227, fieldNameExpected);
  FNewColumnNames.push_back(FToken.Text);
  ReadNextToken();
}

void TZYRDDLAlterTable::Execute(TZYRSQLOwnerQuery& Owner, bool, bool, bool&) {
  try {
    std::unique_ptr<TZYRTable> table = NewTableComponent(Owner);
    // Exclusive use is requested before Open, so that the table is opened under it.
    table->SetExclusive(true);
    // Opening fills the restructure definitions with the table's own.
    table->Open();
    table->Close();
    TZYRAdvFieldDefs& columns = table->GetDefs().RestructureAdvFieldDefs;
    switch (FAction) {
      case aaAddColumns:
        for (int32_t i = 0; i < FColumns.GetCount(); ++i) {
          const TSQLFieldDef& column = FColumns.GetItem(i);
          // The lookup runs before each insertion into the same list, so it covers the table's own
          // columns and those added by earlier turns.
          if (columns.Find(column.Name) != nullptr)
            throw EZYRException::CreateFmt(30351, "Field by name '%s' already exists", column.Name);
          CopyFieldDef(columns.AddFieldDef(), column);
        }
        AddUniqueIndexes(*table);
        break;
      case aaDropColumns:
        for (const std::string& name : FDropColumns) columns.DeleteField(name);
        break;
      case aaChangeColumns:
        for (int32_t i = 0; i < FColumns.GetCount(); ++i) {
          const TSQLFieldDef& column = FColumns.GetItem(i);
          TZYRAdvFieldDef* target = columns.Find(column.Name);
          if (target == nullptr) throw EZYRException::CreateFmt(30259, "Field '%s' not found", column.Name);
          // Clauses the statement left out keep the column's present settings, because
          // CopyFieldDef writes only what was given.
          CopyFieldDef(*target, column);
        }
        break;
      case aaRenameColumns:
        // ParseRename adds to both lists together, so equal positions always belong to one rename.
        for (size_t i = 0; i < FOldColumnNames.size(); ++i) table->RenameField(FOldColumnNames[i], FNewColumnNames[i]);
        return;
      case aaRenameTable:
        table->RenameTable(FNewTableName);
        return;
      case aaDropConstraint:
        table->DeleteForeignKey(FConstraintName, FConstraintCascade);
        return;
      case aaAddPrimaryKey:
        AddPrimaryKeyIndex(*table);
        break;
      case aaAddForeignKeys:
        // FForeignKeyDefs is created only when a foreign key is parsed, hence the null test in the
        // loop condition.
        for (int32_t i = 0; FForeignKeyDefs && i < FForeignKeyDefs->GetCount(); ++i)
          table->AddForeignKey(*FForeignKeyDefs->GetItem(i));
        return;
    }
    Restructure(*table);
  } catch (const std::exception& e) {
    // Errors raised above leave under code 30265 with just their text kept; a caller cannot tell
    // 30351 from 30259 by code.
    throw EZYRException::CreateFmt(30265, "Error altering teble: '%s'", std::string(e.what()));
  }
}

}  // namespace kv::engine::sql
