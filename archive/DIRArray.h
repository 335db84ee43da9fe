// TDIRArray: every directory slot in memory with two indexes of the live (not
// deleted) slots: each folder's children by name, and all names. Names
// compare without regard to case under the shared collation, so a lookup of
// a name in a folder and the listing of a folder are both logarithmic.
//
// The indexes are built when first asked for: a folder's children are put in
// order the first time that folder is searched or listed, and the index of
// all names the first time a name is not found in its folder. Opening an
// archive of many entries and reading one file thus sorts only the folders
// on its path. Lookups are const but may build an index; an array is used by
// one thread at a time.
//
// Invariant: a slot is in its folder's index (placed or pending) and, once
// that is built, in the index of all names exactly when it is not deleted; an
// entry's name and parent change only through UpdateItem, which takes it out
// of the indexes first.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "archive/KBXDirEntry.h"
#include "platform/os/LargeArrayAllocator.h"

namespace kv::archive {

class TDIRArray {
 public:
  TDIRArray();
  TDIRArray(const TDIRArray&) = delete;
  TDIRArray& operator=(const TDIRArray&) = delete;

  void Clear();
  void Reserve(int32_t Count) { FItems.reserve(size_t(Count)); }
  // Appends a slot (indexed unless deleted); returns its number.
  int32_t Append(const TKBXDirEntry& Entry);
  // Appends a slot decoded from its 512 stored bytes.
  int32_t AppendStored(const uint8_t* Bytes);
  void UpdateItem(int32_t Slot, const TKBXDirEntry& Entry);
  const TKBXDirEntry& ReadItem(int32_t Slot) const;
  int32_t Count() const { return int32_t(FItems.size()); }
  int32_t IndexedCount() const { return FLiveCount; }
  bool Valid(int32_t Slot) const { return Slot >= 0 && Slot < Count(); }

  // True when a live entry of this name exists anywhere.
  bool NameExists(const std::string& Name) const;
  // The live entry of Name in folder Parent, or -1.
  int32_t Find(int32_t Parent, const std::string& Name) const;
  // The live entries of folder Parent in name order.
  std::vector<int32_t> Children(int32_t Parent) const;

 private:
  struct NameLess {
    using is_transparent = void;
    const TDIRArray* A;
    bool operator()(int32_t x, int32_t y) const;
    bool operator()(int32_t x, const std::string& n) const;
    bool operator()(const std::string& n, int32_t y) const;
  };
  using NameSet = std::multiset<int32_t, NameLess>;
  struct Folder {
    explicit Folder(const TDIRArray* A) : Placed(NameLess{A}) {}
    std::vector<int32_t> Pending;  // children not yet placed in order
    NameSet Placed;                // children in name order
  };
  void Index(int32_t Slot);
  void Unindex(int32_t Slot);
  Folder& FolderOf(int32_t Parent) const;  // made on first use, its pending children placed
  // Puts Slots in name order and adds them to Set (a sorted run goes in at the end in constant time).
  void Place(std::vector<int32_t>& Slots, NameSet& Set) const;

  // Every slot, deleted ones included (tens of megabytes for a large archive).
  std::vector<TKBXDirEntry, kv::os::LargeArrayAllocator<TKBXDirEntry>> FItems;
  int32_t FLiveCount = 0;                                // slots not deleted
  mutable std::unordered_map<int32_t, Folder> FFolders;  // children by folder slot (-1 the root)
  mutable NameSet FByName;                               // live slots by name, once built
  mutable bool FByNameBuilt = false;
};

}  // namespace kv::archive
