/*
 * Parses DROP INDEX and deletes the named index from its table. Parse reads table and index as two
 * names around a dot and rejects anything left over; Execute opens the table exclusively before it
 * looks for the index.
 */
#include "engine/sql/statements/ddl/ZYRDDLDropIndex.h"

#include "engine/base/runtime/ZYRException.h"
#include "engine/sql/statements/ddl/DDLTableComponent.h"
#include "engine/sql/statements/ddl/DDLTokens.h"
#include "engine/sql/table/ZYRTable.h"

namespace kv::engine::sql {

using namespace ddl;

void TZYRDDLDropIndex::Parse() {
  ReadCurrentToken();  // where the dispatcher left the statement
  if (!ReadNextToken()) RaiseEnd(30278);
  if (IsKeyword(FToken, kwIF)) {
    constexpr const char* existsExpected = "'EXISTS' keyword expected, but '%s' found at line %d, column %d";
    ExpectNextToken({tktReservedWord}, 11241, existsExpected);
    if (FToken.Keyword != kwEXISTS) RaiseAtToken(11242, existsExpected);
    FIfExists = true;
    if (!ReadNextToken()) RaiseEnd(11243);
  }
  // MEMORY is a flag, so the table name has to follow it as a further token.
  if (IsKeyword(FToken, kwMEMORY)) {
    SetMemory(true);
    ExpectNextToken(NameOrKeywordTokens, 11302, TableNameExpectedMessage);
  }
  FTableName = FToken.Text;
  if (!ReadNextToken()) RaiseEnd(30279);
  if (FToken.Kind != tktDot) RaiseTokenExpected(30280, ".");
  if (!ReadNextToken()) RaiseEnd(30281);
  FIndexName = FToken.Text;
  // The statement may end after the index name; the read then fails and the password step is
  // skipped.
  if (ReadNextToken() && IsKeyword(FToken, kwPASSWORD)) {
    FPassword = ReadPassword(30282);
    ReadNextToken();
  }
  CheckNoCurrentToken(TrailingTokenCode);
}

void TZYRDDLDropIndex::Execute(TZYRSQLOwnerQuery& Owner, bool, bool, bool&) {
  // In memory only when the statement says so, whatever the query's setting.
  std::unique_ptr<TZYRTable> owned = NewTableComponent(Owner, FTableName, GetMemory());
  TZYRTable& table = *owned;
  table.SetExclusive(true);
  table.Open();
  // IF EXISTS covers the index alone: the table has already been opened by now, so a failure to
  // open it is still raised.
  if (FIfExists && table.GetIndexDefs().IndexOf(FIndexName) < 0) return;
  table.DeleteIndex(FIndexName);
}

}  // namespace kv::engine::sql
