#include "engine/sql/statements/ddl/ZYRDDLRenameTable.h"

#include "engine/base/runtime/ZYRException.h"
#include "engine/sql/statements/ddl/DDLTokens.h"

namespace kv::engine::sql {

using namespace ddl;

void TZYRDDLRenameTable::Parse() {
  ReadCurrentToken();  // where the dispatcher left the statement
  // Parsing starts at the old name; a RENAME [TABLE] still current is passed.
  if (IsKeyword(FToken, kwRENAME)) NextToken();
  if (IsKeyword(FToken, kwTABLE)) NextToken();
  FAction = aaRenameTable;
  ParseTableName();
  RequireToken();
  if (!IsKeyword(FToken, kwTO)) RaiseTokenExpected(30355, KeywordToString(kwTO));
  if (!ReadNextToken()) throw EZYRException(30354, "Blank SQL command");
  FNewTableName = FToken.Text;
  ReadNextToken();
  CheckNoCurrentToken(TrailingTokenCode);
}

}  // namespace kv::engine::sql
