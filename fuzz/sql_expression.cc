// with: zlib tests/support/doubles
// Random filter texts parsed and evaluated on a fixed record (integers, a
// double, narrow, wide and CLOB text, a boolean, nulls), also as values and
// as aggregates. Bad text gives an engine error; overflow and conversion
// faults must arrive as engine errors too, and no input may take long: the
// parser limits nesting and its work, LIKE never backtracks far.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "tests/engine/sql/expressions/ExprTestSupport.h"

using kv::engine::sql::TZYRExpression;
using kv::engine::sql::TZYRLexer;
using kv::engine::sql::TZYRSQLParam;
using kv::engine::sql::testing::TExprRow;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  static TExprRow* row = [] {
    auto* r = new TExprRow();
    TZYRSQLParam* p = r->Params.AddParam();
    p->SetName("p");
    p->SetAsInteger(7);
    return r;
  }();
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto start = std::chrono::steady_clock::now();
  try {
    TZYRExpression filter;
    filter.ParseText(&row->Cursor, text, size % 2 == 0, size % 3 == 0);
    filter.GetValueAsBoolean();
  } KV_FUZZ_EXPECTED_ERRORS
  try {
    TZYRLexer lexer(text, &row->Params);
    if (lexer.HasNextCommand()) {
      TZYRExpression value;
      value.SetCursor(&row->Cursor);
      value.ParseValue(lexer);
      value.BindCursor(&row->Cursor);
      if (value.IsAggregated()) {
        value.ResetAggregates();
        value.Accumulate();
        value.Accumulate();
      }
      value.GetValue(true);
      if (!value.IsEmpty()) value.GetDataType();
    }
  } KV_FUZZ_EXPECTED_ERRORS
  if (std::chrono::steady_clock::now() - start > std::chrono::seconds(2)) {
    std::fprintf(stderr, "an input of %zu bytes took over two seconds\n", size);
    std::abort();
  }
  return 0;
}
