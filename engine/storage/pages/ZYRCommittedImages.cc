#include "engine/storage/pages/ZYRCommittedImages.h"

namespace kv::engine {

void TZYRCommittedImages::Record(int32_t PageNo, const uint8_t* Bytes, size_t Size) {
  auto it = FImages.find(PageNo);
  if (it == FImages.end()) {
    // A large commit's pages are not kept: its next commits read them.
    if (FImages.size() >= kMaxPages) return;
    it = FImages.emplace(PageNo, std::vector<uint8_t>()).first;
  }
  it->second.assign(Bytes, Bytes + Size);
}

}  // namespace kv::engine
