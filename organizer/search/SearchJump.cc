/*
 * Maps a hit back onto the live tree, which may have changed since the search, and picks the tab
 * to bring up.
 */
#include "organizer/search/SearchJump.h"

#include "platform/ui/tree/model/TreeRows.h"
#include "platform/ui/tree/widget/NodeTree.h"

namespace kv::organizer::search {

namespace {

int TabOf(THitKind Kind) {
  switch (Kind) {
    case THitKind::Document: return kDocumentTab;
    case THitKind::Files: return kFilesTab;
    case THitKind::Pictures: return kPicturesTab;
    case THitKind::Nodes: break;
  }
  return -1;
}

}  // namespace

std::optional<TSearchJump> ResolveHit(const TSearchHit& Hit, const ui::tree::TNodeTree& Tree) {
  if (!Hit.InTree()) return std::nullopt;
  QTreeWidgetItem* item = nullptr;
  // A hit with a NodeID is never looked up by position: when its identifier is gone, the result is
  // empty.
  if (Hit.NodeID) {
    // Stops at the first match in tree order, the same item TSearchTree::FindNode prefers when an
    // identifier occurs twice.
    for (int i = 0, n = Tree.Count(); i < n && !item; ++i) {
      QTreeWidgetItem* candidate = Tree.ItemAt(i);
      if (ui::tree::IdentifierToNodeID(ui::tree::TNodeTree::Identifier(candidate).toStdString()) == Hit.NodeID)
        item = candidate;
    }
  } else if (QTreeWidgetItem* at = Tree.ItemAt(Hit.Position); at && at->text(0) == Hit.Description) {
    item = at;
  }
  if (!item) return std::nullopt;
  return TSearchJump{item, TabOf(Hit.Kind)};
}

}  // namespace kv::organizer::search
