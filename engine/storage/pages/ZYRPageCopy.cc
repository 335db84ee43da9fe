/*
 * Pairs a page's bytes with the session, counter and commit count they were read under, so any
 * later difference disqualifies the copy.
 */
#include "engine/storage/pages/ZYRPageCopy.h"

#include <cstring>

namespace kv::engine {

bool TZYRCommittedReadKey::Take(TZYRPageManager& Store, TZYRPageVisibility* Visibility, int32_t Session,
                                TZYRCommittedReadKey& Key) {
  // On false, Key may be partly filled.
  if (!Visibility || Store.IsExclusive() || !Visibility->TrustedStateCounter(Key.Counter)) return false;
  Key.Session = Session;
  return Store.HoldsNoChanges(Session, Key.Commits);
}

void TZYRPageCopy::Take(const TZYRPage& Page, const TZYRCommittedReadKey& Key) {
  FData.resize(size_t(Page.GetDataSize()));
  std::memcpy(FData.data(), Page.GetData(), FData.size());
  // Set after the resize: if that throws, the old number, key and bytes still match.
  FPageNo = Page.GetPageNo();
  FKey = Key;
}

}  // namespace kv::engine
