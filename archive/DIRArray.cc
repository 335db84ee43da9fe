/*
 * Keeps the directory entries in one vector addressed by slot number, beside ordered sets that
 * hold only slot numbers and compare them by looking the names up in that vector. Append,
 * AppendStored and UpdateItem pass live slots to Index, which merely queues them for their folder;
 * Find, Children and Unindex reach a folder through FolderOf, which first puts the queue in order.
 * UpdateItem must take a slot out while its old name and parent are still stored, because those
 * values are what locate it.
 */
#include "archive/DIRArray.h"

#include <algorithm>

#include "archive/KBXException.h"
#include "archive/KBXNameCollation.h"

namespace kv::archive {

namespace {
const char* Cs(const std::string& s) { return s.c_str(); }
}  // namespace

// Equal names fall back to slot order, so entries of one name can stand side by side and a find by
// slot number lands on exactly that slot. The overloads that take a string ignore the slot, so to
// them all entries of that name are equal.
bool TDIRArray::NameLess::operator()(int32_t x, int32_t y) const {
  int c = KBXCompareNames(Cs(A->FItems[size_t(x)].Name), Cs(A->FItems[size_t(y)].Name));
  return c != 0 ? c < 0 : x < y;
}
bool TDIRArray::NameLess::operator()(int32_t x, const std::string& n) const {
  return KBXCompareNames(Cs(A->FItems[size_t(x)].Name), Cs(n)) < 0;
}
bool TDIRArray::NameLess::operator()(const std::string& n, int32_t y) const {
  return KBXCompareNames(Cs(n), Cs(A->FItems[size_t(y)].Name)) < 0;
}

TDIRArray::TDIRArray() : FByName(NameLess{this}) {}

void TDIRArray::Clear() {
  FFolders.clear();
  FByName.clear();
  FByNameBuilt = false;
  FItems.clear();
  FLiveCount = 0;
}

void TDIRArray::Place(std::vector<int32_t>& Slots, NameSet& Set) const {
  if (Slots.empty()) return;
  // Sorting first pays only for an empty set, where each slot then belongs right after the one
  // before it. In a set with members a new name may fall anywhere, so each slot needs its own
  // search.
  const bool appendRun = Set.empty();
  if (appendRun) std::sort(Slots.begin(), Slots.end(), NameLess{this});
  for (int32_t s : Slots) {
    if (appendRun)
      Set.insert(Set.end(), s);
    else
      Set.insert(s);
  }
  Slots.clear();
}

TDIRArray::Folder& TDIRArray::FolderOf(int32_t Parent) const {
  auto it = FFolders.try_emplace(Parent, this).first;
  Place(it->second.Pending, it->second.Placed);
  return it->second;
}

void TDIRArray::Index(int32_t Slot) {
  ++FLiveCount;
  FFolders.try_emplace(FItems[size_t(Slot)].Parent, this).first->second.Pending.push_back(Slot);
  if (FByNameBuilt) FByName.insert(Slot);
}

void TDIRArray::Unindex(int32_t Slot) {
  if (FByNameBuilt) {
    auto n = FByName.find(Slot);
    if (n == FByName.end())
      throw EKBXException("TDIRArray.UpdateItem - old name position not found. Position = " +
                          std::to_string(Slot) + ", ItemCount = " + std::to_string(Count()) +
                          ", FileName = \"" + FItems[size_t(Slot)].Name + "\"");
    FByName.erase(n);
  }
  // FolderOf empties the queue first, so a slot that was appended and then changed before any
  // lookup is still found in Placed.
  Folder& f = FolderOf(FItems[size_t(Slot)].Parent);
  auto p = f.Placed.find(Slot);
  if (p == f.Placed.end())
    throw EKBXException("TDIRArray.UpdateItem - old parentID position not found. Position = " +
                        std::to_string(Slot) + ", ItemCount = " + std::to_string(Count()) +
                        ", ParentID = " + std::to_string(FItems[size_t(Slot)].Parent));
  f.Placed.erase(p);
  --FLiveCount;
}

int32_t TDIRArray::Append(const TKBXDirEntry& Entry) {
  FItems.push_back(Entry);
  int32_t slot = Count() - 1;
  if (!Entry.Deleted) Index(slot);
  return slot;
}

int32_t TDIRArray::AppendStored(const uint8_t* Bytes) {
  FItems.emplace_back().Decode(Bytes);
  int32_t slot = Count() - 1;
  if (!FItems.back().Deleted) Index(slot);
  return slot;
}

void TDIRArray::UpdateItem(int32_t Slot, const TKBXDirEntry& Entry) {
  if (!Valid(Slot))
    throw EKBXException("TDIRArray.UpdateItem - invalid itemNo = " + std::to_string(Slot));
  if (!FItems[size_t(Slot)].Deleted) Unindex(Slot);
  FItems[size_t(Slot)] = Entry;
  if (!Entry.Deleted) Index(Slot);
}

const TKBXDirEntry& TDIRArray::ReadItem(int32_t Slot) const {
  if (!Valid(Slot))
    throw EKBXException("TDIRArray.ReadItem - invalid itemNo = " + std::to_string(Slot));
  return FItems[size_t(Slot)];
}

bool TDIRArray::NameExists(const std::string& Name) const {
  if (!FByNameBuilt) {
    std::vector<int32_t> live;
    live.reserve(size_t(FLiveCount));
    for (int32_t s = 0; s < Count(); ++s)
      if (!FItems[size_t(s)].Deleted) live.push_back(s);
    Place(live, FByName);
    FByNameBuilt = true;
  }
  return FByName.find(Name) != FByName.end();
}

int32_t TDIRArray::Find(int32_t Parent, const std::string& Name) const {
  const NameSet& set = FolderOf(Parent).Placed;
  auto it = set.lower_bound(Name);
  // lower_bound stops at the first name not less than Name, which may be a later, different one,
  // so equality is checked here. Among equal names the lowest slot is returned.
  return it == set.end() || KBXCompareNames(Cs(FItems[size_t(*it)].Name), Cs(Name)) != 0 ? -1 : *it;
}

std::vector<int32_t> TDIRArray::Children(int32_t Parent) const {
  const NameSet& set = FolderOf(Parent).Placed;
  return std::vector<int32_t>(set.begin(), set.end());
}

}  // namespace kv::archive
