// Lookup by text-form key in the catalogues of shapes, link kinds and arrows.
#pragma once

#include <QLatin1String>
#include <QString>
#include <span>

namespace kv::ui::diagram {

// The entry of Table whose Key equals Key, or nullptr.
template <class TInfo>
const TInfo* FindByKey(std::span<const TInfo> Table, const QString& Key) {
  for (const TInfo& I : Table)
    if (Key == QLatin1String(I.Key)) return &I;
  return nullptr;
}

}  // namespace kv::ui::diagram
