// TZYRTableOperationScope: holds one of a table's use flags (and so its
// database component) for the length of an operation, letting go also when
// the operation fails.
#pragma once

#include "engine/sql/table/ZYRTable.h"

namespace kv::engine::sql {

class TZYRTableOperationScope {
 public:
  TZYRTableOperationScope(TZYRTable& Table, int Flag) : FTable(Table), FFlag(Flag), FWasSet(Table.HasDBFlag(Flag)) {
    FTable.SetDBFlag(FFlag, true);
  }
  TZYRTableOperationScope(const TZYRTableOperationScope&) = delete;
  TZYRTableOperationScope& operator=(const TZYRTableOperationScope&) = delete;
  ~TZYRTableOperationScope() {
    if (FWasSet) return;
    try {
      FTable.SetDBFlag(FFlag, false);
    } catch (...) {
      // Releasing the component never hides the operation's own outcome.
    }
  }

 private:
  TZYRTable& FTable;
  int FFlag;
  bool FWasSet;  // nested: the outer scope lets go
};

}  // namespace kv::engine::sql
