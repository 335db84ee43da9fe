// The table's provider operations: its key fields, default order, table
// name, index definitions and parameters as a key range.
#include "engine/sql/definitions/ZYRIndexDefConversions.h"
#include "engine/sql/query/ZYRParams.h"
#include "engine/sql/table/ZYRTable.h"

namespace kv::engine::sql {

namespace {

// Every field of Def is a field of the data set (none while it is closed).
bool FieldsResolve(const TZYRDataSet& DataSet, const TIndexDef& Def) {
  std::vector<std::string> names;
  SplitFieldNames(&names, Def.Fields);
  if (names.empty()) return false;
  for (const std::string& name : names)
    if (DataSet.FindField(name) == nullptr) return false;
  return true;
}

void AssignParam(TZYRField& Field, const TZYRParam& Param) {
  if (Param.IsNull()) return Field.Clear();
  TZYRVariant value;
  value.SetAsVariant(Param.GetValue());
  Field.SetValue(value);
}

}  // namespace

std::unique_ptr<TIndexDef> TZYRTable::PSGetDefaultOrder() {
  UpdateIndexDefs();
  const TIndexDefs& defs = GetIndexDefs();
  const TIndexDef* chosen = nullptr;
  if (!GetIndexName().empty())
    chosen = defs.Find(GetIndexName());
  else if (!GetIndexFieldNames().empty())
    chosen = defs.FindIndexForFields(GetIndexFieldNames());
  if (chosen != nullptr && !FieldsResolve(*this, *chosen)) chosen = nullptr;
  for (TIndexOptions option : {TIndexOptions(ixPrimary), TIndexOptions(ixUnique)})
    for (int32_t i = 0; chosen == nullptr && i < defs.GetCount(); ++i)
      if ((defs.GetItem(i).Options & option) != 0 && FieldsResolve(*this, defs.GetItem(i))) chosen = &defs.GetItem(i);
  return chosen != nullptr ? std::make_unique<TIndexDef>(*chosen) : nullptr;
}

std::string TZYRTable::PSGetKeyFields() {
  std::string keys = TZYRDataSet::PSGetKeyFields();
  if (!keys.empty() || !GetExists()) return keys;
  UpdateIndexDefs();
  const TIndexDefs& defs = GetIndexDefs();
  for (int32_t i = 0; i < defs.GetCount(); ++i) {
    const TIndexDef& def = defs.GetItem(i);
    // A primary key identifies a record as surely as a unique index.
    if ((def.Options & (ixUnique | ixPrimary)) == 0) continue;
    if (GetFieldCount() == 0 || FieldsResolve(*this, def)) return def.Fields;
  }
  return {};
}

void TZYRTable::PSGetIndexDefs(TIndexOptions IndexTypes, TIndexDefs& Result) {
  UpdateIndexDefs();
  TZYRDataSet::PSGetIndexDefs(IndexTypes, Result);
}

void TZYRTable::PSSetCommandText(const std::string& Text) {
  if (!Text.empty()) SetTableName(Text);
}

void TZYRTable::PSSetParams(const TZYRParams& Params) {
  if (Params.GetCount() > 0) {
    Open();
    // Fewer parameters than index fields are a partial key, as SetRange
    // makes one: the fields left out would otherwise have to be NULL.
    auto assign = [&] {
      for (int32_t i = 0; i < Params.GetCount(); ++i) {
        const TZYRParam& p = Params.GetItem(i);
        AssignParam(p.GetName().empty() ? IndexField(i) : FieldByName(p.GetName()), p);
      }
      if (Params.GetCount() < GetIndexFieldCount()) SetKeyFieldCount(Params.GetCount());
    };
    SetRangeStart();
    assign();
    SetRangeEnd();
    assign();
    ApplyRange();
  } else if (GetActive()) {
    CancelRange();
  }
  PSReset();
}

}  // namespace kv::engine::sql
