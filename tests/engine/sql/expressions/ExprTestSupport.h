// A row of typed fields behind a cursor double, and helpers that parse a
// condition or value over it, evaluate it and answer the result as text:
// "NULL", "TRUE", "FALSE" or the value as text.
#pragma once

#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "engine/base/runtime/ZYRBitRoutines.h"
#include "engine/base/runtime/ZYRException.h"
#include "engine/base/values/ZYRVariantConvertText.h"
#include "engine/sql/expressions/ZYRExpression.h"
#include "engine/sql/lexer/ZYRLexer.h"
#include "engine/sql/lexer/ZYRSQLParams.h"
#include "engine/storage/definitions/ZYRFieldDefs.h"
#include "tests/support/FieldList.h"
#include "tests/support/doubles/CursorDouble.h"

namespace kv::engine::sql::testing {

using kv::engine::testing::AddFieldList;
using kv::engine::testing::TCursorDouble;

inline std::string ValueText(const TZYRVariant* V) {
  if (V == nullptr || V->IsNull()) return "NULL";
  if (V->DataType() == bftLogical) return V->GetAsBoolean() ? "TRUE" : "FALSE";
  return V->GetAsString();
}

// Fields: a INTEGER 1, n INTEGER null, l LARGEINT 10, d FLOAT 2.5, s VARCHAR
// 'abc', sn VARCHAR null, w WIDEVARCHAR 'Wide', b BOOLEAN true, m MEMO
// 'CLOB text', mn MEMO null, i INTEGER 2147483647.
class TExprRow {
 public:
  TExprRow() {
    AddFieldList(FDefs, {{"a", aftInteger, 0}, {"n", aftInteger, 0}, {"l", aftLargeInt, 0}, {"d", aftDouble, 0},
                         {"s", aftVarchar, 40}, {"sn", aftVarchar, 40}, {"w", aftWideVarchar, 20},
                         {"b", aftBoolean, 0}, {"m", aftMemo, 0}, {"mn", aftMemo, 0}, {"i", aftInteger, 0}});
    Cursor.Setup(FDefs);
    Cursor.InitRecord(Cursor.GetRecordBuffer().Data(), false);
    TZYRVariant v;
    v.SetAsInteger(1);
    Set("a", v);
    v.Clear();
    v.SetAsLargeInt(10);
    Set("l", v);
    v.Clear();
    v.SetAsDouble(2.5);
    Set("d", v);
    v.Clear();
    v.SetAsString("abc");
    Set("s", v);
    v.Clear();
    v.SetAsWideString(u"Wide");
    Set("w", v);
    v.Clear();
    v.SetAsBoolean(true);
    Set("b", v);
    v.Clear();
    v.SetAsInteger(2147483647);
    Set("i", v);
    SetMemo("m", "CLOB text");
  }

  int32_t No(const std::string& Name) const { return Cursor.GetFieldDefs().IndexOfName(Name); }
  void Set(const std::string& Name, const TZYRVariant& V) {
    Cursor.CursorSetFieldValue(V, No(Name), nullptr, true);
  }
  void SetNull(const std::string& Name) { SetBitValue(true, No(Name), Cursor.GetRecordBuffer().Data()); }
  void SetMemo(const std::string& Name, const std::string& Text) {
    Cursor.BLOBs[No(Name)] = std::vector<uint8_t>(Text.begin(), Text.end());
    SetBitValue(false, No(Name), Cursor.GetRecordBuffer().Data());
  }

  // A condition of a filter over the row.
  std::string Condition(const std::string& Text, bool PartialCompare = false) {
    TZYRExpression e;
    e.ParseText(&Cursor, Text, false, PartialCompare);
    return ValueText(e.GetValue(true));
  }
  // A value; the whole text must be read.
  std::string Value(const std::string& Text) {
    TZYRExpression e;
    ParseValue(e, Text);
    return ValueText(e.GetValue(true));
  }
  void ParseValue(TZYRExpression& E, const std::string& Text) {
    TZYRLexer lexer(Text, &Params);
    lexer.HasNextCommand();
    E.SetCursor(&Cursor);
    E.ParseValue(lexer);
    TToken rest;
    if (lexer.GetCurrentToken(rest)) throw std::runtime_error("unread token " + rest.Text + " in " + Text);
    if (E.IsEmpty()) throw std::runtime_error("no value in " + Text);
    E.BindCursor(&Cursor);
  }

  TCursorDouble Cursor;
  TZYRSQLParams Params;

 private:
  TZYRFieldDefs FDefs;
};

// A case of a table of expressions.
struct TCase {
  const char* Text;
  const char* Expected;  // result as text, or the native error code as "#30125"
};

// F's result, or "#" and the native code of the engine error it raised (any
// other exception shown as "foreign: " and its text).
inline std::string Outcome(const std::function<std::string()>& F) {
  try {
    return F();
  } catch (const EZYRException& e) {
    return "#" + std::to_string(e.NativeError());
  } catch (const std::exception& e) {
    return std::string("foreign: ") + e.what();
  }
}

}  // namespace kv::engine::sql::testing
