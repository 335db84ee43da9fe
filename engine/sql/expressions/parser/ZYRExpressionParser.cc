/*
 * Turns a lexer's tokens into a tree of expression nodes by recursive descent. Conditions go down
 * from OR through AND, NOT and IS tests to predicates, whose operands come from the value rules:
 * sums, terms, factors and concatenations. The rules share one token position; a value rule that
 * cannot match returns nil so that its caller can try another reading, while a construct already
 * recognised mostly raises an error with line and column. Remembered failures, a depth limit and a
 * work budget bound the backtracking. Both entry points hand the final position back to the lexer.
 */
#include "engine/sql/expressions/parser/ZYRExpressionParser.h"

#include "engine/base/runtime/ZYRException.h"
#include "engine/base/values/ZYRVariantConvertText.h"
#include "engine/sql/expressions/functions/ZYRExprNodeAggregated.h"
#include "engine/sql/expressions/functions/ZYRExprNodeBLOBFunction.h"
#include "engine/sql/expressions/functions/ZYRExprNodeCast.h"
#include "engine/sql/expressions/functions/ZYRExprNodeDateFunction.h"
#include "engine/sql/expressions/functions/ZYRExprNodeStringFunction.h"
#include "engine/sql/expressions/functions/ZYRExprNodeSystem.h"
#include "engine/sql/expressions/nodes/ZYRExprNodeArithmetic.h"
#include "engine/sql/expressions/nodes/ZYRExprNodeBoolean.h"
#include "engine/sql/expressions/nodes/ZYRExprNodeComparison.h"
#include "engine/sql/expressions/nodes/ZYRExprNodeConst.h"
#include "engine/sql/expressions/nodes/ZYRExprNodeField.h"
#include "engine/sql/expressions/nodes/ZYRExprNodeSubQuery.h"
#include "engine/sql/expressions/parser/ZYRSQLTypeNames.h"
#include "engine/sql/lexer/ZYRLexer.h"

