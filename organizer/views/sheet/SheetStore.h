// TSheetStore: a node's sheet in the field Sheet of its NodeData row, in the
// grid's text format, without widgets: the sheet view loads and saves
// through it, and so can anything that has no screen.
#pragma once

#include <optional>

#include "organizer/views/NodeBlob.h"
#include "platform/ui/sheetgrid/codec/SheetData.h"

namespace kv::organizer::views {

class TSheetStore {
 public:
  using TFound = TNodeBlob::TFound;

  explicit TSheetStore(kv::engine::sql::TZYRDataSet& NodeData) : FBlob(NodeData, "Sheet") {}

  // Makes the node's row current and remembers it; Sheet gets the stored
  // sheet when there is one (TFound::Value). A damaged sheet raises
  // ESheetError ("File contains no data or corrupt file <node>"), the row
  // still remembered.
  TFound Load(int64_t NodeID, kv::ui::grid::TSheetData& Sheet);
  // Stores Sheet into the row loaded; false when none was loaded or it is gone.
  bool Save(const kv::ui::grid::TSheetData& Sheet);
  // Stores null (no sheet) into the row loaded.
  bool SaveNull() { return FBlob.Save({}); }
  void Forget() { FBlob.Forget(); }
  std::optional<int64_t> NodeID() const { return FBlob.NodeID(); }

 private:
  TNodeBlob FBlob;
};

}  // namespace kv::organizer::views
