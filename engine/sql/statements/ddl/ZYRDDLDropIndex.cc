#include "engine/sql/statements/ddl/ZYRDDLDropIndex.h"

#include "engine/sql/statements/ddl/DDLTokens.h"

namespace kv::engine::sql {

using namespace ddl;

void TZYRDDLDropIndex::Parse() {
  if (!ReadNextToken()) RaiseEndOfCommand(30278, FToken);
  if (IsKeyword(FToken, kwIF)) {
    constexpr const char* existsExpected = "'EXISTS' keyword expected, but '%s' found at line %d, column %d";
    ExpectNextToken({tktReservedWord}, 11241, existsExpected);
    if (FToken.Keyword != kwEXISTS) RaiseAtToken(11242, existsExpected, FToken);
    FIfExists = true;
    if (!ReadNextToken()) RaiseEndOfCommand(11243, FToken);
  }
  if (IsKeyword(FToken, kwMEMORY)) {
    FMemory = true;
    ExpectNextToken(AnyNameKinds, 11302, "Table name expected, but '%s' found at line %d, column %d");
  }
  FTableName = FToken.Text;
  if (!ReadNextToken()) RaiseEndOfCommand(30279, FToken);
  if (FToken.Kind != tktDot) RaiseTokenExpected(30280, ".", FToken);
  if (!ReadNextToken()) RaiseEndOfCommand(30281, FToken);
  FIndexName = FToken.Text;
  if (ReadNextToken() && IsKeyword(FToken, kwPASSWORD)) {
    ExpectNextToken({tktQuotedString}, 30282,
                    "Quoted password expected (for PASSWORD \"passwordData\"), but '%s' found at line %d, column %d");
    FPassword = FToken.Text;
    ReadNextToken();
  }
  CheckNoTokenLeft(*FLexer);
}

}  // namespace kv::engine::sql
