/*
 * Builds the SQL layer's concrete objects behind storage's abstract types, so storage code can use
 * them without naming their classes. Most are handed over as owning pointers; a constraint is
 * instead added to the list the caller passes in.
 */
#include "engine/sql/services/ZYRLocalSQLServices.h"

#include "engine/base/streams/ZYRCompressedBLOBStream.h"
#include "engine/sql/cursor/ZYRInternalLocalCursor.h"
#include "engine/sql/cursor/ZYRLocalBLOBStream.h"
#include "engine/sql/expressions/ZYRExpression.h"
#include "engine/sql/lexer/ZYRSQLParams.h"
#include "engine/storage/cursor/ZYRCursor.h"
#include "engine/storage/definitions/ZYRConstraintDefUnique.h"
#include "engine/storage/definitions/ZYRConstraintDefs.h"
#include "engine/storage/definitions/ZYRIndexDefs.h"

namespace kv::engine::sql {

std::unique_ptr<TZYRInternalCursor> TZYRLocalSQLServices::CreateLocalCursor() {
  return std::make_unique<TZYRInternalLocalCursor>();
}

std::unique_ptr<engine::TZYRExpression> TZYRLocalSQLServices::CreateExpression() {
  return std::make_unique<TZYRExpression>();
}

std::unique_ptr<engine::TZYRLocalBLOBStream> TZYRLocalSQLServices::CreateBLOBStream(
    std::unique_ptr<TZYRCompressedBLOBStream> Compressed, std::unique_ptr<os::TStream> Underlying, TZYRCursor* Cursor,
    int Mode, int32_t FieldNo) {
  // The stream gets a bare pointer into the cursor's record buffer, taken once here, so that
  // buffer must stay in place while the stream uses it. Without a cursor it is null.
  uint8_t* record = Cursor != nullptr ? Cursor->GetRecordBuffer().Data() : nullptr;
  return std::make_unique<TZYRLocalBLOBStream>(std::move(Compressed), std::move(Underlying), Mode, FieldNo, record);
}

// Primary is tested first, so an index that is both primary and unique yields one primary
// constraint. A plain index yields null and leaves Constraints unchanged.
TZYRConstraintDef* TZYRLocalSQLServices::CreateIndexConstraint(const TZYRIndexDef& Index,
                                                               TZYRConstraintDefs& Constraints) {
  TZYRConstraintDefUnique* c = nullptr;
  if (Index.GetPrimary())
    c = Constraints.AddPrimary();
  else if (Index.GetUnique())
    c = Constraints.AddUnique();
  if (c == nullptr) return nullptr;
  c->SetName(Index.GetName());
  c->SetIndex(Index.GetName(), Index.GetObjectID());
  // Columns are added in index order, so an index on (A, B) gives a constraint on (A, B).
  for (int32_t i = 0; i < Index.GetColumnCount(); ++i) c->GetColumns().Add(Index.GetColumn(i).GetFieldName());
  return c;
}

std::unique_ptr<engine::TZYRSQLParams> TZYRLocalSQLServices::CreateSQLParams() {
  return std::make_unique<TZYRSQLParams>();
}

}  // namespace kv::engine::sql
