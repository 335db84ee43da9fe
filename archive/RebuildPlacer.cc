/*
 * Maps slots of an old directory to slots of a new one, rebuilding each entry's folder path on the
 * way. Place walks parent fields upward, then creates the missing folders downward through
 * NewEntry and Add. Add records each new slot in FNewSlot, so a folder reached again from another
 * entry is reused. For a file, the caller runs PlaceParentOf, NewEntry and Add in that order.
 */
#include "archive/RebuildPlacer.h"

#include "archive/KBXException.h"

namespace kv::archive {

namespace {
const char* const kCRLF = "\r\n";
}

TRebuildPlacer::TRebuildPlacer(const std::vector<TKBXDirEntry>& Old, TDIRManager& New, std::string& Log)
    : FOld(Old),
      FNew(New),
      FLog(Log),
      FNewSlot(Old.size(), kUnplaced),
      FInChain(Old.size(), 0) {}

bool TRebuildPlacer::IsFolder(int32_t Slot) const {
  const TKBXDirEntry& e = FOld[size_t(Slot)];
  return e.Folder || ((e.Attributes & faDirectory) != 0 && e.Size == 0 && e.FirstMapPage == -1);
}

int32_t TRebuildPlacer::SoundParent(int32_t Slot) const {
  const int32_t p = FOld[size_t(Slot)].Parent;
  if (p == -1) return -1;
  // Deleted is not tested here, so a deleted folder still counts as a parent.
  if (p < 0 || p >= int32_t(FOld.size()) || p == Slot || !IsFolder(p)) return -2;
  return p;
}

void TRebuildPlacer::KeptInRoot(int32_t Slot) {
  FLog += "Entry \"" + FOld[size_t(Slot)].Name +
          "\" is kept in the root: the folder it names is damaged. " + kCRLF;
}

int32_t TRebuildPlacer::Place(int32_t Slot) {
  if (FNewSlot[size_t(Slot)] != kUnplaced) return FNewSlot[size_t(Slot)];
  // Walk up to a placed folder or the root, without recursion; a chain that
  // comes back to itself, or names no folder, ends in the root.
  std::vector<int32_t> chain{Slot};
  FInChain[size_t(Slot)] = 1;
  int32_t top = -1;
  for (;;) {
    const int32_t p = SoundParent(chain.back());
    if (p == -1) break;
    // If folders 5 and 3 name each other, Place(5) stops at 3: 3 goes in the root and 5 stays
    // under it.
    if (p == -2 || FInChain[size_t(p)]) {
      KeptInRoot(chain.back());
      break;
    }
    if (FNewSlot[size_t(p)] != kUnplaced) {
      top = FNewSlot[size_t(p)];
      break;
    }
    chain.push_back(p);
    FInChain[size_t(p)] = 1;
  }
  // Marks must be zero again before the next call, or a sound chain would look like a loop.
  for (int32_t s : chain) FInChain[size_t(s)] = 0;
  // Topmost first, since each entry needs its parent's new slot.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) top = Add(*it, NewEntry(*it, top));
  return top;
}

int32_t TRebuildPlacer::PlaceParentOf(int32_t Slot) {
  const int32_t p = SoundParent(Slot);
  if (p == -2) KeptInRoot(Slot);
  return p < 0 ? -1 : Place(p);
}

TKBXDirEntry TRebuildPlacer::NewEntry(int32_t Slot, int32_t NewParent) {
  const TKBXDirEntry& old = FOld[size_t(Slot)];
  TKBXDirEntry e = old;
  e.Parent = NewParent;
  e.Deleted = false;
  // Old page numbers mean nothing in the new archive; copying the pages sets the size.
  e.FirstMapPage = -1;
  e.Size = 0;
  e.Folder = IsFolder(Slot);
  if (e.Folder) {
    e.Attributes |= faDirectory;
    e.Encrypted = false;
    e.PasswordBlock = {};
  } else {
    e.Attributes &= ~faDirectory;
  }
  const std::string base = IsValidEntryName(old.Name) ? old.Name : "unnamed " + std::to_string(Slot);
  e.Name = base;
  // The name is reserved only once Add runs, so add an entry before making the next one in that
  // folder.
  for (int n = 2; FNew.FindChild(NewParent, e.Name) >= 0; ++n) e.Name = NumberedName(base, n);
  if (e.Name != old.Name)
    FLog += "Entry \"" + PathOf(NewParent, old.Name) + "\" is kept as \"" +
            PathOf(NewParent, e.Name) + "\". " + kCRLF;
  return e;
}

int32_t TRebuildPlacer::Add(int32_t Slot, const TKBXDirEntry& Entry) {
  int32_t slot = -1;
  if (!FNew.AddItem(Entry, &slot)) throw EKBXException("Not enough space");
  FNewSlot[size_t(Slot)] = slot;
  return slot;
}

std::string TRebuildPlacer::PathOf(int32_t NewParent, const std::string& Name) const {
  return (NewParent < 0 ? std::string() : FNew.GetFullPath(NewParent)) + "\\" + Name;
}

}  // namespace kv::archive
