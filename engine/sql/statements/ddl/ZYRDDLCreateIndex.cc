#include "engine/sql/statements/ddl/ZYRDDLCreateIndex.h"

#include "engine/sql/statements/ddl/DDLTokens.h"

namespace kv::engine::sql {

using namespace ddl;

namespace {
constexpr const char* TableNameExpected = "Table name expected, but '%s' found at line %d, column %d";
constexpr const char* ListEndExpected = "')' or ',' symbol expected, but '%s' found at line %d, column %d";
}  // namespace

void TZYRDDLCreateIndex::Parse() {
  if (IsKeyword(FToken, kwUNIQUE)) {
    FUnique = true;
    constexpr const char* indexExpected = "'INDEX' keyword expected, but '%s' found at line %d, column %d";
    ExpectNextToken({tktReservedWord}, 30267, indexExpected);
    if (FToken.Keyword != kwINDEX) RaiseAtToken(30268, indexExpected, FToken);
  }
  ExpectNextToken({}, 0, "");
  if (IsKeyword(FToken, kwIF)) {
    constexpr const char* notExpected = "'NOT' keyword expected, but '%s' found at line %d, column %d";
    constexpr const char* existsExpected = "'EXISTS' keyword expected, but '%s' found at line %d, column %d";
    ExpectNextToken({tktReservedWord}, 11236, notExpected);
    if (FToken.Keyword != kwNOT) RaiseAtToken(11237, notExpected, FToken);
    ExpectNextToken({tktReservedWord}, 11238, existsExpected);
    if (FToken.Keyword != kwEXISTS) RaiseAtToken(11239, existsExpected, FToken);
    FIfNotExists = true;
    ExpectNextToken({}, 0, "");
  }
  if (!IsKind(FToken, AnyNameKinds))
    RaiseAtToken(30269, "index name expected, but '%s' found at line %d, column %d", FToken);
  FIndexName = FToken.Text;
  constexpr const char* onExpected = "'ON' keyword expected, but '%s' found at line %d, column %d";
  ExpectNextToken({tktReservedWord}, 30270, onExpected);
  if (FToken.Keyword != kwON) RaiseAtToken(30271, onExpected, FToken);
  ExpectNextToken(AnyNameKinds, 30272, TableNameExpected);
  if (IsKeyword(FToken, kwMEMORY)) {
    FMemory = true;
    ExpectNextToken(AnyNameKinds, 11301, TableNameExpected);
  }
  FTableName = FToken.Text;
  ExpectNextToken({tktLeftParenthesis}, 30273, "'(' symbol expected, but '%s' found at line %d, column %d");
  for (;;) {
    ExpectNextToken(AnyNameKinds, 30274, "Field name expected, but '%s' found at line %d, column %d");
    if (IsKeyword(FToken, kwPASSWORD)) {
      ExpectNextToken({tktQuotedString}, 30275,
                      "Quoted password expected (for PASSWORD \"passwordData\"), but '%s' found at line %d, column %d");
      FPassword = FToken.Text;
      ExpectNextToken({tktComma, tktRightParenthesis}, 30276, ListEndExpected);
    } else {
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
          RaiseAtToken(30276, ListEndExpected, FToken);
      }
    }
    if (FToken.Kind == tktRightParenthesis) break;
  }
  ReadNextToken();
  CheckNoTokenLeft(*FLexer);
}

}  // namespace kv::engine::sql
