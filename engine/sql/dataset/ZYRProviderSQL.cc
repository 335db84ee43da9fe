/*
 * Rewrites SQL text and reads facts back out of it, both by way of the lexer. Rewriting hands each
 * statement's tokens to a callback that writes them out again, so the original spacing is lost.
 * Names between quote marks are bracketed on the raw text beforehand, because tokens would split a
 * name that contains blanks. Reading looks at the first statement only and searches for keywords
 * outside parentheses, so a subquery's clauses don't count. Text of a shape the readers don't
 * handle gives nil or an empty string.
 */
#include "engine/sql/dataset/ZYRProviderSQL.h"

#include <vector>

#include "engine/base/values/ZYRVariantConvertText.h"
#include "engine/sql/dataset/ZYRDataSet.h"
#include "engine/sql/lexer/ZYRLexer.h"
#include "engine/sql/query/ZYRParams.h"
#include "engine/sql/query/ZYRQuery.h"

namespace kv::engine::sql {

namespace {

// Text with every Quote doubled.
std::string Doubled(std::string_view Text, char Quote) {
  std::string out;
  out.reserve(Text.size());
  for (char c : Text) {
    out += c;
    if (c == Quote) out += c;
  }
  return out;
}

// A position past the end counts as blank, so IsQuoteMark may look at I + 1 and accept a mark that
// is the last character.
bool IsBlank(const std::string& S, size_t I) {
  return I >= S.size() || S[I] == ' ' || S[I] == '\t' || S[I] == '\r' || S[I] == '\n';
}
bool IsQuoteMark(const std::string& S, size_t I) {
  return S[I] == '@' && (I == 0 || IsBlank(S, I - 1)) && IsBlank(S, I + 1);
}

// Every name between two quote strings as a bracketed name, taken from the
// text itself: a name with blanks or signs is one name, not several tokens.
std::string BracketQuotedNamesInText(const std::string& S) {
  std::string out;
  out.reserve(S.size());
  size_t i = 0;
  while (i < S.size()) {
    // Literals are copied whole, so an "@" inside one never opens or closes a name.
    if (const size_t end = SkipSQLLiteral(S, i); end != i) {
      out.append(S, i, end - i);
      i = end;
      continue;
    }
    if (IsQuoteMark(S, i) && i + 2 < S.size()) {
      // In "@ My Tab @" the opening mark is at 0 and close stops at 9, so six characters from
      // position 2 give [My Tab]. A pair with only blanks between, with close no more than i + 3,
      // stays as it is.
      size_t close = i + 2;
      while (close < S.size() && !IsQuoteMark(S, close)) ++close;
      // The name lies between "@ " and " @".
      if (close < S.size() && close > i + 3) {
        out += BracketName(std::string_view(S).substr(i + 2, close - 1 - (i + 2)));
        i = close + 1;
        continue;
      }
    }
    out += S[i++];
  }
  return out;
}

bool IsWord(const TToken& T, const char* Text) { return T.Kind == tktString && T.Text == Text; }

// Puts back the delimiters that Text lacks, doubling the closing one inside the name. The blank
// after each token keeps neighbours from running together.
void WriteToken(const TToken& T, std::string& Out) {
  switch (T.Kind) {
    case tktNone:
      Out += ' ';
      return;
    case tktQuotedString:
      Out += '"' + Doubled(T.Text, '"') + '"';
      break;
    case tktBracketedString:
      Out += BracketName(T.Text);
      break;
    case tktParameter:
      Out += ':' + T.Text;
      break;
    default:
      Out += T.Text;
  }
  Out += ' ';
}

// The tokens of every statement of SQL, each written by Write.
template <class F>
std::string RewriteStatements(const std::string& SQL, F Write) {
  TZYRLexer lexer(SQL, nullptr);
  std::string out;
  while (lexer.HasNextCommand()) {
    TToken t;
    // The first token comes from GetCurrentToken, the rest from GetNextToken. Write gets the lexer
    // too and may take further tokens itself; the loop goes on after the last one taken.
    for (bool more = lexer.GetCurrentToken(t); more; more = lexer.GetNextToken(t)) Write(lexer, t, out);
    out += ";\r\n";
  }
  return out;
}

// The tokens of SQL's first statement; parameters stand as "?".
std::vector<TToken> FirstStatement(const std::string& SQL) {
  TZYRLexer lexer(TZYRParams().ParseSQL(SQL, false), nullptr);
  if (!lexer.HasNextCommand()) return {};
  return lexer.GetTokens();
}

// Position of the first keyword K outside parentheses from From on; -1 when none.
int32_t FindTopLevel(const std::vector<TToken>& Tokens, int K, size_t From = 0) {
  // Depth starts at zero wherever From is, so From must not lie inside parentheses. In "SELECT
  // (SELECT a FROM t) FROM u" the second FROM is found.
  int depth = 0;
  for (size_t i = From; i < Tokens.size(); ++i) {
    if (Tokens[i].Kind == tktLeftParenthesis) ++depth;
    else if (Tokens[i].Kind == tktRightParenthesis) --depth;
    else if (depth == 0 && IsKeyword(Tokens[i], K)) return int32_t(i);
  }
  return -1;
}

bool IsName(const TToken& T) {
  return T.Kind == tktString || T.Kind == tktBracketedString || T.Kind == tktQuotedString;
}

}  // namespace

std::string BracketName(std::string_view Name) { return '[' + Doubled(Name, ']') + ']'; }

std::string BracketQuotedNames(const std::string& SQL) {
  return RewriteStatements(BracketQuotedNamesInText(SQL), [](TZYRLexer& Lexer, TToken& T, std::string& Out) {
    if (!IsWord(T, "@")) return WriteToken(T, Out);
    // A quote string the text left alone (a name cut by the statement's end
    // or spread over tokens): the next token is the name, the one after it
    // the closing quote.
    Out += '[';
    if (!Lexer.GetNextToken(T)) return;
    Out += Doubled(T.Text, ']');
    if (Lexer.GetNextToken(T)) Out += "] ";
  });
}

// Numbers start at 0 and run on across statements: "a = ? AND b = ?" becomes "a = :P0 AND b =
// :P1".
void NumberParameters(TZYRQuery& Query) {
  TZYRParams& params = Query.GetParams();
  int32_t n = 0;
  const std::string text = RewriteStatements(Query.GetSQLText(), [&](TZYRLexer&, TToken& T, std::string& Out) {
    if (!IsWord(T, "?")) return WriteToken(T, Out);
    // Only the renaming is guarded. With too few parameters GetItem on the next line raises before
    // SetSQLText runs, so the query keeps its text, but the parameters already passed keep their
    // new names.
    if (n < params.GetCount()) params.GetItem(n).SetName("P" + std::to_string(n));
    Out += ':' + params.GetItem(n).GetName() + ' ';
    ++n;
  });
  Query.SetSQLText(text);
}

// "ORDER BY t.a DESC, b" gives Fields "a;b" and DescFields "a".
std::unique_ptr<TIndexDef> GetIndexForOrderBy(const std::string& SQL, TZYRDataSet& DataSet) {
  const std::vector<TToken> tokens = FirstStatement(SQL);
  const int32_t order = FindTopLevel(tokens, kwORDER);
  if (order < 0 || size_t(order) + 1 >= tokens.size() || !IsKeyword(tokens[size_t(order) + 1], kwBY)) return nullptr;
  auto def = std::make_unique<TIndexDef>();
  auto append = [](std::string& List, const std::string& Name) { List += (List.empty() ? "" : ";") + Name; };
  for (size_t i = size_t(order) + 2; i < tokens.size();) {
    std::string name;
    if (tokens[i].Kind == tktInt) {
      int64_t position = 0;
      // Column numbers count from 1 and fields from 0, so ORDER BY 2 reads GetField(1). A number
      // that can't be resolved discards the whole definition, including fields already gathered.
      if (!TryTextToInt64(tokens[i].Text, position) || !DataSet.GetActive() || position < 1 || position > DataSet.GetFieldCount()) return nullptr;
      name = DataSet.GetField(int32_t(position - 1)).GetFieldName();
      ++i;
    } else if (IsName(tokens[i])) {
      name = tokens[i++].Text;
      // A qualified name orders by its column.
      while (i + 1 < tokens.size() && tokens[i].Kind == tktDot && IsName(tokens[i + 1])) {
        name = tokens[i + 1].Text;
        i += 2;
      }
    } else {
      break;
    }
    append(def->Fields, name);
    if (i < tokens.size() && IsKeyword(tokens[i], kwDESC)) {
      append(def->DescFields, name);
      ++i;
    } else if (i < tokens.size() && IsKeyword(tokens[i], kwASC)) {
      ++i;
    }
    // Only a comma continues the list, so a clause after ORDER BY is not read as fields.
    if (i >= tokens.size() || tokens[i].Kind != tktComma) break;
    ++i;
  }
  if (def->Fields.empty()) return nullptr;
  return def;
}

std::string GetTableNameFromSQL(const std::string& SQL) {
  const std::vector<TToken> tokens = FirstStatement(SQL);
  if (tokens.empty()) return {};
  size_t at = 0;
  const bool select = IsKeyword(tokens[0], kwSELECT);
  if (select) {
    const int32_t from = FindTopLevel(tokens, kwFROM);
    if (from < 0) return {};
    at = size_t(from) + 1;
  } else if (IsKeyword(tokens[0], kwUPDATE)) {
    at = 1;
  } else if ((IsKeyword(tokens[0], kwINSERT) && tokens.size() > 1 && IsKeyword(tokens[1], kwINTO)) ||
             (IsKeyword(tokens[0], kwDELETE) && tokens.size() > 1 && IsKeyword(tokens[1], kwFROM))) {
    at = 2;
  } else {
    return {};
  }
  if (at >= tokens.size() || !IsName(tokens[at])) return {};
  const std::string name = tokens[at++].Text;
  // Only a SELECT can go on to further tables here. "FROM t AS x, u" skips the alias, meets the
  // comma and gives an empty name; "FROM t x WHERE" gives t.
  if (!select) return name;
  // An alias may follow; then a second table or a join means several.
  if (at < tokens.size() && IsKeyword(tokens[at], kwAS)) ++at;
  if (at < tokens.size() && IsName(tokens[at])) ++at;
  if (at < tokens.size()) {
    const TToken& next = tokens[at];
    if (next.Kind == tktComma) return {};
    for (int k : {kwJOIN, kwINNER, kwLEFT, kwRIGHT, kwFULL, kwCROSS, kwNATURAL, kwOUTER})
      if (IsKeyword(next, k)) return {};
  }
  return name;
}

}  // namespace kv::engine::sql
