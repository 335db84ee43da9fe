// TZYRAOSQLTopRowCount: carries TOP over a table leaf, whose own result
// building does not apply it. It shows the leaf's fields and lets the base
// result building count the rows.
#pragma once

#include <memory>

#include "engine/sql/operators/ZYRAO.h"

namespace kv::engine::sql {

class TZYRAOSQLTopRowCount : public TZYRAO {
 public:
  explicit TZYRAOSQLTopRowCount(std::unique_ptr<TZYRAO> Child);

  void InternalFirst() override { FLeft->First(); }
  void InternalNext() override { FLeft->Next(); }
  bool InternalEof() override { return FLeft->Eof(); }
  int64_t InternalGetRecordCount() override { return FLeft->GetRecordCount(); }
};

}  // namespace kv::engine::sql
