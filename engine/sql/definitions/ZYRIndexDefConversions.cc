/*
 * Translates index descriptions between the framework's lists and the engine's, and derives key
 * constraints from engine indexes. Toward the engine, IndexDefsToEngine sends each definition
 * through IndexDefToEngine to IndexDefFromSpec, which splits the name lists and checks each field
 * before it becomes a column. On the way back the column flags are joined into ';' lists again.
 * The engine keeps order and case handling per column, while the framework has name lists beside
 * index-wide options, and this difference shapes both directions.
 */
#include "engine/sql/definitions/ZYRIndexDefConversions.h"

#include <algorithm>

#include "engine/base/runtime/ZYRException.h"

namespace kv::engine::sql {

namespace {

bool Contains(const std::vector<std::string>& Names, std::string_view Name) {
  return std::any_of(Names.begin(), Names.end(), [&](const std::string& n) { return SameObjectName(n, Name); });
}

// The names joined with ';'.
template <class Pick>
std::string JoinColumns(const TZYRIndexDef& Index, Pick pick) {
  std::string out;
  bool first = true;
  for (int32_t i = 0; i < Index.GetColumnCount(); ++i) {
    const TZYRIndexColumn& c = Index.GetColumn(i);
    // Separators are added between picked columns only: of A, B and C with A and C picked, the
    // result is "A;C".
    if (!pick(c)) continue;
    if (!first) out += ';';
    out += c.GetFieldName();
    first = false;
  }
  return out;
}

}  // namespace

void SplitFieldNames(std::vector<std::string>* List, std::string_view FieldNames) {
  if (List == nullptr) return;
  // The copy is taken before List is cleared, so FieldNames may view a string held in List.
  // Turning ',' into ';' leaves one separator to split at, so "A,B;C" gives three names.
  std::string text(FieldNames);
  std::replace(text.begin(), text.end(), ',', ';');
  List->clear();
  for (size_t pos = 0; pos < text.size();) List->push_back(ExtractFieldName(text, pos));
}

void IndexDefFromSpec(TZYRIndexDef& Index, std::string_view Name, std::string_view FieldNames,
                      TIndexOptions Options, std::string_view DescFields, std::string_view CaseInsFields,
                      const TFieldDefs* FieldDefs, const TZYRAdvFieldDefs* AdvFieldDefs) {
  // Both checks come before the first setter, so they leave Index untouched. An unknown field is
  // found later, when the name, flags and earlier columns are already set.
  if (Name.empty()) throw EZYRException::CreateFmt(20048, "Invalid index name '%s'", "");
  if (FieldNames.empty()) throw EZYRException::CreateFmt(20049, "Cannot find index field '%s'", "");
  Index.SetName(Name);
  Index.SetUnique((Options & ixUnique) != 0);
  Index.SetPrimary((Options & ixPrimary) != 0);
  std::vector<std::string> fields, descending, caseInsensitive;
  SplitFieldNames(&fields, FieldNames);
  SplitFieldNames(&descending, DescFields);
  SplitFieldNames(&caseInsensitive, CaseInsFields);
  Index.SetColumnCount(static_cast<int32_t>(fields.size()));
  for (size_t i = 0; i < fields.size(); ++i) {
    const std::string& f = fields[i];
    // One list knowing the field is enough; with both lists nil every field is refused.
    const bool known = (FieldDefs != nullptr && FieldDefs->IndexOf(f) >= 0) ||
                       (AdvFieldDefs != nullptr && AdvFieldDefs->IndexOf(f) >= 0);
    if (!known) throw EZYRException::CreateFmt(20050, "Cannot find index field '%s'", f);
    TZYRIndexColumn& c = Index.GetColumn(static_cast<int32_t>(i));
    c.SetFieldName(f);
    // The index-wide option wins over the list. Without it, fields "A;B" with DescFields "B" give
    // A ascending and B descending.
    c.SetDescending((Options & ixDescending) != 0 || Contains(descending, f));
    c.SetCaseInsensitive((Options & ixCaseInsensitive) != 0 || Contains(caseInsensitive, f));
  }
}

void IndexDefToEngine(const TIndexDef& IndexDef, TZYRIndexDef& Index, const TFieldDefs* FieldDefs,
                      const TZYRAdvFieldDefs* AdvFieldDefs) {
  IndexDefFromSpec(Index, IndexDef.Name, IndexDef.Fields, IndexDef.Options, IndexDef.DescFields,
                   IndexDef.CaseInsFields, FieldDefs, AdvFieldDefs);
}

void IndexDefsToEngine(const TIndexDefs& IndexDefs, TZYRIndexDefs& EngineIndexDefs, const TFieldDefs* FieldDefs,
                       const TZYRAdvFieldDefs* AdvFieldDefs) {
  EngineIndexDefs.Clear();
  for (int32_t i = 0; i < IndexDefs.GetCount(); ++i)
    IndexDefToEngine(IndexDefs.GetItem(i), *EngineIndexDefs.AddIndexDef(), FieldDefs, AdvFieldDefs);
}

void IndexDefsFromEngine(const TZYRIndexDefs& EngineIndexDefs, TIndexDefs& IndexDefs) {
  IndexDefs.Clear();
  for (int32_t i = 0; i < EngineIndexDefs.GetCount(); ++i) {
    const TZYRIndexDef& e = *EngineIndexDefs.GetItem(i);
    TIndexOptions options = 0;
    if (e.GetUnique()) options |= ixUnique;
    if (e.GetPrimary()) options |= ixPrimary;
    // ixDescending and ixCaseInsensitive are not set here. An index descending on all its columns
    // comes back with each of them in DescFields, which IndexDefFromSpec turns into the same
    // column flags.
    TIndexDef& d = IndexDefs.Add(e.GetName(), JoinColumns(e, [](const TZYRIndexColumn&) { return true; }), options);
    d.DescFields = JoinColumns(e, [](const TZYRIndexColumn& c) { return c.GetDescending(); });
    d.CaseInsFields = JoinColumns(e, [](const TZYRIndexColumn& c) { return c.GetCaseInsensitive(); });
  }
}

TZYRConstraintDef* CreateForeignKeyConstraint(const TZYRIndexDef& Index, TZYRConstraintDefs& ConstraintDefs) {
  TZYRConstraintDefUnique* c = nullptr;
  if (Index.GetPrimary())
    c = ConstraintDefs.AddPrimary();
  else if (Index.GetUnique())
    c = ConstraintDefs.AddUnique();
  if (c == nullptr) return nullptr;
  c->SetName(Index.GetName());
  // Name and object id are read from Index here, so both have to be set before the call.
  c->SetIndex(Index.GetName(), Index.GetObjectID());
  for (int32_t i = 0; i < Index.GetColumnCount(); ++i) c->GetColumns().Add(Index.GetColumn(i).GetFieldName());
  return c;
}

}  // namespace kv::engine::sql
