// TZYRSQLServices: the factory through which storage creates what belongs to
// the SQL layer (cursors, expressions, BLOB streams, index constraints,
// parameter lists) without linking to it. Whoever creates a database's data
// object hands it one; there is no process-wide instance. The SQL layer
// implements it, storage tests use the doubles.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/storage/sqlapi/ZYRExpression.h"
#include "engine/storage/sqlapi/ZYRInternalCursor.h"
#include "engine/storage/sqlapi/ZYRLocalBLOBStream.h"
#include "engine/storage/sqlapi/ZYRSQLForward.h"
#include "engine/storage/sqlapi/ZYRSQLParams.h"

namespace kv::engine {

class TZYRCompressedBLOBStream;

class TZYRSQLServices {
 public:
  virtual ~TZYRSQLServices() = default;

  // No session, no table, physical order, no filters, keep-table 0 and the
  // engine-wide memory-table allocation step.
  virtual std::unique_ptr<TZYRInternalCursor> CreateLocalCursor() = 0;
  // No tree, no parameters: IsEmpty answers true.
  virtual std::unique_ptr<TZYRExpression> CreateExpression() = 0;
  // A stream over field FieldNo of Cursor through Compressed, which reads
  // and writes Underlying (the item's stored bytes); it takes over both.
  // Mode is one of TZYRLocalBLOBStream's bm* values. Read-only streams
  // refuse writes (10115) and resizes (10116).
  virtual std::unique_ptr<TZYRLocalBLOBStream> CreateBLOBStream(std::unique_ptr<TZYRCompressedBLOBStream> Compressed,
                                                               std::unique_ptr<os::TStream> Underlying,
                                                               TZYRCursor* Cursor, int Mode, int32_t FieldNo) = 0;
  // Adds the PRIMARY KEY (primary flag) or UNIQUE (unique flag) constraint
  // of Index to Constraints, named after it, and answers it; otherwise adds
  // nothing and answers nil.
  virtual TZYRConstraintDef* CreateIndexConstraint(const TZYRIndexDef& Index, TZYRConstraintDefs& Constraints) = 0;
  virtual std::unique_ptr<TZYRSQLParams> CreateSQLParams() = 0;
};

}  // namespace kv::engine
