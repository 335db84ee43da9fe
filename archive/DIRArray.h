// TDIRArray: every directory slot in memory with two sorted indexes of the
// live (not deleted) slots: by name, and by parent then name. Names compare
// without regard to case under the shared collation, so a lookup of a name
// in a folder and the listing of a folder are both logarithmic.
//
// Invariant: a slot is in both indexes exactly when it is not deleted; an
// entry's name and parent change only through UpdateItem, which takes it out
// of the indexes first.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "archive/KBXDirEntry.h"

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
  void UpdateItem(int32_t Slot, const TKBXDirEntry& Entry);
  const TKBXDirEntry& ReadItem(int32_t Slot) const;
  int32_t Count() const { return int32_t(FItems.size()); }
  int32_t IndexedCount() const { return int32_t(FByName.size()); }
  bool Valid(int32_t Slot) const { return Slot >= 0 && Slot < Count(); }

  // True when a live entry of this name exists anywhere.
  bool NameExists(const std::string& Name) const;
  // The live entry of Name in folder Parent, or -1.
  int32_t Find(int32_t Parent, const std::string& Name) const;
  // The live entries of folder Parent in name order.
  std::vector<int32_t> Children(int32_t Parent) const;

 private:
  struct Probe {
    int32_t Parent;
    const std::string& Name;
  };
  struct NameLess {
    using is_transparent = void;
    const TDIRArray* A;
    bool operator()(int32_t x, int32_t y) const;
    bool operator()(int32_t x, const std::string& n) const;
    bool operator()(const std::string& n, int32_t y) const;
  };
  struct ParentLess {
    using is_transparent = void;
    const TDIRArray* A;
    bool operator()(int32_t x, int32_t y) const;
    bool operator()(int32_t x, const Probe& p) const;
    bool operator()(const Probe& p, int32_t y) const;
  };
  void Index(int32_t Slot);
  void Unindex(int32_t Slot);

  std::vector<TKBXDirEntry> FItems;            // every slot, deleted ones included
  std::multiset<int32_t, NameLess> FByName;    // live slots by name
  std::multiset<int32_t, ParentLess> FByParent;  // live slots by parent, then name
};

}  // namespace kv::archive
