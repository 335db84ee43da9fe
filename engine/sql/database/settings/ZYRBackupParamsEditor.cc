/*
 * Copies one set of backup parameters into another, leaving the cipher and key part to the nested
 * crypto object's own Assign.
 */
#include "engine/sql/database/settings/ZYRBackupParamsEditor.h"

namespace kv::engine::sql {

void TZYRBackupParamsEditor::Assign(const TZYRPersistent& Source) {
  const auto* from = dynamic_cast<const TZYRBackupParamsEditor*>(&Source);
  // The lines below dereference from, so they rely on AssignError not returning.
  if (from == nullptr) AssignError(Source);
  FCompressionAlgorithm = from->FCompressionAlgorithm;
  FCompressionMode = from->FCompressionMode;
  FCryptoParams.Assign(from->FCryptoParams);
  FDescription = from->FDescription;
  FBlockSize = from->FBlockSize;
}

}  // namespace kv::engine::sql
