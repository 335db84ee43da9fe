// TZYRExpressionParser: recursive descent over the tokens of one statement,
// with backtracking: an alternative that does not fit frees what it built
// and puts the position back. A failed attempt at a rule is remembered per
// position, predicates read their left operand once, the depth of nesting is
// limited and the work is bounded by the number of tokens, so no text makes
// the parser run for long or deep.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/sql/expressions/nodes/ZYRExprNode.h"
#include "engine/sql/lexer/ZYRToken.h"

namespace kv::engine::sql {

class TZYRLexer;

// What the parser gives the nodes it makes.
struct TZYRExprParseOptions {
  TZYRCursor* Cursor = nullptr;          // field references bind to it at once
  bool CaseInsensitive = false;
  bool PartialCompare = false;
  bool KeepNulls = true;
  const TZYRExprContext* Context = nullptr;
  TZYRExprEnvironment* Environment = nullptr;
};

class TZYRExpressionParser {
 public:
  // Deepest nesting of parentheses and operators that a text may use.
  static constexpr int MaxDepth = 96;

  TZYRExpressionParser(TZYRLexer& Lexer, const TZYRExprParseOptions& Options);
  // Leaves the lexer on the first token after what was read.
  TZYRExprNodePtr ParseCondition();
  TZYRExprNodePtr ParseValue();

 private:
  enum TRule { rSum, rValue, rFactor, rSignedFactor, rStringOperand, rRuleCount };

  // Tokens.
  bool AtEnd() const { return FPos >= FTokens.size(); }
  const TToken& Current() const;
  const TToken* PeekAt(size_t Offset) const;
  void Next() { ++FPos; }
  bool IsKw(int Keyword) const { return !AtEnd() && IsKeyword(FTokens[FPos], Keyword); }
  bool IsSymbol(const char* Text) const;
  bool IsKind(uint8_t Kind) const { return !AtEnd() && FTokens[FPos].Kind == Kind; }
  bool IsComparisonOperator(uint8_t& Op) const;

  // Errors at the current token.
  [[noreturn]] void BooleanExpected(int32_t Code) const;
  [[noreturn]] void TokenExpected(int32_t Code, const std::string& Expected) const;
  [[noreturn]] void ArgumentExpected(int32_t Code, const std::string& Function) const;
  [[noreturn]] void WordExpected(int32_t Code, const char* Format) const;
  void Expect(const char* Symbol, uint8_t Kind, int32_t Code, const std::string& Shown);

  // Limits.
  void Enter();
  void Leave() { --FDepth; }
  bool Failed(TRule Rule, size_t Pos) const;
  void MarkFailed(TRule Rule, size_t Pos);

  // The grammar.
  TZYRExprNodePtr Condition();
  TZYRExprNodePtr AndTerm();
  TZYRExprNodePtr NotTerm();
  TZYRExprNodePtr Test();
  TZYRExprNodePtr PrimaryCondition();
  TZYRExprNodePtr Predicate();
  TZYRExprNodePtr Exists();
  TZYRExprNodePtr Operand();
  TZYRExprNodePtr BooleanLiteral();
  TZYRExprNodePtr Value();
  TZYRExprNodePtr ValueAlternatives();
  // First (may be nil): the first string operand, already read.
  TZYRExprNodePtr Concatenation(TZYRExprNodePtr First = nullptr);
  TZYRExprNodePtr DateValue();
  TZYRExprNodePtr Sum();
  TZYRExprNodePtr Term();
  TZYRExprNodePtr SignedFactor();
  TZYRExprNodePtr Factor(bool WithSystemFunctions);
  TZYRExprNodePtr FactorAlternatives(bool WithSystemFunctions);
  TZYRExprNodePtr StringOperand();
  TZYRExprNodePtr StringValue();
  TZYRExprNodePtr FieldReference();
  TZYRExprNodePtr SubQueryNode(int Kind, TZYRExprNodePtr Tested, bool Negated);
  bool SubQueryText(std::string& Text);

  // The functions.
  TZYRExprNodePtr TextFunction();
  TZYRExprNodePtr Substring();
  TZYRExprNodePtr Position();
  TZYRExprNodePtr Length();
  TZYRExprNodePtr ToString();
  TZYRExprNodePtr ToDate();
  TZYRExprNodePtr ToBLOB();
  TZYRExprNodePtr LastAutoInc();
  TZYRExprNodePtr Aggregate();
  TZYRExprNodePtr Cast();

  TZYRLexer& FLexer;
  const std::vector<TToken>& FTokens;
  size_t FPos;                          // the current token
  TZYRExprParseOptions FOptions;
  int FDepth = 0;
  int64_t FBudget;                      // rule attempts left
  std::vector<uint8_t> FFailed;         // per position, a bit per rule
  // The last factor that a signed factor gave back as it was, so that a
  // sum of one factor followed by "||" is not read a second time.
  const TZYRExprNode* FBareFactor = nullptr;
  size_t FBareFactorStart = 0, FBareFactorEnd = 0;
};

}  // namespace kv::engine::sql
