// TZYRCommittedImages: the bytes a shared file's store last wrote to pages in
// its commits, kept so that the next commit journals a page it rewrites
// without reading the page's old bytes back from the file. They are the
// file's bytes only while no one else committed since: a commit that finds
// the state counter where the last recorded commit left it may use them; any
// other counter, a commit that failed, and every other write to a page drop
// them. A handful of pages is kept (an autocommit's); a larger commit keeps
// none, as copies taken while all its pages are in memory add to its peak.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace kv::engine {

class TZYRCommittedImages {
 public:
  // At a commit's start, with the counter read under the state byte.
  void KeepIfAt(int32_t Counter) {
    if (FCounter != Counter) Clear();
  }
  // The page's bytes as the file holds them, or nil when not known.
  const uint8_t* Find(int32_t PageNo) const {
    auto it = FImages.find(PageNo);
    return it == FImages.end() ? nullptr : it->second.data();
  }
  // Whether a commit writing that many pages at once records them.
  static bool Records(size_t Pages) { return Pages <= kMaxPages; }
  // Bytes just written to a page by the running commit.
  void Record(int32_t PageNo, const uint8_t* Bytes, size_t Size);
  // The page changed otherwise (freed, written early, written in part).
  void Forget(int32_t PageNo) { FImages.erase(PageNo); }
  // The running commit is complete at Counter: what it recorded holds.
  void Confirm(int32_t Counter) { FCounter = Counter; }
  void Clear() noexcept {
    FImages.clear();
    FCounter.reset();
  }

 private:
  static constexpr size_t kMaxPages = 64;
  std::unordered_map<int32_t, std::vector<uint8_t>> FImages;
  std::optional<int32_t> FCounter;  // the state the images are of; none: nothing known
};

}  // namespace kv::engine
