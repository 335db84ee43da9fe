// TZYRStatementPageTable: page numbers with a value each, for the pages one
// statement of the page store touches. A row change touches a handful, so
// the entries are a vector searched end to end, kept with its room from one
// statement to the next (a statement per row allocates nothing); past
// kLinear entries a hash index over the vector is built, so a statement of
// many pages stays linear. Entries keep the order they came in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kv::engine {

template <class T>
class TZYRStatementPageTable {
 public:
  using TEntry = std::pair<int32_t, T>;

  T* Find(int32_t PageNo) {
    if (FIndex.empty()) {
      for (TEntry& e : FEntries)
        if (e.first == PageNo) return &e.second;
      return nullptr;
    }
    auto it = FIndex.find(PageNo);
    return it == FIndex.end() ? nullptr : &FEntries[it->second].second;
  }
  bool Contains(int32_t PageNo) const { return const_cast<TZYRStatementPageTable*>(this)->Find(PageNo) != nullptr; }

  // The value of PageNo, a new default one when it had none (then the flag
  // is set); it stays valid until the next Add.
  std::pair<T*, bool> Add(int32_t PageNo) {
    if (T* v = Find(PageNo)) return {v, false};
    FEntries.emplace_back(PageNo, T{});
    try {
      if (!FIndex.empty())
        FIndex.emplace(PageNo, FEntries.size() - 1);
      else if (FEntries.size() > kLinear)
        for (size_t i = 0; i < FEntries.size(); ++i) FIndex.emplace(FEntries[i].first, i);
    } catch (...) {
      FEntries.pop_back();
      if (FIndex.size() != FEntries.size()) FIndex.clear();  // a partial index would hide entries
      throw;
    }
    return {&FEntries.back().second, true};
  }
  // Takes back the entry Add made last.
  void RemoveLast() {
    if (!FIndex.empty()) FIndex.erase(FEntries.back().first);
    FEntries.pop_back();
  }
  void Clear() {
    if (FEntries.capacity() > kKeptRoom)
      std::vector<TEntry>().swap(FEntries);  // a large statement's room is not kept
    else
      FEntries.clear();
    if (!FIndex.empty()) FIndex.clear();
  }

  bool Empty() const { return FEntries.empty(); }
  auto begin() { return FEntries.begin(); }
  auto end() { return FEntries.end(); }

 private:
  static constexpr size_t kLinear = 16;      // entries searched without the index
  static constexpr size_t kKeptRoom = 1024;  // entries' room kept for the next statement

  std::vector<TEntry> FEntries;                   // in the order they came
  std::unordered_map<int32_t, size_t> FIndex;     // page number to entry, past kLinear entries
};

}  // namespace kv::engine
