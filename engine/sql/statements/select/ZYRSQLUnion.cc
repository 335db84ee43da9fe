#include "engine/sql/statements/select/ZYRSQLUnion.h"

#include "engine/base/runtime/ZYRException.h"

namespace kv::engine::sql {

TZYRSQLUnion::~TZYRSQLUnion() = default;

void TZYRSQLUnion::ParsePrimary() {
  if (FToken.Kind == tktLeftParenthesis) {
    ExpectNextToken({}, 0, {});
    ParsePrimary();
    if (FToken.Kind == tktRightParenthesis && !ReadNextToken()) FToken = TToken();
    return;
  }
  if (!IsKeyword(FToken, kwSELECT)) RaiseTokenExpected(30194, "SELECT");
  FSelect = std::make_unique<TZYRSQLSelect>(GetLexer(), GetOwner());
  FSelect->Parse();
  if (!ReadCurrentToken()) FToken = TToken();
}

void TZYRSQLUnion::Parse() {
  if (!ReadCurrentToken()) throw EZYRException(30155, "Blank SQL command");
  ParsePrimary();
  for (int keyword : {kwUNION, kwEXCEPT, kwMINUS, kwINTERSECT})
    if (IsKeyword(FToken, keyword))
      throw EZYRException::CreateFmt(30157, "SQL statement '%s' is not supported yet (line %d, column %d)", FToken.Text,
                                     FToken.Line, FToken.Column);
  // A word the grammar does not take is an error, never ignored.
  CheckNoCurrentToken(30190);
  FIntoTableName = FSelect->GetIntoTableName();
  FIntoDatabaseName = FSelect->GetIntoDatabaseName();
  SetMemory(FSelect->GetMemory());
}

std::unique_ptr<TZYRAO> TZYRSQLUnion::CreateOperator(TZYRSQLOwnerQuery& Owner) {
  FSelect->SetRequestLive(FRequestLive);
  return FSelect->CreateOperator(Owner);
}

}  // namespace kv::engine::sql
