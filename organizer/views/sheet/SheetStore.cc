/*
 * Translates between a sheet and the bytes TNodeBlob keeps; Load comes first, since Save writes to
 * the row it remembered.
 */
#include "organizer/views/sheet/SheetStore.h"

#include "platform/ui/sheetgrid/codec/SheetCodec.h"

namespace kv::organizer::views {

using kv::ui::grid::TSheetData;

TSheetStore::TFound TSheetStore::Load(int64_t NodeID, TSheetData& Sheet) {
  QByteArray Bytes;
  const TFound Found = FBlob.Load(NodeID, Bytes);
  // Unless a value is found, Sheet keeps its former content.
  if (Found == TFound::Value) Sheet = kv::ui::grid::LoadSheet(Bytes, QStringLiteral("sheet of node %1").arg(NodeID));
  return Found;
}

bool TSheetStore::Save(const TSheetData& Sheet) { return FBlob.Save(kv::ui::grid::SaveSheet(Sheet)); }

}  // namespace kv::organizer::views
