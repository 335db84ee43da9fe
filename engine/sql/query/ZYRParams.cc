/*
 * Holds query parameters and finds them in SQL text. The typed setters build a variant and pass
 * through SetValue, which marks the parameter bound, while AssignField copies from a data set
 * field without touching that mark. ParseSQL walks the text once, letting SkipSQLLiteral step over
 * quoted parts and comments, and can fill the list as it goes. AssignValues then carries values
 * from an older list to a newly parsed one by name.
 */
#include "engine/sql/query/ZYRParams.h"

#include "engine/sql/dataset/ZYRField.h"
#include "engine/sql/services/DatabaseError.h"
#include "engine/storage/definitions/ZYRMetaObjectDef.h"

namespace kv::engine::sql {

namespace {

using O = TZYROleVariant;

O Value(uint16_t Type) {
  O v;
  v.VType = Type;
  return v;
}
O Integer(uint16_t Type, int64_t I) {
  O v = Value(Type);
  v.VInteger = I;
  return v;
}
O Real(uint16_t Type, double D) {
  O v = Value(Type);
  v.VDouble = D;
  return v;
}
O Text(std::string_view S) {
  O v = Value(O::varString);
  v.VString = S;
  return v;
}

// Bytes from 0x80 up count as name characters, so a multi-byte UTF-8 name is not cut in the
// middle. A digit may also come first, which makes ":1" a parameter.
bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

}  // namespace

size_t SkipSQLLiteral(const std::string& S, size_t i) {
  const char c = S[i];
  if (c == '\'' || c == '"' || c == '[') {
    // A doubled closing delimiter stands for one, as the lexer reads it: a
    // name "[a]]:b]" holds no parameter.
    const char close = c == '[' ? ']' : c;
    // For 'it''s' the quote at 3 is followed by another at 4, so the search resumes at 5, finds
    // the quote at 6 and returns 7. Unclosed text runs to the end of S.
    size_t end = S.find(close, i + 1);
    while (end != std::string::npos && end + 1 < S.size() && S[end + 1] == close) end = S.find(close, end + 2);
    return end == std::string::npos ? S.size() : end + 1;
  }
  if (c == '-' && i + 1 < S.size() && S[i + 1] == '-') {
    const size_t end = S.find('\n', i);
    // The newline itself is not part of the skipped range; ParseSQL copies it as ordinary text.
    return end == std::string::npos ? S.size() : end;
  }
  if (c == '/' && i + 1 < S.size() && S[i + 1] == '*') {
    const size_t end = S.find("*/", i + 2);
    return end == std::string::npos ? S.size() : end + 2;
  }
  return i;
}

void TZYRParam::SetValue(const TZYROleVariant& Value, TFieldType DataType) {
  FValue = Value;
  FDataType = DataType;
  FBound = true;
}

// The bound flag stays as well, so a bound parameter that is cleared runs as NULL instead of
// taking the master's value.
void TZYRParam::Clear() { FValue = Value(O::varNull); }

void TZYRParam::SetAsString(std::string_view V) { SetValue(Text(V), ftString); }
void TZYRParam::SetAsInteger(int32_t V) { SetValue(Integer(O::varInteger, V), ftInteger); }
void TZYRParam::SetAsLargeInt(int64_t V) { SetValue(Integer(O::varInt64, V), ftLargeint); }
void TZYRParam::SetAsFloat(double V) { SetValue(Real(O::varDouble, V), ftFloat); }
void TZYRParam::SetAsBoolean(bool V) { SetValue(Integer(O::varBoolean, V ? 1 : 0), ftBoolean); }
void TZYRParam::SetAsDateTime(double V) { SetValue(Real(O::varDate, V), ftDateTime); }
void TZYRParam::SetAsBlob(std::string_view Bytes) { SetValue(Text(Bytes), ftBlob); }

std::string TZYRParam::GetAsString() const {
  if (IsNull()) return {};
  // Strings and BLOB bytes share this variant range and are returned unconverted; other types are
  // formatted by TZYRVariant.
  if (FValue.VType >= O::varString && FValue.VType <= O::varStringLast) return FValue.VString;
  TZYRVariant v;
  v.SetAsVariant(FValue);
  return v.GetAsString();
}

void TZYRParam::AssignField(TZYRField& Field) {
  FDataType = AdvancedTypeToFieldType(Field.GetDataType());
  if (Field.IsBLOB()) {
    FValue = Field.IsNull() ? Value(O::varNull) : Text(Field.GetAsBytes());
    return;
  }
  TZYRVariant v;
  Field.GetValue(v);
  FValue = v.IsNull() ? Value(O::varNull) : v.GetAsVariant();
}

TZYRParam& TZYRParams::GetItem(int32_t Index) const {
  if (Index < 0 || Index >= GetCount()) DatabaseError("List index out of bounds (" + std::to_string(Index) + ")");
  return *FItems[size_t(Index)];
}

TZYRParam* TZYRParams::FindParam(std::string_view Name) const {
  for (const auto& p : FItems)
    if (SameObjectName(p->GetName(), Name)) return p.get();
  return nullptr;
}

TZYRParam& TZYRParams::ParamByName(std::string_view Name) const {
  TZYRParam* p = FindParam(Name);
  if (p == nullptr) DatabaseError("Parameter '" + std::string(Name) + "' not found");
  return *p;
}

TZYRParam& TZYRParams::CreateParam(std::string Name, TFieldType DataType) {
  // Each parameter is allocated separately, so references handed out earlier stay valid when the
  // list grows. Duplicate names are not checked here; ParseSQL does that before calling.
  auto& p = FItems.emplace_back(std::make_unique<TZYRParam>(std::move(Name)));
  p->SetDataType(DataType);
  return *p;
}

void TZYRParams::Assign(const TZYRParams& Source) {
  // The copies are completed before the old list is replaced, so an exception while copying leaves
  // this list as it was.
  std::vector<std::unique_ptr<TZYRParam>> items;
  for (const auto& p : Source.FItems) items.push_back(std::make_unique<TZYRParam>(*p));
  FItems = std::move(items);
}

void TZYRParams::AssignValues(const TZYRParams& Source) {
  for (const auto& p : Source.FItems)
    if (TZYRParam* own = FindParam(p->GetName())) {
      // Assign overwrites the name too. Restoring it keeps the spelling of this list when the two
      // differ only in case.
      std::string name = own->GetName();
      own->Assign(*p);
      own->SetName(std::move(name));
    }
}

std::string TZYRParams::ParseSQL(const std::string& SQL, bool Create) {
  // Without a colon there is no parameter to find (most statements).
  if (SQL.find(':') == std::string::npos) return SQL;
  std::string parsed;
  parsed.reserve(SQL.size());
  size_t i = 0;
  while (i < SQL.size()) {
    const size_t literalEnd = SkipSQLLiteral(SQL, i);
    if (literalEnd != i) {
      parsed.append(SQL, i, literalEnd - i);
      i = literalEnd;
      continue;
    }
    if (SQL[i] == ':' && i + 1 < SQL.size() && IsNameChar(SQL[i + 1])) {
      size_t end = i + 1;
      while (end < SQL.size() && IsNameChar(SQL[end])) ++end;
      std::string name = SQL.substr(i + 1, end - i - 1);
      // A repeated name creates one parameter, yet every occurrence becomes "?": ":a + :A" gives
      // "? + ?" and the single parameter a.
      if (Create && FindParam(name) == nullptr) CreateParam(std::move(name));
      parsed.push_back('?');
      i = end;
      continue;
    }
    parsed.push_back(SQL[i++]);
  }
  return parsed;
}

}  // namespace kv::engine::sql
