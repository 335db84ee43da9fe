// TZYRMemoryPageManager: a page store that keeps every page in memory, for
// tables that live in memory. Pages have no page header; each page number
// owns one page-size block for the store's life, lent to the page objects so
// that reading and writing an unexpanded page copies nothing. Freeing clears
// only the page's bit: the block and its bytes stay for the next allocation.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/base/runtime/ZYRBitsArray.h"
#include "engine/base/runtime/ZYRConstants.h"
#include "engine/base/runtime/ZYRMemoryManager.h"
#include "engine/storage/pages/ZYRPageManager.h"

namespace kv::engine {

class TZYRMemoryPageManager : public TZYRPageManager {
 public:
  static constexpr int32_t kGrowthStep = 50;

  TZYRMemoryPageManager();
  ~TZYRMemoryPageManager() override;

  void AllocatePage(TZYRPage& Page) override;
  void FreePage(int32_t PageNo) override;
  void ReadPage(TZYRPage& Page) override;
  void WritePage(TZYRPage& Page) override;
  void SaveToStream(os::TStream& Stream) override;
  void LoadFromStream(os::TStream& Stream) override;
  const char* ClassName() const override { return "TZYRMemoryPageManager"; }

  // Raises 20023 while pages are still allocated; owners call it before
  // freeing the store.
  void CheckReleased() const;

  int32_t GetCapacity() const { return FCapacity; }
  int32_t GetHighestPage() const { return FHighestPage; }
  bool IsPageAllocated(int32_t PageNo) const;

 private:
  bool HasBit(int32_t PageNo) const;

  TZYRBitsArray FUsedPages;             // bit n set: page n is allocated
  int32_t FCapacity = 0;                // bits FUsedPages provides
  int32_t FGrowthStep = kGrowthStep;
  int32_t FHighestPage = 0;             // largest page number ever allocated
  std::vector<TZYRMemoryBlock> FPages;  // one page-size block per page number
};

}  // namespace kv::engine
