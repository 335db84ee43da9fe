#include "engine/sql/statements/ddl/DDLTokens.h"

#include "engine/base/runtime/ZYRException.h"
#include "engine/base/values/ZYRKeywords.h"

namespace kv::engine::sql::ddl {

bool IsKind(const TToken& Token, std::initializer_list<uint8_t> Kinds) {
  for (uint8_t k : Kinds)
    if (Token.Kind == k) return true;
  return false;
}

void RaiseAtToken(int32_t Code, std::string_view Message, const TToken& Token) {
  throw EZYRException::CreateFmt(Code, Message, Token.Text, int64_t{Token.Line}, int64_t{Token.Column});
}

void RaiseTokenExpected(int32_t Code, std::string_view Expected, const TToken& Token) {
  throw EZYRException::CreateFmt(Code, "Token '%s' expected, but '%s' found at line %d, column %d", Expected,
                                 Token.Text, int64_t{Token.Line}, int64_t{Token.Column});
}

void RaiseEndOfCommand(int32_t Code, const TToken& Last) {
  throw EZYRException::CreateFmt(Code, "Unexpected end of SQL command found at line %d, column %d",
                                 int64_t{Last.Line}, int64_t{Last.Column});
}

void RaiseUnexpectedToken(int32_t Code, const TToken& Token) {
  RaiseAtToken(Code, "Unexpected token '%s' found at line %d, column %d", Token);
}

void CheckNoTokenLeft(const TZYRLexer& Lexer) {
  TToken left;
  if (Lexer.GetCurrentToken(left)) RaiseUnexpectedToken(30246, left);
}

std::string KeywordsText(std::initializer_list<int> Keywords) {
  std::string out;
  for (int k : Keywords) {
    if (!out.empty()) out += " or ";
    out += KeywordToString(k);
  }
  return out;
}

}  // namespace kv::engine::sql::ddl
