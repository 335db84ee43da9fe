#include "engine/sql/lexer/ZYRLexer.h"

#include <algorithm>

#include "engine/base/runtime/ZYRException.h"
#include "engine/sql/lexer/ZYRSQLParams.h"
#include "engine/storage/definitions/ZYRFieldDef.h"

namespace kv::engine::sql {

namespace {

// A quoted string may hold what a string field holds, and no more.
constexpr size_t MaxSQLStringLength = MaxFieldSize;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
bool IsExponent(char c) { return c == 'E' || c == 'e'; }
// Characters that extend an open word and never start a token or a comment.
bool IsPlainWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || IsDigit(c) || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// Characters that start a new token even while one is open.
bool AlwaysStartsToken(char c) {
  switch (c) {
    case '>': case '<': case '=': case '(': case ')': case ',': case '/': case '*': case ':': case '|':
      return true;
    default:
      return false;
  }
}

}  // namespace

// Tokenizes one statement of a lexer's script from its position on, into its
// token array. Invariant between characters: at most the last token is open
// (a word, an integer or a dot still growing); every other kind is closed
// as soon as it is read.
class TStatementScanner {
 public:
  explicit TStatementScanner(TZYRLexer& Lexer) : L(Lexer), S(Lexer.FScript) {}

  void Run() {
    while (L.FPosition < S.size()) {
      const char c = S[L.FPosition];
      if (c == ';') {
        Advance();
        break;
      }
      if (c == '-' && Next() == '-') {
        SkipLineComment();
        Close();  // the line feed that ends the comment ends the token too
        continue;
      }
      if (c == '/' && Next() == '*') {
        SkipBlockComment();
        continue;
      }
      if (IsBlank(c)) {
        Close();
        Advance();
        continue;
      }
      if (FOpen && !StartsToken(c)) {
        Extend();
        continue;
      }
      Close();
      Start();
    }
    Close();
    if (FDepth > 0) Raise(30059, "Missing symbol ')' at line %d, column %d", FLastOpen);
    if (FDepth < 0) Raise(30060, "Unexpected symbol ')' found at line %d, column %d", FLastClose);
    if (FUnterminated) Raise(30061, "Unterminated string at line %d, column %d", FUnterminatedAt);
  }

 private:
  struct TPlace {
    uint32_t Line = 1;
    uint32_t Column = 1;
  };

  char Next() const { return L.FPosition + 1 < S.size() ? S[L.FPosition + 1] : '\0'; }

  // Consumes one byte and counts it: a line feed starts a new line, a
  // carriage return and a UTF-8 continuation byte count nothing.
  void Advance() {
    const char c = S[L.FPosition++];
    if (c == '\n') {
      ++FHere.Line;
      FHere.Column = 1;
      ++L.FScriptLine;
    } else if (c != '\r' && !IsContinuationByte(c)) {
      ++FHere.Column;
    }
  }

  void SkipLineComment() {
    while (L.FPosition < S.size()) {
      const bool lineFeed = S[L.FPosition] == '\n';
      Advance();
      if (lineFeed) break;
    }
  }

  void SkipBlockComment() {
    Advance();
    Advance();
    while (L.FPosition < S.size()) {
      if (S[L.FPosition] == '*' && Next() == '/') {
        Advance();
        Advance();
        return;
      }
      Advance();
    }
  }

  TToken& Open() { return L.FTokens.back(); }

  bool StartsToken(char c) {
    if (AlwaysStartsToken(c)) return true;
    const TToken& t = Open();
    if (c == '.') return t.Kind != tktInt;
    switch (t.Kind) {
      case tktDot: return !IsDigit(c);
      case tktString: return c == '+' || c == '-';
      case tktInt: return (c == '+' || c == '-') && !IsExponent(t.Text.back());
      default: return false;
    }
  }

