// The definitions a data set reads from a cursor on its table.
#include "engine/sql/cursor/ZYRLocalCursor.h"
#include "engine/sql/dataset/ZYRDataSet.h"
#include "engine/sql/definitions/ZYRFieldDefConversions.h"
#include "engine/sql/definitions/ZYRForeignKeyConversions.h"

namespace kv::engine::sql {

void TZYRDataSet::InitDefsFromCursor(TZYRLocalCursor& Cursor, bool KeepKeys) {
  const TZYRFieldDefs& visible = Cursor.GetProjectedFieldDefs();
  const TZYRConstraintDefs& constraints = Cursor.GetConstraintDefs();
  FDefs.EngineFieldDefs.Assign(visible);
  FieldDefsFromEngine(visible, constraints, FDefs.FieldDefs);
  AdvFieldDefsFromEngine(visible, Cursor.GetFieldDefs(), constraints, FDefs.AdvFieldDefs);
  // With KeepKeys set, the foreign key and constraint definitions stay as they were before the
  // call, while the three field lists above are replaced in either case.
  if (!KeepKeys) {
    ForeignKeyDefsFromConstraints(constraints, FDefs.ForeignKeyDefs);
    FDefs.ConstraintDefs.Assign(constraints);
  }
  // The restructure copies are overwritten, so edits not yet used by a rebuild are lost. This
  // comes last because it copies the lists filled above; kept foreign keys are copied too.
  FDefs.RestructureAdvFieldDefs.Assign(FDefs.AdvFieldDefs);
  FDefs.RestructureForeignKeyDefs.Assign(FDefs.ForeignKeyDefs);
}

}  // namespace kv::engine::sql
