#include "platform/ui/tree/model/TreeRows.h"

#include <charconv>

namespace kv::ui::tree {

std::optional<int32_t> IdentifierToNodeID(const std::string& Identifier) {
  int32_t v = 0;
  const char* first = Identifier.data();
  const char* last = first + Identifier.size();
  // One sign at most: from_chars takes a '-' itself, so a '+' before it is refused here.
  if (first != last && *first == '+') {
    ++first;
    if (first != last && *first == '-') return std::nullopt;
  }
  const auto [end, ec] = std::from_chars(first, last, v);
  if (first == last || ec != std::errc() || end != last) return std::nullopt;
  return v;
}

std::vector<TTreeRow> PlanTreeRows(const TTreeNodes& Nodes) {
  std::vector<TTreeRow> rows;
  rows.reserve(CountNodes(Nodes));
  VisitPreOrder(Nodes, [&](const TTreeNode& Node, size_t Index, ptrdiff_t Parent, int Level) {
    TTreeRow& r = rows.emplace_back();
    r.Position = static_cast<int32_t>(Index);
    if (Parent >= 0) r.ParentID = static_cast<int32_t>(Parent);
    r.Level = Level;
    r.Description = std::string(CutUtf8(Node.Caption, kRowDescriptionBytes));
    r.ImageIndex = Node.ImageIndex;
    r.StringData = Node.Identifier;
    r.NodeID = IdentifierToNodeID(Node.Identifier);
    r.BadIdentifier = !Node.Identifier.empty() && !r.NodeID;
  });
  return rows;
}

TTreeNodes BuildTreeFromRows(const std::vector<TTreeRow>& Rows) {
  // Items live in a flat arena while the tree grows; Order lists them in
  // absolute order and Subtree counts each item's descendants, so a child
  // lands at its parent's index plus the parent's subtree size. Rows saved in
  // pre-order only ever append.
  struct TItem {
    TTreeNode Node;               // without children yet
    int32_t Parent = -1;          // arena index
    std::vector<int32_t> Kids;    // arena indexes in order
    int32_t Subtree = 0;          // descendants
  };
  std::vector<TItem> items;
  std::vector<int32_t> order;     // arena index at each absolute index
  std::vector<int32_t> roots;
  items.reserve(Rows.size());
  order.reserve(Rows.size());
  auto at = [&](std::optional<int32_t> Index) -> int32_t {
    if (!Index || *Index < 0 || static_cast<size_t>(*Index) >= order.size()) throw ETreeIndexError();
    return order[static_cast<size_t>(*Index)];
  };
  for (const TTreeRow& Row : Rows) {
    const int32_t id = static_cast<int32_t>(items.size());
    TItem& item = items.emplace_back();
    item.Node.Caption = Row.Description;
    if (!Row.ParentID || order.empty()) {
      // The first row always starts the tree at top level.
      roots.push_back(id);
      order.push_back(id);
    } else {
      const int32_t parent = at(Row.ParentID);
      const size_t pos = static_cast<size_t>(*Row.ParentID) + 1 + static_cast<size_t>(items[parent].Subtree);
      items[parent].Kids.push_back(id);
      item.Parent = parent;
      for (int32_t p = parent; p >= 0; p = items[p].Parent) ++items[p].Subtree;
      order.insert(order.begin() + static_cast<ptrdiff_t>(pos), id);
    }
    TTreeNode& target = items[at(Row.Position)].Node;
    target.ImageIndex = target.SelectedIndex = Row.ImageIndex;
    target.Identifier = Row.StringData;
  }
  // Nest the arena, deepest items first (reverse absolute order puts every
  // child before its parent).
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    TItem& item = items[*it];
    item.Node.Children.reserve(item.Kids.size());
    for (int32_t k : item.Kids) item.Node.Children.push_back(std::move(items[k].Node));
  }
  TTreeNodes out;
  out.reserve(roots.size());
  for (int32_t r : roots) out.push_back(std::move(items[r].Node));
  return out;
}

}  // namespace kv::ui::tree
