/*
 * Parses CREATE INDEX into a name, a table and a list of fields, then adds that index to the
 * table. Parse walks the statement with FToken as its only position and stores each part in
 * members. Execute turns the field list into three name lists, one for the fields and two for the
 * subsets that are descending or case insensitive. It then opens the table exclusively and hands
 * the lists to AddIndex.
 */
#include "engine/sql/statements/ddl/ZYRDDLCreateIndex.h"

#include "engine/base/runtime/ZYRException.h"
#include "engine/sql/statements/ddl/DDLTableComponent.h"
#include "engine/sql/statements/ddl/DDLTokens.h"
#include "engine/sql/table/ZYRTable.h"

namespace kv::engine::sql {

using namespace ddl;

void TZYRDDLCreateIndex::Parse() {
  ReadCurrentToken();  // where the dispatcher left the statement
  if (IsKeyword(FToken, kwUNIQUE)) {
    FUnique = true;
    constexpr const char* indexExpected = "'INDEX' keyword expected, but '%s' found at line %d, column %d";
    ExpectNextToken({tktReservedWord}, 30267, indexExpected);
    if (FToken.Keyword != kwINDEX) RaiseAtToken(30268, indexExpected);
  }
  // Steps past INDEX on both paths: with UNIQUE it was just checked, without UNIQUE it is the word
  // the dispatcher left current.
  ExpectNextToken({}, 0, "");
  // An unquoted IF always starts IF NOT EXISTS, so it cannot serve as a bare index name.
  if (IsKeyword(FToken, kwIF)) {
    constexpr const char* notExpected = "'NOT' keyword expected, but '%s' found at line %d, column %d";
    constexpr const char* existsExpected = "'EXISTS' keyword expected, but '%s' found at line %d, column %d";
    ExpectNextToken({tktReservedWord}, 11236, notExpected);
    if (FToken.Keyword != kwNOT) RaiseAtToken(11237, notExpected);
    ExpectNextToken({tktReservedWord}, 11238, existsExpected);
    if (FToken.Keyword != kwEXISTS) RaiseAtToken(11239, existsExpected);
    FIfNotExists = true;
    ExpectNextToken({}, 0, "");
  }
  if (!NameOrKeywordTokens.Contains(FToken.Kind))
    RaiseAtToken(30269, "index name expected, but '%s' found at line %d, column %d");
  FIndexName = FToken.Text;
  constexpr const char* onExpected = "'ON' keyword expected, but '%s' found at line %d, column %d";
  ExpectNextToken({tktReservedWord}, 30270, onExpected);
  if (FToken.Keyword != kwON) RaiseAtToken(30271, onExpected);
  ExpectNextToken(NameOrKeywordTokens, 30272, TableNameExpectedMessage);
  // The first word after ON may be MEMORY, which only sets the flag; the table name is then the
  // next token.
  if (IsKeyword(FToken, kwMEMORY)) {
    SetMemory(true);
    ExpectNextToken(NameOrKeywordTokens, 11301, TableNameExpectedMessage);
  }
  FTableName = FToken.Text;
  ExpectNextToken({tktLeftParenthesis}, 30273, "'(' symbol expected, but '%s' found at line %d, column %d");
  // Each turn handles one entry and must stop on ',' or ')'. The test at the bottom relies on
  // that: ')' ends the list, and ',' leads to the next entry.
  for (;;) {
    ExpectNextToken(NameOrKeywordTokens, 30274, "Field name expected, but '%s' found at line %d, column %d");
    // PASSWORD takes the place of a field here and adds nothing to FFields.
    if (IsKeyword(FToken, kwPASSWORD)) {
      FPassword = ReadPassword(30275);
      ExpectNextToken({tktComma, tktRightParenthesis}, 30276, ListEndExpectedMessage);
    } else {
      // The reference stays valid while the order words are read, because FFields does not grow
      // again until the next turn.
      TZYRIndexField& field = FFields.emplace_back();
      field.FieldName = FToken.Text;
      // The order words of the field; a later one wins. Any other word is refused.
      for (ExpectNextToken({}, 0, ""); FToken.Kind != tktComma && FToken.Kind != tktRightParenthesis;
           ExpectNextToken({}, 0, "")) {
        if (IsKeyword(FToken, kwASC))
          field.Descending = false;
        else if (IsKeyword(FToken, kwDESC))
          field.Descending = true;
        else if (IsKeyword(FToken, kwCASE))
          field.CaseInsensitive = false;
        else if (IsKeyword(FToken, kwNOCASE))
          field.CaseInsensitive = true;
        else
          RaiseAtToken(30276, ListEndExpectedMessage);
      }
    }
    if (FToken.Kind == tktRightParenthesis) break;
  }
  ReadNextToken();
  CheckNoCurrentToken(TrailingTokenCode);
}

void TZYRDDLCreateIndex::Execute(TZYRSQLOwnerQuery& Owner, bool, bool, bool&) {
  std::string fields, descending, caseInsensitive;
  auto join = [](std::string& List, const std::string& Name) { List += (List.empty() ? "" : ";") + Name; };
  // For fields (a DESC, b NOCASE) the lists become fields "a;b", descending "a" and
  // caseInsensitive "b". A field in neither subset is ascending and case sensitive.
  for (const TZYRIndexField& f : FFields) {
    join(fields, f.FieldName);
    if (f.Descending) join(descending, f.FieldName);
    if (f.CaseInsensitive) join(caseInsensitive, f.FieldName);
  }
  // In memory only when the statement says so, whatever the query's setting.
  std::unique_ptr<TZYRTable> owned = NewTableComponent(Owner, FTableName, GetMemory());
  TZYRTable& table = *owned;
  table.SetExclusive(true);
  table.Open();
  // Returns quietly before AddIndex when the name is taken, without comparing fields or options.
  // Without IF NOT EXISTS a taken name is left to AddIndex.
  if (FIfNotExists && table.GetIndexDefs().IndexOf(FIndexName) >= 0) return;
  table.AddIndex(FIndexName, fields, FUnique ? TIndexOptions{ixUnique} : TIndexOptions{0}, descending, caseInsensitive);
}

}  // namespace kv::engine::sql
