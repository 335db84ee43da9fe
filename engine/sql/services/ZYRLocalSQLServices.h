// TZYRLocalSQLServices: the SQL layer's implementation of the services
// storage creates its SQL-side objects through: local cursors, expressions,
// BLOB streams, index constraints and parameter lists. The program hands one
// to its TZYREngine.
#pragma once

#include "engine/storage/sqlapi/ZYRSQLServices.h"

namespace kv::engine::sql {

class TZYRLocalSQLServices : public TZYRSQLServices {
 public:
  std::unique_ptr<TZYRInternalCursor> CreateLocalCursor() override;
  std::unique_ptr<engine::TZYRExpression> CreateExpression() override;
  std::unique_ptr<engine::TZYRLocalBLOBStream> CreateBLOBStream(std::unique_ptr<TZYRCompressedBLOBStream> Compressed,
                                                               std::unique_ptr<os::TStream> Underlying,
                                                               TZYRCursor* Cursor, int Mode, int32_t FieldNo) override;
  TZYRConstraintDef* CreateIndexConstraint(const TZYRIndexDef& Index, TZYRConstraintDefs& Constraints) override;
  std::unique_ptr<engine::TZYRSQLParams> CreateSQLParams() override;
};

}  // namespace kv::engine::sql
