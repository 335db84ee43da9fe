// Where a hit leads: the live tree's item of the hit's node and the view tab
// to bring up. The item is found by node identifier, so a tree changed since
// the search still leads to the right node; an item without a node is taken
// at its position while its caption is still the one found.
#pragma once

#include <optional>

#include "organizer/search/SearchHit.h"

class QTreeWidgetItem;

namespace kv::ui::tree {
class TNodeTree;
}

namespace kv::organizer::search {

struct TSearchJump {
  QTreeWidgetItem* Item = nullptr;
  int Tab = -1;  // 0 document, 2 files, 3 pictures; -1 the node's own view
};

// Tab index of each view the search leads to.
inline constexpr int kDocumentTab = 0;
inline constexpr int kFilesTab = 2;
inline constexpr int kPicturesTab = 3;

// Nothing for a hit outside the tree or a node no longer in it.
std::optional<TSearchJump> ResolveHit(const TSearchHit& Hit, const ui::tree::TNodeTree& Tree);

}  // namespace kv::organizer::search
