// The tree widget in tests: an item found by its caption.
#pragma once

#include <QString>
#include <QTreeWidgetItem>

#include "platform/ui/tree/widget/NodeTree.h"

namespace kv::ui::tree::testing {

// The first item of T whose caption is Caption (UTF-8), or nullptr.
inline QTreeWidgetItem* Find(TNodeTree& T, const char* Caption) {
  for (int i = 0; i < T.Count(); ++i)
    if (T.ItemAt(i)->text(0) == QString::fromUtf8(Caption)) return T.ItemAt(i);
  return nullptr;
}

}  // namespace kv::ui::tree::testing
