// TSearchTree: the live node tree as the search reads it: every item's
// caption, node identifier and absolute index, and the item of a node
// identifier. Taken from the tree control when a search starts, so nodes
// added since the tree was last saved are found as well.
#pragma once

#include <QHash>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/ui/tree/model/TreeNode.h"

namespace kv::ui::tree {
class TNodeTree;
}

namespace kv::organizer::search {

struct TTreeEntry {
  QString Caption;
  std::optional<int32_t> NodeID;  // none for an item without a valid identifier
  int Position = 0;               // absolute index (pre-order, from 0)
};

class TSearchTree {
 public:
  TSearchTree() = default;
  explicit TSearchTree(const ui::tree::TNodeTree& Tree);
  explicit TSearchTree(const ui::tree::TTreeNodes& Nodes);

  const std::vector<TTreeEntry>& Entries() const { return FEntries; }
  // The first item (in absolute order) of NodeID; null when none.
  const TTreeEntry* FindNode(int32_t NodeID) const;

 private:
  void Add(QString Caption, const QString& Identifier);

  std::vector<TTreeEntry> FEntries;  // in absolute order
  QHash<int32_t, int> FByNode;       // node identifier -> first entry
};

}  // namespace kv::organizer::search
