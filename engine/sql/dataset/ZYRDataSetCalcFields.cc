// Calculated fields: values that belong to a record but to no table field.
// The current record's are computed when first read after it changed; a
// Lookup computes those of the record it found, in the temporary buffer.
#include "engine/base/runtime/ZYRException.h"
#include "engine/sql/cursor/ZYRLocalCursor.h"
#include "engine/sql/dataset/ZYRDataSet.h"
#include "engine/sql/services/DatabaseError.h"
#include "engine/storage/definitions/ZYRMetaObjectDef.h"

namespace kv::engine::sql {

// The definitions outlast a single open, and the name is compared here only with other calculated
// fields. AddCalcFields compares it with the data fields once those exist.
void TZYRDataSet::AddCalculatedField(const std::string& Name, uint8_t AdvancedType, int32_t Size) {
  CheckInactive();
  for (const TCalcFieldDef& d : FCalcFieldDefs)
    if (SameObjectName(d.Name, Name)) DatabaseError("Duplicate field name '" + Name + "'");
  FCalcFieldDefs.push_back({Name, AdvancedType, Size});
}

// Expects the data fields to be in FFields already, since numbering continues from there. With
// five data fields, two calculated ones get field numbers 5 and 6 but slots 0 and 1; a slot
// indexes both value lists, so these must grow together.
void TZYRDataSet::AddCalcFields() {
  FCalcValues.clear();
  FTempCalcValues.clear();
  FCalcValid = false;
  for (const TCalcFieldDef& d : FCalcFieldDefs) {
    if (FindField(d.Name) != nullptr) DatabaseError("Duplicate field name '" + d.Name + "'");
    const auto no = int32_t(FFields.size());
    auto field = std::make_unique<TZYRField>(*this, d.Name, no, -1, d.Type, d.Size);
    field->SetCalcSlot(int32_t(FCalcValues.size()));
    FFields.push_back(std::move(field));
    FCalcValues.push_back(std::make_unique<TZYRVariant>());
    FTempCalcValues.push_back(std::make_unique<TZYRVariant>());
  }
}

// With nil the values are dropped whatever FAutoCalcFields says. A changed calculated field never
// drops them, or setting one would discard its own value.
void TZYRDataSet::InvalidateCalcFields(const TZYRField* Changed) {
  if (Changed == nullptr) {
    FCalcValid = false;
  } else if (!Changed->IsCalculated() && FAutoCalcFields) {
    FCalcValid = false;
  }
}

void TZYRDataSet::CalculateFields(uint8_t* Buffer, TValues& Values, const std::function<void()>& Work) {
  const TZYRDataSetState was = FState;
  uint8_t* const wasBuffer = FCalcBuffer;
  TValues* const wasTarget = FCalcTarget;
  // Restores state, buffer and target from its destructor, so a throwing handler cannot leave the
  // data set in the calc-fields state, and a nested calculation returns to the outer one's record.
  struct TBack {
    TZYRDataSet& Set;
    TZYRDataSetState State;
    uint8_t* Buffer;
    TValues* Target;
    ~TBack() {
      Set.SetTempState(State);
      Set.FCalcBuffer = Buffer;
      Set.FCalcTarget = Target;
    }
  } back{*this, was, wasBuffer, wasTarget};
  FCalcBuffer = Buffer;
  FCalcTarget = &Values;
  SetTempState(TZYRDataSetState::CalcFields);
  for (auto& v : Values) v->Clear();
  if (OnCalcFields && !Values.empty()) OnCalcFields(*this);
  // Runs before the restore, so Work can still read the values just calculated.
  if (Work) Work();
}

void TZYRDataSet::GetCalcFieldValue(const TZYRField& Field, TZYRVariant& Value) {
  const auto slot = size_t(Field.GetCalcSlot());
  switch (FState) {
    case TZYRDataSetState::CalcFields:
      Value.Assign(*(*FCalcTarget)[slot]);
      return;
    case TZYRDataSetState::Browse:
    case TZYRDataSetState::Edit:
    case TZYRDataSetState::Insert:
      if (GetActiveRecordBuffer() == nullptr) break;
      if (!FCalcValid) {
        // Valid from the start: a handler that reads a calculated field reads what it set.
        FCalcValid = true;
        try {
          CalculateFields(FCursor->GetRecordBuffer().Data(), FCalcValues, nullptr);
        } catch (...) {
          // Without this, the next read would return the partly filled values instead of
          // calculating again.
          FCalcValid = false;
          throw;
        }
      }
      Value.Assign(*FCalcValues[slot]);
      return;
    default:
      break;
  }
  // Reached in other states, such as set key, and when there is no active record: the value reads
  // as NULL.
  Value.Clear();
}

void TZYRDataSet::SetCalcFieldValue(TZYRField& Field, const TZYRVariant& Value) {
  const auto slot = size_t(Field.GetCalcSlot());
  if (FState == TZYRDataSetState::CalcFields) {
    (*FCalcTarget)[slot]->Assign(Value);
    return;
  }
  if (FState != TZYRDataSetState::Edit && FState != TZYRDataSetState::Insert)
    throw EZYRException(10007, "Dataset not in edit or insert mode");
  // Set by hand while editing: it holds until the record changes again.
  TZYRVariant ignored;
  // Forces any outstanding calculation first; otherwise the next read would run it and overwrite
  // the value assigned below.
  GetCalcFieldValue(Field, ignored);
  FCalcValues[slot]->Assign(Value);
  NotifyRecordChanged(&Field);
}

}  // namespace kv::engine::sql
