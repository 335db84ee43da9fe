/*
 * Copies the delay and retry count from another lock settings object and raises an error for any
 * other kind.
 */
#include "engine/sql/database/settings/ZYRLockParamsEditor.h"

namespace kv::engine::sql {

void TZYRLockParamsEditor::Assign(const TZYRPersistent& Source) {
  const auto* from = dynamic_cast<const TZYRLockParamsEditor*>(&Source);
  if (from == nullptr) AssignError(Source);
  FDelay = from->FDelay;
  FRetryCount = from->FRetryCount;
}

}  // namespace kv::engine::sql
