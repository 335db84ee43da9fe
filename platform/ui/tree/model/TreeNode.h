// TTreeNode: one item of the node tree as plain data, with its children in
// order. The tree widget, the saved tree rows and the snapshot stream all
// convert to and from this form, so their rules are tested without a screen.
// Texts are UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kv::ui::tree {

struct TTreeNode {
  std::string Caption;
  std::string Identifier;   // the node's NodeID as decimal text; empty until first given
  std::string TypeName;     // "Document", "Files" ...; empty until first given
  int32_t ImageIndex = 0;
  int32_t SelectedIndex = 0;
  int32_t StateIndex = -1;    // no state image
  int32_t OverlayIndex = -1;  // no overlay image
  uint8_t CheckType = 0;      // no check box
  uint8_t CheckState = 0;     // bit 0 checked, bit 1 grayed
  bool Expanded = false;
  int32_t Data = 0;           // the item's data word
  std::vector<TTreeNode> Children;

  bool operator==(const TTreeNode&) const = default;
};

using TTreeNodes = std::vector<TTreeNode>;

// Number of items in the trees, children included.
size_t CountNodes(const TTreeNodes& Nodes);

// Calls Visit(Node, Index, Parent, Level) for every item in absolute order
// (pre-order), Parent being the parent's absolute index or -1 at top level.
// It keeps its own stack: a saved tree may be far deeper than the call stack.
template <class TVisit>
void VisitPreOrder(const TTreeNodes& Nodes, TVisit&& Visit) {
  struct TLevel {
    const TTreeNodes* List;
    size_t Next;     // the next item of List to visit
    size_t Parent;   // absolute index of the item List belongs to
  };
  std::vector<TLevel> stack{{&Nodes, 0, size_t(-1)}};
  size_t index = 0;
  while (!stack.empty()) {
    TLevel& top = stack.back();
    if (top.Next == top.List->size()) {
      stack.pop_back();
      continue;
    }
    const TTreeNode& node = (*top.List)[top.Next++];
    const size_t parent = top.Parent;
    Visit(node, index, parent == size_t(-1) ? -1 : static_cast<ptrdiff_t>(parent),
          static_cast<int>(stack.size() - 1));
    if (!node.Children.empty()) stack.push_back({&node.Children, 0, index});
    ++index;
  }
}

// The longest prefix of Text of at most MaxBytes bytes that ends on a
// character boundary: a UTF-8 sequence is kept whole or left out.
std::string_view CutUtf8(std::string_view Text, size_t MaxBytes);

}  // namespace kv::ui::tree
