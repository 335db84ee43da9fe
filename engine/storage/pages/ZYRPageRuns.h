// TZYRPageRuns: page numbers in the order they were added, kept as runs of
// consecutive numbers. A session filling a table takes its new pages mostly
// one after another from the end of the file, so a million-row transaction
// keeps its list of new pages in a few runs instead of four bytes a page.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kv::engine {

class TZYRPageRuns {
 public:
  struct TRun {
    int32_t First = 0;  // the run's first page number
    int32_t Count = 0;  // pages First, First + 1, ... (at least 1)
  };

  void PushBack(int32_t PageNo) {
    ++FSize;
    if (!FRuns.empty()) {
      TRun& last = FRuns.back();
      if (int64_t(last.First) + last.Count == PageNo) {
        ++last.Count;
        return;
      }
    }
    try {
      FRuns.push_back({PageNo, 1});
    } catch (...) {
      --FSize;
      throw;
    }
  }
  // Keeps the first Count numbers.
  void Truncate(size_t Count) {
    while (FSize > Count) {
      TRun& last = FRuns.back();
      const size_t drop = std::min<size_t>(FSize - Count, size_t(last.Count));
      last.Count -= int32_t(drop);
      FSize -= drop;
      if (last.Count == 0) FRuns.pop_back();
    }
  }
  void Clear() noexcept {
    FRuns.clear();
    FSize = 0;
  }
  size_t Size() const { return FSize; }
  bool Empty() const { return FSize == 0; }
  const std::vector<TRun>& Runs() const { return FRuns; }

  // Calls Fn with every number from the Start-th on, in order.
  template <class F>
  void ForEach(F&& Fn, size_t Start = 0) const {
    size_t at = 0;
    for (const TRun& r : FRuns) {
      const size_t skip = Start > at ? std::min<size_t>(Start - at, size_t(r.Count)) : 0;
      for (int32_t i = int32_t(skip); i < r.Count; ++i) Fn(r.First + i);
      at += size_t(r.Count);
    }
  }
  // The numbers from the Start-th on, in order.
  std::vector<int32_t> ToVector(size_t Start = 0) const {
    std::vector<int32_t> numbers;
    numbers.reserve(FSize > Start ? FSize - Start : 0);
    ForEach([&](int32_t No) { numbers.push_back(No); }, Start);
    return numbers;
  }

 private:
  std::vector<TRun> FRuns;
  size_t FSize = 0;  // numbers in all runs
};

}  // namespace kv::engine
