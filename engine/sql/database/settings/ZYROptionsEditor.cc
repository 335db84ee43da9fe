/*
 * Limits the options as they are set and moves them as an array of four. Assign goes through that
 * array too, so a copied value outside the setters' limits stays as it is.
 */
#include "engine/sql/database/settings/ZYROptionsEditor.h"

#include <algorithm>

namespace kv::engine::sql {

void TZYROptionsEditor::Assign(const TZYRPersistent& Source) {
  const auto* from = dynamic_cast<const TZYROptionsEditor*>(&Source);
  if (from == nullptr) AssignError(Source);
  FromSessionOptions(from->ToSessionOptions());
}

void TZYROptionsEditor::SetMaxSessionCount(int32_t V) { FMaxSessionCount = std::clamp(V, 1, MaxSessionCountLimit); }
// With limits of 128 and 65535, 100 becomes 128 and 70000 becomes 65535.
void TZYROptionsEditor::SetPageSize(int32_t V) { FPageSize = std::clamp(V, MinPageSize, MaxPageSize); }
void TZYROptionsEditor::SetExtentPageCount(int32_t V) {
  FExtentPageCount = std::clamp(V, MinExtentPageCount, MaxExtentPageCount);
}
void TZYROptionsEditor::SetRandomSearchRetryCount(int32_t V) {
  FRandomSearchRetryCount = std::clamp(V, 1, MaxRandomSearchRetryCount);
}

std::array<int32_t, 4> TZYROptionsEditor::ToSessionOptions() const {
  return {FMaxSessionCount, FPageSize, FExtentPageCount, FRandomSearchRetryCount};
}

void TZYROptionsEditor::FromSessionOptions(const std::array<int32_t, 4>& Options) {
  // The indexes must follow the order that ToSessionOptions writes.
  FMaxSessionCount = Options[0];
  FPageSize = Options[1];
  FExtentPageCount = Options[2];
  FRandomSearchRetryCount = Options[3];
}

}  // namespace kv::engine::sql
