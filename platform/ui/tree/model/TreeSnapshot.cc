#include "platform/ui/tree/model/TreeSnapshot.h"

#include <array>
#include <cstring>
#include <string>

#include "platform/ui/tree/model/TreeSnapshotFormat.h"

namespace kv::ui::tree {

namespace {

using namespace snapshot;
using TRecord = std::array<uint8_t, kRecordFull>;

void PutInt32(uint8_t* At, int32_t Value) {
  const auto v = static_cast<uint32_t>(Value);
  for (int i = 0; i < 4; ++i) At[i] = static_cast<uint8_t>(v >> (8 * i));
}

int32_t GetInt32(const uint8_t* At) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= uint32_t(At[i]) << (8 * i);
  return static_cast<int32_t>(v);
}

void AppendInt32(std::vector<uint8_t>& Out, int32_t Value) {
  uint8_t b[4];
  PutInt32(b, Value);
  Out.insert(Out.end(), b, b + 4);
}

void AppendText(std::vector<uint8_t>& Out, std::string_view Text) {
  Out.insert(Out.end(), Text.begin(), Text.end());
}

// One item's own block; its children's blocks follow it in pre-order.
void WriteBlock(const TTreeNode& Node, std::vector<uint8_t>& Out) {
  const std::string_view caption = CutUtf8(Node.Caption, kMaxCaption);
  const size_t size = kRecordFixed + caption.size();
  TRecord r{};
  PutInt32(&r[kImageIndex], Node.ImageIndex);
  PutInt32(&r[kSelectedIndex], Node.SelectedIndex);
  PutInt32(&r[kStateIndex], Node.StateIndex);
  PutInt32(&r[kOverlayIndex], Node.OverlayIndex);
  r[kCheckType] = Node.CheckType;
  r[kCheckState] = Node.CheckState;
  r[kExpanded] = Node.Expanded ? 1 : 0;
  PutInt32(&r[kData], Node.Data);
  PutInt32(&r[kIdentifierLength], static_cast<int32_t>(Node.Identifier.size()));
  PutInt32(&r[kTypeNameLength], static_cast<int32_t>(Node.TypeName.size()));
  PutInt32(&r[kChildCount], static_cast<int32_t>(Node.Children.size()));
  r[kCaptionLength] = static_cast<uint8_t>(caption.size());
  std::memcpy(&r[kCaption], caption.data(), caption.size());
  AppendInt32(Out, static_cast<int32_t>(size));
  Out.insert(Out.end(), r.begin(), r.begin() + static_cast<ptrdiff_t>(size));
  AppendText(Out, Node.Identifier);
  AppendText(Out, Node.TypeName);
}

// Bytes the blocks of Nodes take, so the output grows once.
size_t BlocksSize(const TTreeNodes& Nodes) {
  size_t n = 0;
  VisitPreOrder(Nodes, [&](const TTreeNode& Node, size_t, ptrdiff_t, int) {
    n += 4 + kRecordFixed + CutUtf8(Node.Caption, kMaxCaption).size() + Node.Identifier.size() +
         Node.TypeName.size();
  });
  return n;
}

// Reads from a byte range; every read is checked against what is left.
class TReader {
 public:
  TReader(const uint8_t* Data, size_t Size) : FData(Data), FLeft(Size) {}

  size_t Left() const { return FLeft; }
  const uint8_t* Take(size_t Count) {
    if (Count > FLeft) throw ETreeSnapshotError(kSnapshotReadError);
    const uint8_t* at = FData;
    FData += Count;
    FLeft -= Count;
    return at;
  }
  int32_t Int32() { return GetInt32(Take(4)); }
  std::string Text(int32_t Length) {
    if (Length <= 0) return {};
    const uint8_t* at = Take(static_cast<size_t>(Length));
    return std::string(reinterpret_cast<const char*>(at), static_cast<size_t>(Length));
  }
  // A count of blocks: each needs at least kMinBlock bytes, so a count the
  // bytes left cannot hold ends the stream early, before anything is made.
  size_t BlockCount(int32_t Count) {
    if (Count <= 0) return 0;
    if (static_cast<size_t>(Count) > FLeft / kMinBlock) throw ETreeSnapshotError(kSnapshotReadError);
    return static_cast<size_t>(Count);
  }

 private:
  const uint8_t* FData;
  size_t FLeft;
};

// One block's own fields; returns its child count.
size_t ReadItem(TReader& In, TTreeNode& Node) {
  const int32_t size = In.Int32();
  TRecord r{};
  const size_t stored = size <= 0 ? 0 : static_cast<size_t>(size);
  const size_t kept = std::min(stored, kRecordFull);
  std::memcpy(r.data(), In.Take(kept), kept);
  In.Take(stored - kept);  // a record larger than ours: its tail is skipped
  Node.ImageIndex = GetInt32(&r[kImageIndex]);
  Node.SelectedIndex = GetInt32(&r[kSelectedIndex]);
  Node.StateIndex = GetInt32(&r[kStateIndex]);
  Node.OverlayIndex = GetInt32(&r[kOverlayIndex]);
  Node.CheckType = r[kCheckType];
  Node.CheckState = r[kCheckState] & 3;
  Node.Expanded = r[kExpanded] != 0;
  Node.Data = GetInt32(&r[kData]);
  Node.Caption.assign(reinterpret_cast<const char*>(&r[kCaption]), r[kCaptionLength]);
  Node.Identifier = In.Text(GetInt32(&r[kIdentifierLength]));
  Node.TypeName = In.Text(GetInt32(&r[kTypeNameLength]));
  return In.BlockCount(GetInt32(&r[kChildCount]));
}

}  // namespace

void WriteTreeSnapshot(const TTreeNodes& Nodes, std::vector<uint8_t>& Out) {
  Out.reserve(Out.size() + 4 + BlocksSize(Nodes));
  AppendInt32(Out, static_cast<int32_t>(Nodes.size()));
  VisitPreOrder(Nodes, [&](const TTreeNode& Node, size_t, ptrdiff_t, int) { WriteBlock(Node, Out); });
}

std::vector<uint8_t> WriteTreeSnapshot(const TTreeNodes& Nodes) {
  std::vector<uint8_t> out;
  WriteTreeSnapshot(Nodes, out);
  return out;
}

TTreeNodes ReadTreeSnapshot(const uint8_t* Data, size_t Size) {
  TReader in(Data, Size);
  TTreeNodes roots;
  // Each level: the list being filled and how many blocks it still expects.
  // A level's list belongs to the last item of the level above, which grows
  // no more while a deeper level is open, so the pointers stay valid.
  struct TLevel {
    TTreeNodes* List;
    size_t Left;
  };
  std::vector<TLevel> stack{{&roots, in.BlockCount(in.Int32())}};
  while (!stack.empty()) {
    TLevel& top = stack.back();
    if (top.Left == 0) {
      stack.pop_back();
      continue;
    }
    --top.Left;
    TTreeNode& node = top.List->emplace_back();
    const size_t children = ReadItem(in, node);
    if (children == 0) continue;
    if (stack.size() >= kMaxSnapshotDepth) throw ETreeSnapshotError("Tree snapshot nested too deeply");
    stack.push_back({&node.Children, children});
  }
  return roots;
}

}  // namespace kv::ui::tree
