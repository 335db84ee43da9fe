#include "platform/ui/tree/model/TreeNode.h"

namespace kv::ui::tree {

size_t CountNodes(const TTreeNodes& Nodes) {
  size_t n = 0;
  VisitPreOrder(Nodes, [&](const TTreeNode&, size_t, ptrdiff_t, int) { ++n; });
  return n;
}

std::string_view CutUtf8(std::string_view Text, size_t MaxBytes) {
  if (Text.size() <= MaxBytes) return Text;
  size_t end = MaxBytes;
  // Text[end] is the first byte left out; a continuation byte there means
  // the sequence it belongs to started before the cut.
  while (end > 0 && (static_cast<unsigned char>(Text[end]) & 0xC0) == 0x80) --end;
  return Text.substr(0, end);
}

}  // namespace kv::ui::tree
