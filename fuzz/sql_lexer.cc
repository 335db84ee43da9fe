// The SQL lexer over random scripts, with parameters p and q. Every statement
// that tokenizes is written back as text from its tokens, and that text must
// give the same tokens again. The lexer reads each character once, so time
// grows with the input only.
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/sql/lexer/ZYRLexer.h"
#include "engine/sql/lexer/ZYRSQLParams.h"
#include "fuzz/FuzzSupport.h"

using namespace kv::engine::sql;

namespace {

// Text that gives Token again, delimiters doubled inside strings and names.
std::string Rebuild(const TToken& Token) {
  auto quote = [](const std::string& Text, char Open, char Close) {
    std::string out(1, Open);
    for (char c : Text) {
      out += c;
      if (c == Close) out += c;
    }
    return out + Close;
  };
  switch (Token.Kind) {
    case tktQuotedString: return quote(Token.Text, '\'', '\'');
    case tktBracketedString: return quote(Token.Text, '[', ']');
    case tktParameter: return ":" + Token.Text;
    default: return Token.Text;
  }
}

bool SameTokens(const std::vector<TToken>& A, const std::vector<TToken>& B) {
  if (A.size() != B.size()) return false;
  for (size_t i = 0; i < A.size(); ++i)
    if (A[i].Kind != B[i].Kind || A[i].Keyword != B[i].Keyword || A[i].Text != B[i].Text ||
        (A[i].Value == nullptr) != (B[i].Value == nullptr))
      return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TZYRSQLParams params;
  for (const char* name : {"p", "Q"}) {
    TZYRSQLParam* p = params.AddParam();
    p->SetName(name);
    p->SetAsString("value");
  }
  TZYRLexer lexer(std::string(reinterpret_cast<const char*>(data), size), &params);
  size_t tokens = 0;
  try {
    while (lexer.HasNextCommand()) {
      tokens += lexer.GetTokens().size();
      if (tokens > size) abort();  // every token takes at least one character
      std::string text;
      for (const TToken& t : lexer.GetTokens()) text += Rebuild(t) + " ";
      TZYRLexer again(text, &params);
      if (!again.HasNextCommand() || !SameTokens(lexer.GetTokens(), again.GetTokens()) || again.HasNextCommand())
        abort();
    }
  } KV_FUZZ_EXPECTED_ERRORS
  return 0;
}
