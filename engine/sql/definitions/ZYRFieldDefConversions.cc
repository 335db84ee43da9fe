/*
 * Carries column descriptions between the framework's list, the access layer's list and the
 * engine's definitions. The engine keeps NOT NULL and value ranges as constraints apart from the
 * fields, so the routines towards it split them off and those coming back merge them in. Coming
 * back takes two passes: the first builds one column per visible field, the second walks the
 * constraints and marks the columns they concern. The second pass depends on the columns standing
 * in the same order as the visible fields.
 */
#include "engine/sql/definitions/ZYRFieldDefConversions.h"

#include "engine/base/runtime/ZYRException.h"
#include "engine/sql/definitions/ZYRIndexDefConversions.h"

namespace kv::engine::sql {

namespace {

uint8_t KnownAlgorithm(uint8_t Algorithm) { return Algorithm >= 1 && Algorithm <= 3 ? Algorithm : 0; }

// The column of the visible field that shows field number Position, or nil.
TZYRAdvFieldDef* ColumnShowing(const TZYRFieldDefs& VisibleFieldDefs, TZYRAdvFieldDefs& AdvFieldDefs,
                               int32_t Position) {
  // Index i serves both lists, as AdvFieldDefsFromEngine adds one column per visible field in
  // order. If the visible fields show field numbers 0 and 2, position 2 gives column 1 and
  // position 1 gives nil.
  for (int32_t i = 0; i < VisibleFieldDefs.GetCount(); ++i)
    if (VisibleFieldDefs.GetItem(i)->GetSourceFieldNo() == Position) return AdvFieldDefs.ItemOrNil(i);
  return nullptr;
}

}  // namespace

uint8_t CompressionAlgorithmToEngine(uint8_t Algorithm) { return KnownAlgorithm(Algorithm); }
uint8_t CompressionAlgorithmFromEngine(uint8_t Algorithm) { return KnownAlgorithm(Algorithm); }

// Required is not carried over, since an engine field has no place for it here;
// AdvFieldDefsToEngine writes it as a constraint.
void FieldDefsToEngine(const TFieldDefs& FieldDefs, TZYRFieldDefs& EngineFieldDefs) {
  EngineFieldDefs.Clear();
  for (int32_t i = 0; i < FieldDefs.GetCount(); ++i) {
    const TFieldDef& d = FieldDefs.GetItem(i);
    TZYRFieldDef* e = EngineFieldDefs.AddFieldDef();
    e->SetName(d.Name);
    e->SetFieldType(FieldTypeToAdvancedType(d.DataType), d.Size);
  }
}

void FieldDefsToAdvFieldDefs(const TFieldDefs& FieldDefs, TZYRAdvFieldDefs& AdvFieldDefs) {
  AdvFieldDefs.Clear();
  for (int32_t i = 0; i < FieldDefs.GetCount(); ++i) {
    const TFieldDef& d = FieldDefs.GetItem(i);
    TZYRAdvFieldDef& a = AdvFieldDefs.AddFieldDef();
    a.Name = d.Name;
    a.DataType = FieldTypeToAdvancedType(d.DataType);
    a.Size = d.Size;
    a.Required = d.Required;
  }
}

void AdvFieldDefsToFieldDefs(const TZYRAdvFieldDefs& AdvFieldDefs, TFieldDefs& FieldDefs) {
  FieldDefs.Clear();
  for (int32_t i = 0; i < AdvFieldDefs.GetCount(); ++i) {
    const TZYRAdvFieldDef& a = AdvFieldDefs.GetItem(i);
    FieldDefs.Add(a.Name, AdvancedTypeToFieldType(a.DataType), a.Size, a.Required);
  }
}

void AdvFieldDefsToEngine(const TZYRAdvFieldDefs& AdvFieldDefs, TZYRFieldDefs& EngineFieldDefs,
                          const TZYRIndexDefs& EngineIndexDefs, TZYRConstraintDefs& ConstraintDefs, bool Temporary) {
  EngineFieldDefs.Clear();
  // Emptied for a temporary table as well, so that one ends with no constraints at all and not
  // with those of an earlier call.
  ConstraintDefs.Clear();
  for (int32_t i = 0; i < AdvFieldDefs.GetCount(); ++i) {
    const TZYRAdvFieldDef& a = AdvFieldDefs.GetItem(i);
    TZYRFieldDef* e = EngineFieldDefs.AddFieldDef();
    e->SetName(a.Name);
    e->SetFieldType(a.DataType, a.Size);
    e->SetIncrement(a.Increment);
    e->SetInitialValue(a.InitialValue);
    e->SetMinimumValue(a.MinAutoIncValue);
    e->SetMaximumValue(a.MaxAutoIncValue);
    e->SetCycled(a.Cycled);
    e->GetDefaultValue().Assign(a.DefaultValue);
    e->SetBLOBCompressionAlgorithm(CompressionAlgorithmToEngine(a.BlobCompressionAlgorithm));
    e->SetBLOBCompressionMode(a.BlobCompressionMode);
    e->SetBLOBBlockSize(a.BlobBlockSize);
    if (Temporary) continue;
    if (a.Required) ConstraintDefs.AddNotNull()->SetField(a.Name);
    // One minimum or maximum is enough for a range, and a single constraint holds both; the
    // missing bound is copied as null.
    if (!a.MinValue.IsNull() || !a.MaxValue.IsNull()) {
      TZYRConstraintDefCheck* range = ConstraintDefs.AddCheck();
      range->SetField(a.Name);
      range->GetMinValue().Assign(a.MinValue);
      range->GetMaxValue().Assign(a.MaxValue);
    }
  }
  if (Temporary) return;
  // Key constraints come from the indexes, not the columns, so they follow once all columns are
  // done.
  for (int32_t i = 0; i < EngineIndexDefs.GetCount(); ++i)
    CreateForeignKeyConstraint(*EngineIndexDefs.GetItem(i), ConstraintDefs);
}

void AdvFieldDefsFromEngine(const TZYRFieldDefs& VisibleFieldDefs, const TZYRFieldDefs& AllFieldDefs,
                            const TZYRConstraintDefs& ConstraintDefs, TZYRAdvFieldDefs& AdvFieldDefs) {
  AdvFieldDefs.Clear();
  for (int32_t i = 0; i < VisibleFieldDefs.GetCount(); ++i) {
    const TZYRFieldDef& e = *VisibleFieldDefs.GetItem(i);
    TZYRAdvFieldDef& a = AdvFieldDefs.AddFieldDef();
    a.Name = e.GetName();
    a.DataType = e.GetAdvancedType();
    a.Size = e.GetSize();
    a.Increment = e.GetIncrement();
    a.InitialValue = e.GetInitialValue();
    a.MinAutoIncValue = e.GetMinimumValue();
    a.MaxAutoIncValue = e.GetMaximumValue();
    a.Cycled = e.GetCycled();
    a.BlobCompressionAlgorithm = CompressionAlgorithmFromEngine(e.GetBLOBCompressionAlgorithm());
    a.BlobCompressionMode = e.GetBLOBCompressionMode();
    a.BlobBlockSize = e.GetBLOBBlockSize();
    a.DefaultValue.Assign(e.GetDefaultValue());
  }
  // The columns must exist by now, because each constraint is written into the column it belongs
  // to.
  for (int32_t i = 0; i < ConstraintDefs.GetCount(); ++i) {
    const TZYRConstraintDef& c = *ConstraintDefs.GetItem(i);
    switch (c.GetKind()) {
      // Keys span columns and have no member in a column definition, so they are passed over.
      case ctPrimaryKey: case ctForeignKey: case ctUnique: case ctForeignKeyAction:
        continue;
      case ctNotNull: case ctCheck: {
        const auto& field = static_cast<const TZYRFieldConstraintDef&>(c);
        // Two steps lead to the column: the object id gives a position among all fields, then
        // ColumnShowing finds the visible field that shows that position. An id unknown among all
        // fields is an error; a known field that isn't visible is not.
        const int32_t position = AllFieldDefs.IndexOfObjectID(field.GetFieldID());
        if (position < 0)
          throw EZYRException::CreateFmt(c.GetKind() == ctNotNull ? 30032 : 30031, "Field #%d not found",
                                         field.GetFieldID());
        TZYRAdvFieldDef* column = ColumnShowing(VisibleFieldDefs, AdvFieldDefs, position);
        // The field is not among the visible ones, so its constraint has no column to mark.
        if (column == nullptr) continue;
        if (c.GetKind() == ctNotNull) {
          column->Required = true;
        } else {
          const auto& range = static_cast<const TZYRConstraintDefCheck&>(c);
          // Both bounds are replaced, so of several ranges on one column the last one counts.
          column->MinValue.Assign(range.GetMinValue());
          column->MaxValue.Assign(range.GetMaxValue());
        }
        continue;
      }
    }
    // Each case above ends in continue or an exception, so only a constraint kind without a case
    // gets here.
    throw EZYRException(30039, "Not implemented yet");
  }
}

void FieldDefsFromEngine(const TZYRFieldDefs& VisibleFieldDefs, const TZYRConstraintDefs& ConstraintDefs,
                         TFieldDefs& FieldDefs) {
  FieldDefs.Clear();
  for (int32_t i = 0; i < VisibleFieldDefs.GetCount(); ++i) {
    const TZYRFieldDef& e = *VisibleFieldDefs.GetItem(i);
    // Required starts as false; the pass over the constraints below sets it.
    FieldDefs.Add(e.GetName(), AdvancedTypeToFieldType(e.GetAdvancedType()), e.GetSize(), false);
  }
  for (int32_t i = 0; i < ConstraintDefs.GetCount(); ++i) {
    const TZYRConstraintDef& c = *ConstraintDefs.GetItem(i);
    if (c.GetKind() != ctNotNull) continue;
    // The id is looked up among the visible fields directly, so a constraint on any other field is
    // skipped without an error, where AdvFieldDefsFromEngine raises one for an unknown id.
    const TZYRFieldDef* e =
        VisibleFieldDefs.FindByObjectID(static_cast<const TZYRConstraintDefNotNull&>(c).GetFieldID());
    if (e == nullptr) continue;
    if (TFieldDef* d = FieldDefs.Find(e->GetName())) d->Required = true;
  }
}

bool HasFieldDef(const TFieldDefs& FieldDefs, std::string_view Name) { return FieldDefs.IndexOf(Name) >= 0; }

}  // namespace kv::engine::sql