  void Extend() {
    TToken& t = Open();
    const char c = S[L.FPosition];
    if (t.Kind == tktInt && !IsDigit(c) && c != '.' && !IsExponent(c) && c != '+' && c != '-') {
      size_t n = 1;  // the whole character, not just its first byte
      while (L.FPosition + n < S.size() && IsContinuationByte(S[L.FPosition + n])) ++n;
      throw EZYRException::CreateFmt(30062, "Invalid numeric symbol '%s' at line %d, column %d",
                                     S.substr(L.FPosition, n), static_cast<int64_t>(FHere.Line),
                                     static_cast<int64_t>(FHere.Column));
    }
    if (t.Kind == tktDot) t.Kind = tktInt;  // ".5"
    // This character and those after it that can only extend the token, at once.
    size_t n = 1;
    if (t.Kind == tktInt) {
      while (L.FPosition + n < S.size() && IsDigit(S[L.FPosition + n])) ++n;
    } else {
      while (L.FPosition + n < S.size() && IsPlainWordChar(S[L.FPosition + n])) ++n;
    }
    // A parameter's name may be as long as any name; its ':' comes on top.
    Take(t, n, t.Kind == tktString && t.Text[0] == ':' ? MaxSQLNameLength + 1 : MaxSQLNameLength);
  }

  // Appends the next N characters to t and moves past them.
  void Take(TToken& t, size_t N, size_t Limit) {
    if (N == 0) return;
    if (t.Text.size() + N > Limit) Raise(30063, "Token too long at line %d, column %d", TPlace{t.Line, t.Column});
    t.Text.append(S, L.FPosition, N);
    for (size_t i = 0; i < N; ++i) Advance();
  }

  TToken& Push(uint8_t Kind) {
    TToken& t = L.FTokens.emplace_back();
    t.Kind = Kind;
    t.Line = FHere.Line;
    t.Column = FHere.Column;
    return t;
  }

  // Reads the token that starts at the current character.
  void Start() {
    const char c = S[L.FPosition];
    switch (c) {
      case '\'': case '"': case '[':
        ScanDelimited(c);
        return;
      case '(':
        ++FDepth;
        FLastOpen = FHere;
        Single(tktLeftParenthesis);
        return;
      case ')':
        --FDepth;
        FLastClose = FHere;
        Single(tktRightParenthesis);
        return;
      case ',':
        Single(tktComma);
        return;
      case '.':
        Single(tktDot);
        FOpen = true;
        return;
      default:
        break;
    }
    if (IsDigit(c)) {
      Single(tktInt);
      FOpen = true;
      return;
    }
    Single(tktString);
    switch (c) {
      case '|':
        TakeIf('|');
        break;
      case '<':
        if (!TakeIf('=')) TakeIf('>');
        break;
      case '>':
        TakeIf('=');
        break;
      case '-': case '+': case '*': case '/': case '=':
        break;
      default:
        FOpen = true;  // a word, or ':' and a parameter's name
        return;
    }
    Close(true);
  }

  // A one-character token of Kind, closed unless the caller opens it.
  void Single(uint8_t Kind) {
    TToken& t = Push(Kind);
    t.Text.assign(1, S[L.FPosition]);
    Advance();
  }

  bool TakeIf(char c) {
    if (L.FPosition >= S.size() || S[L.FPosition] != c) return false;
    Open().Text.push_back(c);
    Advance();
    return true;
  }

  // Quoted strings and bracketed names: a doubled closing delimiter stands
  // for one. Without its closing delimiter the text runs to the end of the
  // script and the statement fails at its end.
  void ScanDelimited(char Opening) {
    const char closing = Opening == '[' ? ']' : Opening;
    const size_t limit = Opening == '[' ? MaxSQLNameLength : MaxSQLStringLength;
    TToken& t = Push(Opening == '[' ? tktBracketedString : tktQuotedString);
    const TPlace start = FHere;
    Advance();
    while (L.FPosition < S.size()) {
      const size_t end = S.find(closing, L.FPosition);
      if (end == std::string::npos) {
        Take(t, S.size() - L.FPosition, limit);
        break;
      }
      Take(t, end - L.FPosition, limit);
      Advance();
      if (L.FPosition >= S.size() || S[L.FPosition] != closing) return;
      Take(t, 1, limit);  // a doubled delimiter stands for one
    }
    FUnterminated = true;
    FUnterminatedAt = start;
  }

