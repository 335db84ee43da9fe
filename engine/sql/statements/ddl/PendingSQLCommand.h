// Stand-in for the statement base until the dispatcher's lands (removed at merge).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/runtime/ZYRException.h"
#include "engine/sql/lexer/ZYRLexer.h"

namespace kv::engine::sql {

class TZYRQuery;

// Offers token reading to definition statements over a lexer and query it does not own.
// ZYRSQLCommand.h defines the same class name in the same namespace, so a source file can include
// only one of the two headers.
class TZYRSQLCommand {
 public:
  // Loads the current token at once, so a parser can look at FToken without reading first.
  TZYRSQLCommand(TZYRLexer& Lexer, TZYRQuery* OwnerQuery) : FLexer(&Lexer), FOwnerQuery(OwnerQuery) {
    FLexer->GetCurrentToken(FToken);
  }
  virtual ~TZYRSQLCommand() = default;
  virtual void Parse() {}

 protected:
  bool ReadCurrentToken() { return FLexer->GetCurrentToken(FToken); }
  bool ReadNextToken() { return FLexer->GetNextToken(FToken); }
  void ExpectNextToken(std::initializer_list<uint8_t> Kinds, int32_t Code, std::string_view Message) {
    // Saved before the read, so that the end error points at the last token that was there,
    // whatever the failed read does to FToken.
    const uint32_t line = FToken.Line, column = FToken.Column;
    if (!ReadNextToken())
      throw EZYRException::CreateFmt(30161, "Unexpected end of SQL command found at line %d, column %d",
                                     int64_t{line}, int64_t{column});
    // No kinds given means any token is accepted.
    if (Kinds.size() == 0) return;
    for (uint8_t k : Kinds)
      if (FToken.Kind == k) return;
    throw EZYRException::CreateFmt(Code, Message, FToken.Text, int64_t{FToken.Line}, int64_t{FToken.Column});
  }
  // Starts from FToken without asking the lexer again, so FToken must already hold the first name.
  // Names are appended to what List holds.
  void ParseNameList(std::vector<std::string>& List) {
    auto isName = [&] {
      return FToken.Kind == tktString || FToken.Kind == tktQuotedString || FToken.Kind == tktBracketedString;
    };
    if (!isName())
      throw EZYRException::CreateFmt(10408, "Field name expected, but '%s' found at line %d, column %d", FToken.Text,
                                     int64_t{FToken.Line}, int64_t{FToken.Column});
    for (;;) {
      List.push_back(FToken.Text);
      // Stops at the end of the statement or on the first token that is not a comma, which stays
      // in FToken for the caller.
      if (!ReadNextToken() || FToken.Kind != tktComma) return;
      ExpectNextToken({tktString, tktQuotedString, tktBracketedString}, 10406,
                      "Unexpected token '%s' found at line %d, column %d");
    }
  }

  TZYRLexer* FLexer;
  TToken FToken;
  TZYRQuery* FOwnerQuery;
  int32_t FRowsAffected = 0;
  bool FMemory = false;
};

}  // namespace kv::engine::sql
