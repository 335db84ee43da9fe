/*
 * Reads and writes one large field of a node's row. LocateNode finds the row by number, Load reads
 * through it and lets FRow keep the key, and Save writes through FRow to that same row, then puts
 * the data set back where it stood.
 */
#include "organizer/views/NodeBlob.h"

#include <limits>

#include "engine/base/values/ZYRVariant.h"

namespace kv::organizer::views {

using kv::engine::sql::TZYRDataSet;

bool LocateNode(TZYRDataSet& NodeData, const std::string& KeyField, int64_t Key) {
  // Node identifiers are 32-bit; a larger key names no node.
  if (!NodeData.GetActive() || Key < std::numeric_limits<int32_t>::min() ||
      Key > std::numeric_limits<int32_t>::max())
    return false;
  kv::engine::TZYRVariant Value;
  Value.SetAsInteger(int32_t(Key));
  return NodeData.Locate(KeyField, {&Value});
}

TNodeBlob::TNodeBlob(TZYRDataSet& NodeData, std::string FieldName)
    : FNodeData(NodeData), FFieldName(std::move(FieldName)), FRow(NodeData, "NodeID", LocateNode) {}

TNodeBlob::TFound TNodeBlob::Load(int64_t NodeID, QByteArray& Bytes) {
  Bytes.clear();
  if (!FRow.Load(NodeID)) return TFound::NoRow;
  auto& Field = FNodeData.FieldByName(FFieldName);
  if (Field.IsNull()) return TFound::Null;
  const std::string Stored = FNodeData.ReadBLOB(Field);
  Bytes = QByteArray(Stored.data(), qsizetype(Stored.size()));
  // A zero-length value counts as Null, matching Save, which clears the field for empty Bytes.
  return Bytes.isEmpty() ? TFound::Null : TFound::Value;
}

bool TNodeBlob::Save(const QByteArray& Bytes) {
  // The row current now is current again afterwards.
  const bool HadRow = FNodeData.GetActive() && !FNodeData.IsEmpty() &&
                      FNodeData.GetState() == kv::engine::sql::TZYRDataSetState::Browse;
  // A bookmark is taken only in Browse state on a non-empty set; otherwise an empty one is held
  // and no move back is tried.
  const auto Before = HadRow ? FNodeData.GetBookmark() : kv::engine::sql::TZYRBookmark{};
  const bool Saved = FRow.Save([&](TZYRDataSet& Set) {
    auto& Field = Set.FieldByName(FFieldName);
    if (Bytes.isEmpty()) Field.Clear();
    else Set.WriteBLOB(Field, std::string(Bytes.constData(), size_t(Bytes.size())));
  });
  // Comparing first avoids a needless move when the row saved is the one that was current.
  if (HadRow && !TZYRDataSet::IsNilBookmark(Before) && FNodeData.BookmarkValid(Before) &&
      FNodeData.CompareBookmarks(Before, FNodeData.GetBookmark()) != 0)
    FNodeData.GotoBookmark(Before);
  return Saved;
}

}  // namespace kv::organizer::views
