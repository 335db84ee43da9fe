// The node tree as the rows of table RebuildTree, and back: one row per item
// in pre-order (absolute index), naming its parent by the parent's absolute
// index. Planning only; the data module writes and reads the rows.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/ui/tree/model/TreeNode.h"

namespace kv::ui::tree {

// Bytes of the Description field a caption is saved in.
inline constexpr size_t kRowDescriptionBytes = 45;

struct TTreeRow {
  std::optional<int32_t> NodeID;    // null when the item has no identifier
  std::optional<int32_t> ParentID;  // the parent's absolute index; null at top level
  std::string Description;          // the caption, cut to kRowDescriptionBytes
  int32_t Position = 0;             // absolute index
  int32_t Level = 0;
  int32_t ImageIndex = 0;
  std::string StringData;           // the identifier text
  // The identifier is not empty and no integer: the row cannot be inserted,
  // and saving stops before it.
  bool BadIdentifier = false;

  bool operator==(const TTreeRow&) const = default;
};

// The tree a row names as its parent does not exist (a damaged saved tree).
class ETreeIndexError : public std::runtime_error {
 public:
  ETreeIndexError() : std::runtime_error("Invalid index") {}
};

// The rows of Nodes in absolute order.
std::vector<TTreeRow> PlanTreeRows(const TTreeNodes& Nodes);

// Rebuilds the tree from rows in Position order: a row with a null ParentID
// adds a top-level item after the last one, any other a child after the last
// child of the item at absolute index ParentID; then the item at absolute
// index Position takes the row's image (as image and selected image) and
// identifier. Level is not read. Raises ETreeIndexError for an index that
// names no item built so far.
TTreeNodes BuildTreeFromRows(const std::vector<TTreeRow>& Rows);

// Parses a decimal identifier as the NodeID it names; nullopt for empty text
// or text that is no 32-bit integer.
std::optional<int32_t> IdentifierToNodeID(const std::string& Identifier);

}  // namespace kv::ui::tree
