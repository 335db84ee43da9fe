// TNamedDefList: an ordered list of owned definitions that each have a
// public Name, looked up without regard to case. The framework's field and
// index definitions and the access layer's column and foreign-key lists are
// all such lists.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/base/runtime/ZYRPlatformErrors.h"
#include "engine/storage/definitions/ZYRMetaObjectDef.h"

namespace kv::engine::sql {

template <class T>
class TNamedDefList {
 public:
  int32_t GetCount() const { return static_cast<int32_t>(FItems.size()); }
  // A position outside the list raises the platform range error.
  T& GetItem(int32_t Index) const {
    T* item = ItemOrNil(Index);
    if (item == nullptr) throw ERangeError();
    return *item;
  }
  T* ItemOrNil(int32_t Index) const {
    return Index >= 0 && Index < GetCount() ? FItems[static_cast<size_t>(Index)].get() : nullptr;
  }
  // Appends a new default definition.
  T& Append() { return *FItems.emplace_back(std::make_unique<T>()); }
  void Delete(int32_t Index) {
    GetItem(Index);
    FItems.erase(FItems.begin() + Index);
  }
  void Clear() { FItems.clear(); }
  // Position of the first definition named Name without regard to case; -1 when none.
  int32_t IndexOf(std::string_view Name) const {
    for (size_t i = 0; i < FItems.size(); ++i)
      if (SameObjectName(FItems[i]->Name, Name)) return static_cast<int32_t>(i);
    return -1;
  }
  T* Find(std::string_view Name) const { return ItemOrNil(IndexOf(Name)); }
  // Clears, then appends a copy of each definition of Source in order.
  void Assign(const TNamedDefList& Source) {
    if (&Source == this) return;
    Clear();
    for (const auto& item : Source.FItems) Append().Assign(*item);
  }

 private:
  std::vector<std::unique_ptr<T>> FItems;  // owned; addresses stay while listed
};

}  // namespace kv::engine::sql
