// TZYRPageCopy: a private copy of one page's data that a run of reads uses
// instead of taking the page from the store for every row: a scan reads
// many rows and items off one page in a row. The copy is used only while
// nothing can have changed the page: the same session, holding nothing
// uncommitted, under the state counter its table vouches for, with no
// commit of the store since the copy was taken (TZYRCommittedReadKey). A
// change of the session's own is pending (no copy is used) until it is
// committed (the commit count moves) or rolled back (the committed bytes are
// back); another process's commit moves the counter the table vouches for at
// its next read call, and none reaches the table while it holds its lock.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/storage/pages/ZYRPage.h"
#include "engine/storage/pages/ZYRPageManager.h"
#include "engine/storage/pages/ZYRPageVisibility.h"

namespace kv::engine {

struct TZYRCommittedReadKey {
  int32_t Session = 0;
  int32_t Counter = 0;
  uint64_t Commits = 0;
  friend bool operator==(const TZYRCommittedReadKey&, const TZYRCommittedReadKey&) = default;

  // The key of a read by Session now; false when its reads may not use
  // copies (no vouched counter, or changes of its own pending).
  static bool Take(TZYRPageManager& Store, TZYRPageVisibility* Visibility, int32_t Session,
                   TZYRCommittedReadKey& Key);
};

class TZYRPageCopy {
 public:
  // Whether the copy holds page PageNo taken under Key.
  bool Holds(int32_t PageNo, const TZYRCommittedReadKey& Key) const { return FPageNo == PageNo && FKey == Key; }
  // Copies the data of Page, as read under Key.
  void Take(const TZYRPage& Page, const TZYRCommittedReadKey& Key);
  void Drop() { FPageNo = -1; }
  int32_t GetPageNo() const { return FPageNo; }
  const uint8_t* GetData() const { return FData.data(); }
  int32_t GetDataSize() const { return int32_t(FData.size()); }

 private:
  int32_t FPageNo = -1;
  TZYRCommittedReadKey FKey;
  std::vector<uint8_t> FData;
};

}  // namespace kv::engine