namespace kv::engine::sql {

namespace {

enum { sqScalar, sqIn, sqExists };

// Keeps the parser's depth count right on every way out of a rule.
struct TDepthGuard {
  // Refers to the parser's own counter. Enter() has to come before the guard, since the guard
  // takes back the one step that Enter() added.
  int& Depth;
  ~TDepthGuard() { --Depth; }
};

TZYRExprNodePtr NullConstant() {
  auto c = std::make_unique<TZYRExprNodeConst>();
  // A bare NULL has no type of its own, so the constant is given the 32-bit integer storage type.
  c->Value().Clear(bftSignedInt32);
  return c;
}

TZYRExprNodePtr BooleanConstant(bool V) {
  auto c = std::make_unique<TZYRExprNodeConst>();
  c->Value().SetAsBoolean(V);
  return c;
}

// Operators such as || and * also arrive as tktString tokens, so the first character decides
// whether a token can be a name. Bytes from 0x80 up count as letters, which lets a name begin with
// a non-ASCII character. The cast to unsigned char is needed because isalpha is undefined for
// negative values other than EOF.
bool IsNameStart(const std::string& Text) {
  if (Text.empty()) return false;
  const auto c = static_cast<unsigned char>(Text[0]);
  return std::isalpha(c) || c == '_' || c == '$' || c == '#' || c == '@' || c >= 0x80;
}

// Writes the closing character twice so that the text can be quoted again: it's with ' gives
// it''s, and a]b with ] gives a]]b.
std::string Doubled(const std::string& Text, char Closing) {
  std::string out;
  for (char c : Text) {
    out += c;
    if (c == Closing) out += c;
  }
  return out;
}

}  // namespace

// Parsing starts at the lexer's current token, with a negative index taken as 0. The budget grows
// with the token count: 10 tokens allow 256 * 10 + 4096 = 6656 rule entries. FFailed has one slot
// more than there are tokens, so the position past the last one has a slot too.
TZYRExpressionParser::TZYRExpressionParser(TZYRLexer& Lexer, const TZYRExprParseOptions& Options)
    : FLexer(Lexer),
      FTokens(Lexer.GetTokens()),
      FPos(static_cast<size_t>(std::max(Lexer.GetTokenIndex(), 0))),
      FOptions(Options),
      FBudget(256 * static_cast<int64_t>(Lexer.GetTokens().size()) + 4096),
      FFailed(Lexer.GetTokens().size() + 1, 0) {}

// ---- tokens and errors ------------------------------------------------------

const TToken& TZYRExpressionParser::Current() const {
  // Past the end this gives the last token, so that an error still has a line and column to show.
  // Callers that use the text must test AtEnd() first, or they would read that last token a second
  // time.
  static const TToken none;
  if (!AtEnd()) return FTokens[FPos];
  return FTokens.empty() ? none : FTokens.back();
}

// Offset 0 is the current token. The result is nil past the end and must be tested before use.
const TToken* TZYRExpressionParser::PeekAt(size_t Offset) const {
  return FPos + Offset < FTokens.size() ? &FTokens[FPos + Offset] : nullptr;
}

// Compares the whole token text, so < does not match a <= token, and the order of the table in
// IsComparisonOperator does not matter.
bool TZYRExpressionParser::IsSymbol(const char* Text) const {
  return !AtEnd() && FTokens[FPos].Kind == tktString && FTokens[FPos].Text == Text;
}

bool TZYRExpressionParser::IsComparisonOperator(uint8_t& Op) const {
  static const struct { const char* Text; uint8_t Op; } ops[] = {
      {"=", eoEqual}, {"<>", eoNotEqual}, {">", eoGreater}, {"<", eoLess}, {">=", eoGreaterEqual}, {"<=", eoLessEqual}};
  for (const auto& o : ops)
    if (IsSymbol(o.Text)) {
      Op = o.Op;
      return true;
    }
  return false;
}

void TZYRExpressionParser::BooleanExpected(int32_t Code) const {
  const TToken& t = Current();
  throw EZYRException::CreateFmt(Code, "Boolean expression expected, but '%s' found at line %d, column %d",
                                 AtEnd() ? std::string() : t.Text, t.Line, t.Column);
}

// The format puts quotes round Expected, so a caller naming two tokens writes just the inner ones:
// ,' or 'from is shown as ',' or 'from'.
void TZYRExpressionParser::TokenExpected(int32_t Code, const std::string& Expected) const {
  const TToken& t = Current();
  throw EZYRException::CreateFmt(Code, "Token '%s' expected, but '%s' found at line %d, column %d", Expected,
                                 AtEnd() ? std::string() : t.Text, t.Line, t.Column);
}

void TZYRExpressionParser::ArgumentExpected(int32_t Code, const std::string& Function) const {
  const TToken& t = Current();
  throw EZYRException::CreateFmt(Code, "Argument expected for function '%s' at line %d, column %d", Function, t.Line,
                                 t.Column);
}

void TZYRExpressionParser::WordExpected(int32_t Code, const char* Format) const {
  const TToken& t = Current();
  throw EZYRException::CreateFmt(Code, Format, AtEnd() ? std::string() : t.Text, t.Line, t.Column);
}

// A token is accepted by its kind or, failing that, by its symbol text; Shown is what the message
// names. On a mismatch TokenExpected raises, so the token is not consumed.
void TZYRExpressionParser::Expect(const char* Symbol, uint8_t Kind, int32_t Code, const std::string& Shown) {
  if (!IsKind(Kind) && !IsSymbol(Symbol)) TokenExpected(Code, Shown);
  Next();
}

// The depth falls again as rules return, the budget does not: the first bounds the stack, the
// second the total work, including what is read again after backtracking.
void TZYRExpressionParser::Enter() {
  if (++FDepth > MaxDepth) {
    const TToken& t = Current();
    throw EZYRException::CreateFmt(30139, "Expression nested too deeply at line %d, column %d", t.Line, t.Column);
  }
  if (--FBudget < 0) {
    const TToken& t = Current();
    throw EZYRException::CreateFmt(30139, "Expression too complex at line %d, column %d", t.Line, t.Column);
  }
}

// One bit per rule is kept for a token position, and the uint8_t mask leaves room for rule numbers
// 0 to 7. A set bit means that the rule has failed there before and would fail there again.
bool TZYRExpressionParser::Failed(TRule Rule, size_t Pos) const { return (FFailed[Pos] >> Rule) & 1; }

void TZYRExpressionParser::MarkFailed(TRule Rule, size_t Pos) { FFailed[Pos] |= static_cast<uint8_t>(1u << Rule); }

// ---- entry points -----------------------------------------------------------

TZYRExprNodePtr TZYRExpressionParser::ParseCondition() {
  // Tokens left behind the condition are no error here; the lexer is set to the first unread one
  // and the caller goes on from there.
  TZYRExprNodePtr root = Condition();
  TToken t;
  FLexer.SetTokenIndex(static_cast<int32_t>(FPos), t);
  return root;
}

TZYRExprNodePtr TZYRExpressionParser::ParseValue() {
  // Unlike a condition, a value that cannot be read may come back as nil, with the lexer set to
  // where parsing began.
  TZYRExprNodePtr root = Value();
  TToken t;
  FLexer.SetTokenIndex(static_cast<int32_t>(FPos), t);
  return root;
}

// ---- conditions -------------------------------------------------------------

TZYRExprNodePtr TZYRExpressionParser::Condition() {
  // Parenthesised conditions come back through here, so their nesting counts against the depth
  // limit.
  Enter();
  TDepthGuard guard{FDepth};
  TZYRExprNodePtr node = AndTerm();
  if (!IsKw(kwOR)) return node;
  // One node holds the whole chain, evaluated from the left as the grouping
  // would be: a nested node per OR made long chains recurse past the stack.
  auto orNode = std::make_unique<TZYRExprNodeBoolean>(eoOr);
  orNode->AddOperand(std::move(node));
  while (IsKw(kwOR)) {
    Next();
    // Without this test a trailing OR would be reported by Test as 30066 instead of 30070.
    if (AtEnd()) BooleanExpected(30070);
    orNode->AddOperand(AndTerm());
  }
  return orNode;
}

// AND is read below OR and so binds tighter: a = 1 OR b = 2 AND c = 3 gives an eoOr node whose
// second operand is an eoAnd node. A single operand comes back without a node round it.
TZYRExprNodePtr TZYRExpressionParser::AndTerm() {
  TZYRExprNodePtr first = NotTerm();
  if (!IsKw(kwAND)) return first;
  auto andNode = std::make_unique<TZYRExprNodeBoolean>(eoAnd);
  andNode->AddOperand(std::move(first));
  while (IsKw(kwAND)) {
    Next();
    if (AtEnd()) BooleanExpected(30069);
    andNode->AddOperand(NotTerm());
  }
  return andNode;
}

// NOT EXISTS is tried first, so its negation is kept in the sub-query node and not in an eoNot
// node. Elsewhere NOT takes in a following IS test: NOT (a = 1) IS TRUE negates the truth test,
// not the comparison.
TZYRExprNodePtr TZYRExpressionParser::NotTerm() {
  if (TZYRExprNodePtr e = Exists()) return e;
  if (!IsKw(kwNOT)) return Test();
  Next();
  // A second NOT right behind the first is refused; NOT (NOT a = 1) is accepted, since the
  // parenthesis starts a new condition.
  if (AtEnd() || IsKw(kwNOT)) BooleanExpected(30068);
  auto notNode = std::make_unique<TZYRExprNodeBoolean>(eoNot);
  notNode->AddOperand(Test());
  return notNode;
}

TZYRExprNodePtr TZYRExpressionParser::Test() {
  TZYRExprNodePtr primary = PrimaryCondition();
  // A nil predicate becomes an error here. AndTerm and Condition depend on that and add their
  // operands without testing them.
  if (!primary) BooleanExpected(30066);
  // IS NULL behind an operand is read by Predicate. Here IS follows a finished condition and takes
  // TRUE, FALSE or UNKNOWN.
  if (!IsKw(kwIS)) return primary;
  Next();
  const bool negated = IsKw(kwNOT);
  if (negated) Next();
  if (IsKw(kwTRUE) || IsKw(kwFALSE)) {
    const bool wanted = IsKw(kwTRUE);
    Next();
    return std::make_unique<TZYRExprNodeTruthTest>(std::move(primary), wanted, negated);
  }
  if (!IsKw(kwUNKNOWN)) TokenExpected(30067, "TRUE, FALSE or UNKNOWN");
  Next();
  // A condition is unknown when its value is null, so IS UNKNOWN becomes the null test.
  auto isNull = std::make_unique<TZYRExprNodeBoolean>(negated ? eoIsNotNull : eoIsNull);
  isNull->AddOperand(std::move(primary));
  return isNull;
}

TZYRExprNodePtr TZYRExpressionParser::PrimaryCondition() {
  if (!IsKind(tktLeftParenthesis)) return Predicate();
  Next();
  TZYRExprNodePtr inner = Condition();
  Next();  // the closing parenthesis, whatever stands there
  return inner;
}

TZYRExprNodePtr TZYRExpressionParser::Exists() {
  // The position is kept because a NOT read here may belong to some other condition; without
  // EXISTS behind it the caller has to see it again.
  const size_t start = FPos;
  const bool negated = IsKw(kwNOT);
  if (negated) Next();
  if (!IsKw(kwEXISTS)) {
    FPos = start;
    return nullptr;
  }
  Next();
  TZYRExprNodePtr node = SubQueryNode(sqExists, nullptr, negated);
  // SubQueryNode goes back to where it started, behind EXISTS; this goes back over EXISTS and NOT
  // as well.
  if (!node) FPos = start;
  return node;
}

TZYRExprNodePtr TZYRExpressionParser::BooleanLiteral() {
  if (IsKw(kwTRUE) || IsKw(kwFALSE)) {
    const bool v = IsKw(kwTRUE);
    Next();
    return BooleanConstant(v);
  }
  // The token's value pointer may be nil, so it is tested before the type is looked at.
  if (IsKind(tktParameter) && Current().Value && Current().Value->DataType() == bftLogical) {
    auto c = std::make_unique<TZYRExprNodeConst>(*Current().Value);
    Next();
    return c;
  }
  return nullptr;
}

TZYRExprNodePtr TZYRExpressionParser::Operand() {
  // Taking NULL here saves the walk through the value rules, which try it last.
  if (!IsKw(kwNULL)) return Value();
  Next();
  return NullConstant();
}

// Reads the left operand, then lets the next token choose between comparison, LIKE, BETWEEN, IN
// and IS NULL. An operand with none of these behind it is not a condition, so a lone column gives
// nil.
TZYRExprNodePtr TZYRExpressionParser::Predicate() {
  Enter();
  TDepthGuard guard{FDepth};
  const size_t start = FPos;
  if (TZYRExprNodePtr b = BooleanLiteral()) return b;
  if (TZYRExprNodePtr e = Exists()) return e;
  // Every other predicate begins with an operand: it is read once.
  TZYRExprNodePtr left = Operand();
  auto fail = [&]() -> TZYRExprNodePtr {
    // Going back to the first token makes Test name the start of the predicate in its message, not
    // the place where reading stopped.
    FPos = start;
    return nullptr;
  };
  if (!left) return fail();
  uint8_t op;
  if (IsComparisonOperator(op)) {
    Next();
    TZYRExprNodePtr right = Operand();
    if (!right) return fail();
    bool prefix = false;
    // With partial comparison a text constant ending in * on either side turns the comparison into
    // a prefix test: 'Sm*' is cut to 'Sm' and SetPrefixOnly is switched on. Nulls, wide strings
    // and non-strings are left as they are.
    if (FOptions.PartialCompare) {
      for (TZYRExprNode* side : {left.get(), right.get()}) {
        auto* c = dynamic_cast<TZYRExprNodeConst*>(side);
        if (c == nullptr || c->Value().IsNull() || !c->Value().IsString() || c->Value().IsWide()) continue;
        std::string text = c->Value().GetAsString();
        if (text.empty() || text.back() != '*') continue;
        text.pop_back();
        c->Value().Clear(c->Value().DataType());
        c->Value().SetAsString(text);
        prefix = true;
      }
    }
    auto cmp = std::make_unique<TZYRExprNodeComparison>(op, std::move(left), std::move(right));
    cmp->SetCaseInsensitive(FOptions.CaseInsensitive);
    cmp->SetKeepNullCodes(FOptions.KeepNulls);
    cmp->SetPrefixOnly(prefix);
    return cmp;
  }
  // NOT here belongs to the LIKE, BETWEEN or IN that follows and picks the negated operator. With
  // anything else behind it the predicate fails.
  const bool negated = IsKw(kwNOT);
  if (negated) Next();
  if (IsKw(kwLIKE)) {
    Next();
    TZYRExprNodePtr pattern = Operand();
    if (!pattern) return fail();
    auto like = std::make_unique<TZYRExprNodeBoolean>(negated ? eoNotLike : eoLike);
    like->SetCaseInsensitive(FOptions.CaseInsensitive);
    like->AddOperand(std::move(left));
    like->AddOperand(std::move(pattern));
    return like;
  }
  if (IsKw(kwBETWEEN)) {
    Next();
    TZYRExprNodePtr low = Operand();
    // This AND separates the two bounds and has to be consumed here. In a BETWEEN 1 AND 5 AND b =
    // 2 the second AND is the one left for AndTerm.
    if (!low || !IsKw(kwAND)) return fail();
    Next();
    TZYRExprNodePtr high = Operand();
    if (!high) return fail();
    auto between = std::make_unique<TZYRExprNodeBoolean>(negated ? eoNotBetween : eoBetween);
    between->AddOperand(std::move(left));
    between->AddOperand(std::move(low));
    between->AddOperand(std::move(high));
    return between;
  }
  if (IsKw(kwIN)) {
    Next();
    if (!IsKind(tktLeftParenthesis)) return fail();
    // The token behind the parenthesis decides between a sub-query and a list. It is looked at
    // without consuming the parenthesis, because SubQueryText expects to start on it.
    const TToken* after = PeekAt(1);
    if (after != nullptr && IsKeyword(*after, kwSELECT)) {
      TZYRExprNodePtr node = SubQueryNode(sqIn, std::move(left), negated);
      return node ? std::move(node) : fail();
    }
    Next();
    auto in = std::make_unique<TZYRExprNodeBoolean>(negated ? eoNotIn : eoIn);
    in->AddOperand(std::move(left));
    // The first item is read outside the loop, so an empty list fails.
    TZYRExprNodePtr item = Value();
    if (!item) return fail();
    in->AddOperand(std::move(item));
    // Ends at the closing parenthesis. Running out of tokens, or a comma with no value behind it,
    // fails the whole predicate.
    for (;;) {
      if (AtEnd()) return fail();
      if (IsKind(tktRightParenthesis)) {
        Next();
        return in;
      }
      if (IsKind(tktComma)) Next();
      item = Value();
      if (!item) return fail();
      in->AddOperand(std::move(item));
    }
  }
  if (!negated && IsKw(kwIS)) {
    Next();
    const bool not_ = IsKw(kwNOT);
    if (not_) Next();
    if (!IsKw(kwNULL)) return fail();
    Next();
    auto isNull = std::make_unique<TZYRExprNodeBoolean>(not_ ? eoIsNotNull : eoIsNull);
    isNull->AddOperand(std::move(left));
    return isNull;
  }
  return fail();
}

// ---- sub-queries ------------------------------------------------------------

bool TZYRExpressionParser::SubQueryText(std::string& Text) {
  // Rebuilds the SQL between the parentheses from the tokens, since the environment is given a
  // text. The outer parentheses are left out, and the position moves past the closing one on
  // success alone.
  if (!IsKind(tktLeftParenthesis)) return false;
  const TToken* select = PeekAt(1);
  if (select == nullptr || !IsKeyword(*select, kwSELECT)) return false;
  int depth = 1;
  bool glue = false;  // the token after a "." follows it without a space
  size_t p = FPos + 1;
  for (; p < FTokens.size(); ++p) {
    const TToken& t = FTokens[p];
    if (t.Kind == tktLeftParenthesis) ++depth;
    // The test also lowers the depth, so an inner closing parenthesis is written out, while the
    // one that brings the count to 0 ends the loop. For (SELECT COUNT(a) FROM t) the depth goes 1,
    // 2, 1, 0.
    if (t.Kind == tktRightParenthesis && --depth == 0) break;
    // The tokens t, dot and a come out as t.a, with one space before the t.
    if (t.Kind == tktDot) {
      Text += ".";
      glue = true;
      continue;
    }
    if (!glue) Text += ' ';
    glue = false;
    switch (t.Kind) {
      // Quotes are put back with the closing character doubled inside, or a text holding one would
      // end early when the SQL is read again.
      case tktBracketedString: Text += "[" + Doubled(t.Text, ']') + "]"; break;
      case tktQuotedString: Text += "'" + Doubled(t.Text, '\'') + "'"; break;
      // A parameter goes in by its token text; its value is not written out.
      case tktParameter: Text += ":" + t.Text; break;
      default: Text += t.Text; break;
    }
  }
  // The tokens ran out before the outer parenthesis closed. The position is unchanged, but Text
  // may hold a part of the query.
  if (depth != 0) return false;
  FPos = p + 1;
  return true;
}

// Tested is used for sqIn alone. This call owns it even when it returns nil, so the caller cannot
// use the operand again and has to go back to an earlier position.
TZYRExprNodePtr TZYRExpressionParser::SubQueryNode(int Kind, TZYRExprNodePtr Tested, bool Negated) {
  const size_t start = FPos;
  std::string sql;
  if (!SubQueryText(sql)) {
    FPos = start;
    return nullptr;
  }
  // Checked after the text has been recognised, so an expression without a sub-query does not fail
  // here for want of an environment.
  if (FOptions.Environment == nullptr) throw EZYRException(11394, "Error - operation is not supported");
  static const TZYRExprContext none;
  std::unique_ptr<TZYRExprSubQuery> query =
      FOptions.Environment->CreateSubQuery(sql, FOptions.Context ? *FOptions.Context : none);
  std::unique_ptr<TZYRExprNodeSubQuery> node;
  if (Kind == sqIn)
    node = std::make_unique<TZYRExprNodeSubQueryIN>(std::move(query), std::move(Tested));
  else if (Kind == sqExists)
    node = std::make_unique<TZYRExprNodeSubQueryExists>(std::move(query));
  else
    node = std::make_unique<TZYRExprNodeSubQuery>(std::move(query));
  node->SetNegated(Negated);
  return node;
}

// ---- values -----------------------------------------------------------------

TZYRExprNodePtr TZYRExpressionParser::Value() {
  if (AtEnd()) return nullptr;
  const size_t start = FPos;
  // A known failure is answered at once. Without this, a parenthesised value that fails would be
  // tried by Sum and again by Concatenation, doubling the work with each level of nesting.
  if (Failed(rValue, start)) return nullptr;
  Enter();
  TDepthGuard guard{FDepth};
  TZYRExprNodePtr v = ValueAlternatives();
  if (!v) {
    FPos = start;
    MarkFailed(rValue, start);
  }
  return v;
}

TZYRExprNodePtr TZYRExpressionParser::ValueAlternatives() {
  // A sum is tried first, but || behind it calls for a concatenation: a + b || c is read as the
  // sum a + b, then read again from the start as one concatenation of a, b and c, because
  // Concatenation takes + as well.
  const size_t start = FPos;
  if (TZYRExprNodePtr sum = Sum()) {
    if (!IsSymbol("||")) return sum;
    // A lone factor is the first string operand of the concatenation as it stands.
    if (sum.get() == FBareFactor && FBareFactorStart == start && FBareFactorEnd == FPos)
      return Concatenation(std::move(sum));
    FPos = start;
  }
  // Text constants get here because Sum refuses them: in 'x' + 'y' SignedFactor rejects 'x', and
  // the two are joined instead of added.
  if (TZYRExprNodePtr c = Concatenation()) return c;
  FPos = start;
  // TOBLOB, the date forms, TRUE, FALSE and NULL stand as whole values; FactorAlternatives has no
  // case for them.
  if (IsKw(kwTOBLOB)) return ToBLOB();
  if (TZYRExprNodePtr d = DateValue()) return d;
  if (TZYRExprNodePtr b = BooleanLiteral()) return b;
  if (IsKw(kwNULL)) {
    Next();
    return NullConstant();
  }
  return nullptr;
}

// Joins operands into one eoConcat node: a || b || c is one node with three operands. First, when
// given, is an operand the caller has already read, and reading goes on at the operator. A lone
// operand comes back without a node.
TZYRExprNodePtr TZYRExpressionParser::Concatenation(TZYRExprNodePtr First) {
  TZYRExprNodePtr first = First ? std::move(First) : StringOperand();
  if (!first) return first;
  std::unique_ptr<TZYRExprNodeStringFunction> concat;
  while (IsSymbol("||") || IsSymbol("+")) {
    // An operator without an operand behind it stays unread for the caller to report.
    const size_t op = FPos;
    Next();
    TZYRExprNodePtr part = StringOperand();
    if (!part) {
      FPos = op;
      break;
    }
    if (!concat) {
      concat = std::make_unique<TZYRExprNodeStringFunction>(eoConcat);
      concat->AddOperand(std::move(first));
    }
    concat->AddOperand(std::move(part));
  }
  if (!concat) return first;
  return concat;
}

TZYRExprNodePtr TZYRExpressionParser::DateValue() {
  uint8_t op = eoNone;
  if (IsKw(kwSYSDATE) || IsKw(kwNOW) || IsKw(kwCURRENT_TIMESTAMP))
    op = eoSysDate;
  else if (IsKw(kwCURRENT_DATE))
    op = eoCurrentDate;
  else if (IsKw(kwCURRENT_TIME))
    op = eoCurrentTime;
  if (op != eoNone) {
    Next();
    return std::make_unique<TZYRExprNodeDateFunction>(op);
  }
  if (IsKw(kwTODATE)) return ToDate();
  // A parameter that FactorAlternatives turned away is taken here if it holds a date or time.
  if (IsKind(tktParameter) && Current().Value && Current().Value->IsDateTime()) {
    auto c = std::make_unique<TZYRExprNodeConst>(*Current().Value);
    Next();
    return c;
  }
  return nullptr;
}

// Subtraction is an eoSum with a negated operand: 5 - 2 * 3 becomes eoSum of 5 and
// eoMultiply(eoNegate(2), 3), that is 5 + (-6) = -1. A lone term comes back as it is, which
// ValueAlternatives needs to recognise a bare factor.
TZYRExprNodePtr TZYRExpressionParser::Sum() {
  const size_t start = FPos;
  if (AtEnd() || Failed(rSum, start)) return nullptr;
  Enter();
  TDepthGuard guard{FDepth};
  auto fail = [&]() -> TZYRExprNodePtr {
    FPos = start;
    MarkFailed(rSum, start);
    return nullptr;
  };
  TZYRExprNodePtr term = Term();
  if (!term) return fail();
  if (!IsSymbol("+") && !IsSymbol("-")) return term;
  auto sum = std::make_unique<TZYRExprNodeArithmetic>(eoSum);
  sum->AddOperand(std::move(term));
  while (IsSymbol("+") || IsSymbol("-")) {
    // The sign belongs to the next term's first factor: a - b is a + (-b).
    TZYRExprNodePtr next = Term();
    // A bad term behind the sign drops the whole sum and not just its tail, so that a + 'x' can be
    // read again as a concatenation.
    if (!next) return fail();
    sum->AddOperand(std::move(next));
  }
  return sum;
}

// For example, 12 / 3 / 2 * 5 gives eoDivide(12, 3, 2) = 2 as the first operand of an eoMultiply
// with 5, which makes 10.
TZYRExprNodePtr TZYRExpressionParser::Term() {
  const size_t start = FPos;
  TZYRExprNodePtr node = SignedFactor();
  if (!node) return nullptr;
  // A run of one operator is one node (a / b / c divides from the left); only
  // a change of operator nests, and nests no deeper than parentheses may.
  uint8_t last = eoNone;
  int levels = 0;
  while (IsSymbol("*") || IsSymbol("/")) {
    const uint8_t op = IsSymbol("*") ? eoMultiply : eoDivide;
    Next();
    TZYRExprNodePtr next = SignedFactor();
    if (!next) {
      FPos = start;
      return nullptr;
    }
    // last is eoNone until this loop has built a product, so the cast is reached just when node is
    // an arithmetic node made here. That is why (a * b) * c gets a new node round the first
    // product.
    if (op == last) {
      static_cast<TZYRExprNodeArithmetic&>(*node).AddOperand(std::move(next));
      continue;
    }
    if (++levels > MaxDepth) {
      const TToken& t = Current();
      throw EZYRException::CreateFmt(30139, "Expression too complex at line %d, column %d", t.Line, t.Column);
    }
    auto product = std::make_unique<TZYRExprNodeArithmetic>(op);
    product->AddOperand(std::move(node));
    product->AddOperand(std::move(next));
    node = std::move(product);
    last = op;
  }
  return node;
}

// Takes at most one sign, then a factor. -a becomes eoNegate over a, while a leading + leaves no
// node.
TZYRExprNodePtr TZYRExpressionParser::SignedFactor() {
  const size_t start = FPos;
  if (AtEnd() || Failed(rSignedFactor, start)) return nullptr;
  Enter();
  TDepthGuard guard{FDepth};
  const bool negative = IsSymbol("-");
  if (negative || IsSymbol("+")) Next();
  TZYRExprNodePtr factor = Factor(true);
  // Text constants reach a value only as string operands.
  auto* c = dynamic_cast<TZYRExprNodeConst*>(factor.get());
  // The test sees through parentheses, because a parenthesised value comes back as its inner node.
  // Null and numeric constants pass.
  if (!factor || (c != nullptr && !c->Value().IsNull() && !c->Value().IsNumeric())) {
    FPos = start;
    MarkFailed(rSignedFactor, start);
    return nullptr;
  }
  if (!negative) {
    // POS, LENGTH and LASTAUTOINC are factors only here, not string operands.
    const TToken& first = FTokens[start];
    const bool system = IsKeyword(first, kwPOSITION) || IsKeyword(first, kwPOS) || IsKeyword(first, kwLENGTH) ||
                        IsKeyword(first, kwLASTAUTOINC);
    // With nil here, a following || makes ValueAlternatives read again through StringOperand,
    // which refuses these functions. FBareFactor does not own its node and may outlive it; the
    // start and end positions tell a reused address from the same factor.
    FBareFactor = system ? nullptr : factor.get();
    FBareFactorStart = start;
    FBareFactorEnd = FPos;
    return factor;
  }
  auto negation = std::make_unique<TZYRExprNodeArithmetic>(eoNegate);
  negation->AddOperand(std::move(factor));
  return negation;
}

TZYRExprNodePtr TZYRExpressionParser::Factor(bool WithSystemFunctions) {
  const size_t start = FPos;
  if (AtEnd()) return nullptr;
  // Failures are remembered just for the form without system functions: LENGTH(a) fails as a
  // string operand but is a valid factor at the same position when SignedFactor asks.
  if (!WithSystemFunctions && Failed(rFactor, start)) return nullptr;
  Enter();
  TDepthGuard guard{FDepth};
  TZYRExprNodePtr node = FactorAlternatives(WithSystemFunctions);
  if (!node) {
    FPos = start;
    if (!WithSystemFunctions) MarkFailed(rFactor, start);
  }
  return node;
}

TZYRExprNodePtr TZYRExpressionParser::FactorAlternatives(bool WithSystemFunctions) {
  // t stays the first token throughout. Attempts that fail leave the position alone or put it
  // back, so the later tests look at the same place.
  const TToken& t = Current();
  const size_t start = FPos;
  // Numbers and parameters.
  if (t.Kind == tktInt || t.Kind == tktFloat) {
    auto c = std::make_unique<TZYRExprNodeConst>();
    int64_t i;
    double d;
    // Integer text that TryTextToInt64 refuses is tried as a double; 30062 is raised when that
    // fails too.
    if (t.Kind == tktInt && TryTextToInt64(t.Text, i))
      c->Value().SetAsLargeInt(i);
    else if (TryTextToFloat(t.Text, d))
      c->Value().SetAsDouble(d);
    else
      WordExpected(30062, "Invalid numeric symbol '%s' at line %d, column %d");
    Next();
    return c;
  }
  if (t.Kind == tktParameter && t.Value) {
    const TZYRVariant& v = *t.Value;
    if (v.IsNull() || v.IsNumeric() || v.IsString() || v.IsBLOB()) {
      auto c = std::make_unique<TZYRExprNodeConst>(v);
      Next();
      return c;
    }
    // This is nil and not an error, because DateValue and BooleanLiteral still have to see date
    // and logical parameters.
    return nullptr;
  }
  if (t.Kind == tktQuotedString) {
    auto c = std::make_unique<TZYRExprNodeConst>();
    c->Value().Clear(bftString);
    c->Value().SetAsString(t.Text);
    Next();
    return c;
  }
  // Fields come before the keyword cases. A name with an opening parenthesis behind it is refused
  // there, so calls such as CAST(...) get through to them.
  if (TZYRExprNodePtr field = FieldReference()) return field;
  if (t.Kind == tktLeftParenthesis) {
    const TToken* after = PeekAt(1);
    if (after != nullptr && IsKeyword(*after, kwSELECT)) return SubQueryNode(sqScalar, nullptr, false);
  }
  if (IsKw(kwCOUNT) || IsKw(kwSUM) || IsKw(kwAVG) || IsKw(kwMIN) || IsKw(kwMAX)) return Aggregate();
  if (t.Kind == tktLeftParenthesis) {
    Next();
    TZYRExprNodePtr inner = Value();
    if (!inner) {
      FPos = start;
      return nullptr;
    }
    // Once a value has been read inside, a missing closing parenthesis is an error and no reason
    // to try another rule.
    if (!IsKind(tktRightParenthesis)) TokenExpected(30071, ")");
    Next();
    return inner;
  }
  if (IsKw(kwCAST)) return Cast();
  if (WithSystemFunctions) {
    if (IsKw(kwPOSITION) || IsKw(kwPOS)) return Position();
    if (IsKw(kwLENGTH)) return Length();
    if (IsKw(kwLASTAUTOINC)) return LastAutoInc();
  }
  return nullptr;
}

// Takes a as a column and t.a as column a of table t, three tokens in all. The position moves once
// the checks have passed, so a nil result leaves it unchanged.
TZYRExprNodePtr TZYRExpressionParser::FieldReference() {
  auto isName = [](const TToken* t) {
    return t != nullptr && (t->Kind == tktBracketedString || (t->Kind == tktString && IsNameStart(t->Text)));
  };
  if (!isName(PeekAt(0))) return nullptr;
  std::string table, name = FTokens[FPos].Text;
  size_t length = 1;
  const TToken* dot = PeekAt(1);
  if (dot != nullptr && dot->Kind == tktDot && isName(PeekAt(2))) {
    table = name;
    name = PeekAt(2)->Text;
    length = 3;
  }
  const TToken* after = PeekAt(length);
  if (after != nullptr && after->Kind == tktLeftParenthesis) return nullptr;  // a call, not a field
  FPos += length;
  auto field = std::make_unique<TZYRExprNodeField>(table, name);
  // With a cursor the field is bound at once, so an unknown column raises an error while parsing;
  // without one it stays unbound here.
  if (FOptions.Cursor != nullptr) field->BindCursor(FOptions.Cursor);
  return field;
}

TZYRExprNodePtr TZYRExpressionParser::StringOperand() {
  const size_t start = FPos;
  if (AtEnd() || Failed(rStringOperand, start)) return nullptr;
  // Text functions nest through here, so the depth counts them as it counts parentheses.
  Enter();
  TDepthGuard guard{FDepth};
  // Factor(false) leaves out POS, LENGTH and LASTAUTOINC. It puts the position back on failure, so
  // the keyword tests below look at the operand's first token.
  TZYRExprNodePtr node = Factor(false);
  if (!node) {
    if (IsKw(kwUPPER) || IsKw(kwLOWER) || IsKw(kwTRIM) || IsKw(kwLTRIM) || IsKw(kwRTRIM))
      node = TextFunction();
    else if (IsKw(kwSUBSTRING))
      node = Substring();
    else if (IsKw(kwTOSTRING))
      node = ToString();
  }
  if (!node) MarkFailed(rStringOperand, start);
  return node;
}

// Arguments read this way are joined by +: UPPER(a + b) works on a concatenation, not on a sum.
TZYRExprNodePtr TZYRExpressionParser::StringValue() { return Concatenation(); }

// ---- functions --------------------------------------------------------------

TZYRExprNodePtr TZYRExpressionParser::TextFunction() {
  // The caller has matched one of the five keywords, so UPPER is what remains when the other four
  // do not match.
  uint8_t op = eoUpper;
  if (IsKw(kwLOWER)) op = eoLower;
  else if (IsKw(kwTRIM)) op = eoTrim;
  else if (IsKw(kwLTRIM)) op = eoLTrim;
  else if (IsKw(kwRTRIM)) op = eoRTrim;
  Next();
  Expect("(", tktLeftParenthesis, 30090, "(");
  TZYRExprNodePtr text = StringValue();
  // The parenthesis is checked before a missing argument is reported: UPPER() passes this line and
  // then raises 30092.
  Expect(")", tktRightParenthesis, 30091, ")");
  if (!text)
    WordExpected(30092, ("String argument expected for function '" + OperatorToString(op) +
                         "', but '%s' found at line %d, column %d").c_str());
  auto node = std::make_unique<TZYRExprNodeStringFunction>(op);
  node->AddOperand(std::move(text));
  return node;
}

// Takes both SUBSTRING(s, 2, 3) and SUBSTRING(s FROM 2 FOR 3). The length is optional; without it
// the node has two operands.
TZYRExprNodePtr TZYRExpressionParser::Substring() {
  Next();
  Expect("(", tktLeftParenthesis, 30098, "(");
  auto node = std::make_unique<TZYRExprNodeStringFunction>(eoSubstring);
  TZYRExprNodePtr text = StringValue();
  if (!text) ArgumentExpected(30099, "unknown");
  node->AddOperand(std::move(text));
  if (!IsKind(tktComma) && !IsKw(kwFROM)) TokenExpected(30100, ",' or 'from");
  Next();
  // Start and length are read with Sum, so + adds here, unlike in the text argument.
  TZYRExprNodePtr from = Sum();
  if (!from) ArgumentExpected(30101, "unknown");
  node->AddOperand(std::move(from));
  if (IsKind(tktRightParenthesis)) {
    Next();
    return node;
  }
  if (!IsKind(tktComma) && !IsKw(kwFOR)) TokenExpected(30103, ")' or ',' or 'FOR");
  Next();
  TZYRExprNodePtr length = Sum();
  if (!length) ArgumentExpected(30101, "unknown");
  node->AddOperand(std::move(length));
  Expect(")", tktRightParenthesis, 30104, ")");
  return node;
}

// Takes both POS('b', a) and POS('b' IN a). The text to find is the first operand, the text
// searched the second.
TZYRExprNodePtr TZYRExpressionParser::Position() {
  Next();
  Expect("(", tktLeftParenthesis, 30078, "(");
  auto node = std::make_unique<TZYRExprNodeStringFunction>(eoPos);
  TZYRExprNodePtr needle = StringValue();
  if (!needle) ArgumentExpected(30079, "POS");
  node->AddOperand(std::move(needle));
  if (!IsKind(tktComma) && !IsKw(kwIN)) TokenExpected(30080, ",' or 'IN");
  Next();
  TZYRExprNodePtr text = StringValue();
  if (!text) ArgumentExpected(30081, "POS");
  node->AddOperand(std::move(text));
  Expect(")", tktRightParenthesis, 30082, ")");
  return node;
}

TZYRExprNodePtr TZYRExpressionParser::Length() {
  Next();
  Expect("(", tktLeftParenthesis, 30083, "(");
  TZYRExprNodePtr text = StringValue();
  if (!text) ArgumentExpected(30085, "LENGTH");
  Expect(")", tktRightParenthesis, 30084, ")");
  auto node = std::make_unique<TZYRExprNodeStringFunction>(eoLength);
  node->AddOperand(std::move(text));
  return node;
}

TZYRExprNodePtr TZYRExpressionParser::ToString() {
  Next();
  Expect("(", tktLeftParenthesis, 30093, "(");
  // Value also takes the date forms, which StringValue does not try itself.
  TZYRExprNodePtr value = Value();
  if (!value) ArgumentExpected(30094, "unknown");
  if (!IsKind(tktComma) && !IsKw(kwFROM)) TokenExpected(30095, ",' or 'FROM");
  Next();
  if (!IsKind(tktQuotedString))
    WordExpected(30096, "Const DateFormat string expected, but '%s' found at line %d, column %d");
  // The format is a constant taken from the current token, so the node is made before Next() and
  // gets its operand afterwards.
  auto node = std::make_unique<TZYRExprNodeDateFunction>(eoToString, Current().Text);
  Next();
  Expect(")", tktRightParenthesis, 30097, ")");
  node->AddOperand(std::move(value));
  return node;
}

TZYRExprNodePtr TZYRExpressionParser::ToDate() {
  Next();
  Expect("(", tktLeftParenthesis, 30105, "(");
  TZYRExprNodePtr text = StringValue();
  if (!text) ArgumentExpected(30107, "ToDate");
  // A comma is required here, while TOSTRING also takes FROM.
  Expect(",", tktComma, 30108, ",");
  if (!IsKind(tktQuotedString))
    WordExpected(30109, "Const DateFormat string expected, but '%s' found at line %d, column %d");
  auto node = std::make_unique<TZYRExprNodeDateFunction>(eoToDate, Current().Text);
  Next();
  Expect(")", tktRightParenthesis, 30106, ")");
  node->AddOperand(std::move(text));
  return node;
}

TZYRExprNodePtr TZYRExpressionParser::ToBLOB() {
  Next();
  Expect("(", tktLeftParenthesis, 11345, "(");
  if (!IsKind(tktQuotedString))
    WordExpected(11346, "Const BLOB value as quoted string expected, but '%s' found at line %d, column %d");
  const std::string literal = Current().Text;
  Next();
  // Without a format behind the literal, MIME64 is assumed.
  int format = TZYRExprNodeBLOBFunction::bfMIME64;
  if (IsKind(tktComma)) {
    Next();
    if (IsKw(kwHEX))
      format = TZYRExprNodeBLOBFunction::bfHEX;
    else if (!IsKw(kwMIME64))
      WordExpected(11347, "BLOB value format expected, but '%s' found at line %d, column %d");
    Next();
  }
  Expect(")", tktRightParenthesis, 11348, ")");
  return std::make_unique<TZYRExprNodeBLOBFunction>(literal, format);
}

TZYRExprNodePtr TZYRExpressionParser::LastAutoInc() {
  Next();
  Expect("(", tktLeftParenthesis, 30086, "(");
  // This is a copy, so MEMORY sets InMemory for this table alone and not for the rest of the
  // expression.
  TZYRExprContext context = FOptions.Context ? *FOptions.Context : TZYRExprContext();
  if (IsKw(kwMEMORY)) {
    Next();
    context.InMemory = true;
  }
  // Current() gives the last token at the end, so without this test a cut-off LASTAUTOINC( would
  // take the parenthesis for a table name.
  if (AtEnd()) TokenExpected(30334, ",");
  const std::string table = Current().Text;
  Next();
  Expect(",", tktComma, 30334, ",");
  if (AtEnd()) TokenExpected(30089, ")");
  const std::string field = Current().Text;
  Next();
  Expect(")", tktRightParenthesis, 30089, ")");
  if (FOptions.Environment == nullptr) throw EZYRException(11394, "Error - operation is not supported");
  return std::make_unique<TZYRExprNodeSystem>(FOptions.Environment->OpenAutoIncTable(table, context), table, field);
}

TZYRExprNodePtr TZYRExpressionParser::Aggregate() {
  const TToken* open = PeekAt(1);
  const TToken* star = PeekAt(2);
  // COUNT(*) is recognised by looking ahead, because * is no value and the general path would
  // raise 30102. The tokens COUNT, ( and * are then skipped together.
  if (IsKw(kwCOUNT) && open != nullptr && open->Kind == tktLeftParenthesis && star != nullptr &&
      star->Kind == tktString && star->Text == "*") {
    FPos += 3;
    Expect(")", tktRightParenthesis, 30073, ")");
    return std::make_unique<TZYRExprNodeAggregated>(eoAggCountStar, nullptr, false, FOptions.Environment);
  }
  uint8_t op = eoAggCount;
  if (IsKw(kwSUM)) op = eoAggSum;
  else if (IsKw(kwAVG)) op = eoAggAvg;
  else if (IsKw(kwMIN)) op = eoAggMin;
  else if (IsKw(kwMAX)) op = eoAggMax;
  Next();
  // DISTINCT may stand before or behind the parenthesis: SUM DISTINCT (a) and SUM(DISTINCT a)
  // build the same node.
  bool distinct = IsKw(kwDISTINCT);
  if (distinct) Next();
  Expect("(", tktLeftParenthesis, 30074, "(");
  if (IsKw(kwDISTINCT)) {
    Next();
    distinct = true;
  }
  TZYRExprNodePtr value = Value();
  if (!value) ArgumentExpected(30102, OperatorToString(op));
  Expect(")", tktRightParenthesis, 30075, ")");
  return std::make_unique<TZYRExprNodeAggregated>(op, std::move(value), distinct, FOptions.Environment);
}

// Up to the comma or AS, a form that does not fit gives nil with the position put back; from the
// type name on, errors are raised.
TZYRExprNodePtr TZYRExpressionParser::Cast() {
  const size_t start = FPos;
  Next();
  if (!IsKind(tktLeftParenthesis)) {
    FPos = start;
    return nullptr;
  }
  Next();
  TZYRExprNodePtr value = Operand();
  if (!value || !(IsKind(tktComma) || IsKw(kwAS))) {
    FPos = start;
    return nullptr;
  }
  Next();
  // The type is a single token, so a length in parentheses behind an accepted type raises 30076.
  // At the end aftUnknown is used, as Current() would give the last token again.
  const uint8_t type = AtEnd() ? uint8_t{aftUnknown} : SQLTypeNameToAdvancedType(Current().Text);
  if (!IsSimpleAdvancedType(type))
    throw EZYRException::CreateFmt(30077, "Cannot convert an expression to specified type: '%s'",
                                   AdvancedTypeName(type));
  Next();
  Expect(")", tktRightParenthesis, 30076, ")");
  return std::make_unique<TZYRExprNodeCast>(std::move(value), type);
}

}  // namespace kv::engine::sql