  // Finishes the open token (or, with Force, the one-character word just
  // pushed): numbers become floats, words parameters or keywords.
  void Close(bool Force = false) {
    if (!FOpen && !Force) return;
    FOpen = false;
    TToken& t = Open();
    if (t.Kind == tktInt) {
      if (t.Text.find_first_of(".eE") != std::string::npos) t.Kind = tktFloat;
    } else if (t.Kind == tktString) {
      if (t.Text[0] == ':') {
        BindParameter(t);
      } else if (const int k = FindKeyword(t.Text); k >= 1) {
        t.Kind = tktReservedWord;
        t.Keyword = static_cast<uint16_t>(k);
      }
    }
  }

  void BindParameter(TToken& t) {
    t.Text.erase(0, 1);
    const TZYRSQLParam* p = L.FParams != nullptr ? L.FParams->FindParam(t.Text) : nullptr;
    if (p == nullptr)
      throw EZYRException::CreateFmt(30358, "Value for parameter '%s' not found at line %d, column %d", t.Text,
                                     static_cast<int64_t>(t.Line), static_cast<int64_t>(t.Column));
    t.Kind = tktParameter;
    t.Value = std::make_shared<TZYRVariant>();
    t.Value->Assign(*p, true);
  }

  [[noreturn]] void Raise(int32_t Code, const char* Format, TPlace At) {
    throw EZYRException::CreateFmt(Code, Format, static_cast<int64_t>(At.Line), static_cast<int64_t>(At.Column));
  }

  TZYRLexer& L;
  const std::string& S;
  TPlace FHere;            // of the next character, in the statement
  bool FOpen = false;      // the last token is still growing
  int32_t FDepth = 0;      // '(' minus ')' so far
  TPlace FLastOpen;        // of the last '('
  TPlace FLastClose;       // of the last ')'
  bool FUnterminated = false;
  TPlace FUnterminatedAt;  // of the unterminated text's opening delimiter
};

TZYRLexer::TZYRLexer(std::string Script, const TZYRSQLParams* Params)
    : FScript(std::move(Script)), FParams(Params) {
  // Room for a short statement's tokens at once: most scripts are one.
  FTokens.reserve(std::min<size_t>(FScript.size() / 2 + 1, 32));
}

bool TZYRLexer::HasNextCommand() {
  FTokens.clear();
  FTokenIndex = 0;
  while (FPosition < FScript.size()) {
    FStatementLine = FScriptLine;
    TStatementScanner(*this).Run();
    if (!FTokens.empty()) {
      ++FStatementNo;
      return true;
    }
  }
  return false;
}

bool TZYRLexer::ReadAt(int64_t Index, TToken& Token) const {
  if (Index < 0 || Index >= static_cast<int64_t>(FTokens.size())) {
    Token.Kind = tktNone;
    return false;
  }
  Token = FTokens[static_cast<size_t>(Index)];
  return true;
}

bool TZYRLexer::GetCurrentToken(TToken& Token) const { return ReadAt(FTokenIndex, Token); }

bool TZYRLexer::GetNextToken(TToken& Token) {
  const bool found = ReadAt(int64_t{FTokenIndex} + 1, Token);
  if (FTokenIndex < INT32_MAX) ++FTokenIndex;  // an index set at the very end stays there
  return found;
}

bool TZYRLexer::PeekNextToken(TToken& Token) const { return ReadAt(int64_t{FTokenIndex} + 1, Token); }

bool TZYRLexer::SetTokenIndex(int32_t Index, TToken& Token) {
  FTokenIndex = Index;
  return ReadAt(Index, Token);
}

}  // namespace kv::engine::sql
