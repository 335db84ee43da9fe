// TRebuildPlacer: where the live entries of a directory go when the archive
// is rebuilt. An entry keeps its folder path when its folder chain is sound
// (a deleted folder on the way is made again); an entry whose chain loops,
// leaves the directory or passes a file is kept in the root instead; a name
// that cannot be stored or that repeats in one folder gets a free one. So a
// damaged entry never costs a sound one its place, and every move is logged.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/DIRManager.h"

namespace kv::archive {

class TRebuildPlacer {
 public:
  // Old holds the entries of the old directory by slot.
  TRebuildPlacer(const std::vector<TKBXDirEntry>& Old, TDIRManager& New, std::string& Log);

  // A folder: its flag, or a damaged flag over a folder's attributes and no data.
  bool IsFolder(int32_t Slot) const;
  // Places the folder in Slot (and the folders above it first); its new slot.
  int32_t Place(int32_t Slot);
  // The new slot of the folder the entry in Slot goes to (-1 the root).
  int32_t PlaceParentOf(int32_t Slot);
  // The new entry for Slot under NewParent: fields copied, a free name, no pages.
  TKBXDirEntry NewEntry(int32_t Slot, int32_t NewParent);
  // Adds the entry made for Slot; its new slot. Raises when no page is to be had.
  int32_t Add(int32_t Slot, const TKBXDirEntry& Entry);
  // Path text of Name in the new folder NewParent.
  std::string PathOf(int32_t NewParent, const std::string& Name) const;

 private:
  static constexpr int32_t kUnplaced = -2;
  // The folder the entry's parent field names when it is one (-1 the root); -2 otherwise.
  int32_t SoundParent(int32_t Slot) const;
  void KeptInRoot(int32_t Slot);

  const std::vector<TKBXDirEntry>& FOld;
  TDIRManager& FNew;
  std::string& FLog;
  std::vector<int32_t> FNewSlot;  // new slot of each old slot, kUnplaced until placed
  std::vector<uint8_t> FInChain;  // marks the chain being placed (loop detection)
};

}  // namespace kv::archive
