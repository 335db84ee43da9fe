/*
 * Copies the captions and node identifiers of a tree into a flat list in pre-order, from the
 * control or from a node model. Both constructors feed Add, which also indexes the identifiers for
 * FindNode; afterwards the list no longer depends on its source.
 */
#include "organizer/search/SearchTree.h"

#include "platform/ui/tree/model/TreeRows.h"
#include "platform/ui/tree/widget/NodeTree.h"

namespace kv::organizer::search {

TSearchTree::TSearchTree(const ui::tree::TNodeTree& Tree) {
  const int count = Tree.Count();
  FEntries.reserve(size_t(count));
  for (int i = 0; i < count; ++i) {
    const QTreeWidgetItem* item = Tree.ItemAt(i);
    Add(item->text(0), ui::tree::TNodeTree::Identifier(item));
  }
}

TSearchTree::TSearchTree(const ui::tree::TTreeNodes& Nodes) {
  FEntries.reserve(ui::tree::CountNodes(Nodes));
  ui::tree::VisitPreOrder(Nodes, [this](const ui::tree::TTreeNode& Node, size_t, ptrdiff_t, int) {
    Add(QString::fromStdString(Node.Caption), QString::fromStdString(Node.Identifier));
  });
}

void TSearchTree::Add(QString Caption, const QString& Identifier) {
  // The position is the list's size before the append, so the first item gets 0.
  TTreeEntry e{std::move(Caption), ui::tree::IdentifierToNodeID(Identifier.toStdString()), int(FEntries.size())};
  // A repeated identifier keeps its first entry.
  if (e.NodeID && !FByNode.contains(*e.NodeID)) FByNode.insert(*e.NodeID, e.Position);
  FEntries.push_back(std::move(e));
}

// The pointer refers into FEntries, so it must not outlive this object.
const TTreeEntry* TSearchTree::FindNode(int32_t NodeID) const {
  const auto it = FByNode.constFind(NodeID);
  return it == FByNode.constEnd() ? nullptr : &FEntries[size_t(*it)];
}

}  // namespace kv::organizer::search
