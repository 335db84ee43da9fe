// TZYRTemporaryPageManager: a page store for temporary tables and indexes.
// Page numbers below the memory page limit (a tenth of the memory available
// when the store is made) live in an inner memory store; the rest spill into
// a temporary file that has no name in any folder and vanishes with the store.
// Spilled pages reach the file only enciphered with the store's own spill
// cipher (a random key in memory only), so nothing of a database lands on
// disk in the clear; the stream form holds them in clear. Spilled page numbers are
// never handed out again and the file never shrinks. Loading from a stream
// changes nothing until the whole stream has passed its checks.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/base/crypto/ZYRSpillCipher.h"
#include "engine/base/runtime/ZYRBitsArray.h"
#include "engine/storage/pages/ZYRMemoryPageManager.h"
#include "engine/storage/pages/ZYRPageManager.h"
#include "platform/os/FileHandle.h"

namespace kv::engine {

class TZYRTemporaryPageManager : public TZYRPageManager {
 public:
  // MemoryPageLimit -1: a tenth of the available memory, in pages.
  explicit TZYRTemporaryPageManager(int32_t MemoryPageLimit = -1);
  ~TZYRTemporaryPageManager() override;

  void AllocatePage(TZYRPage& Page) override;
  void FreePage(int32_t PageNo) override;
  void ReadPage(TZYRPage& Page) override;
  void WritePage(TZYRPage& Page) override;
  void SaveToStream(os::TStream& Stream) override;
  void LoadFromStream(os::TStream& Stream) override;
  const char* ClassName() const override { return "TZYRTemporaryPageManager"; }

  // Raises 20036 while pages are still allocated.
  void CheckReleased() const;

  int32_t GetMemoryPageLimit() const { return FMemoryPageLimit; }
  int32_t GetPageSlots() const { return FPageSlots; }
  // Bytes in the temporary file; 0 when there is none.
  int64_t GetTemporaryFileSize() const;
  const os::FileHandle& GetTemporaryFile() const { return FFile; }

 private:
  bool HasBit(int32_t PageNo) const;
  bool IsWritten(int32_t PageNo) const;
  void OpenFileIfMissing();
  static void OpenTemporaryFile(os::FileHandle& File);
  int64_t FileOffset(int32_t PageNo) const { return int64_t(PageNo) * GetPageSize(); }

  TZYRBitsArray FUsedPages;         // bit n set: page n is allocated
  TZYRBitsArray FWrittenPages;      // bit n set: spilled page n was written; others read as zeros
  int32_t FPageSlots = 0;           // highest page number in use so far + 1
  os::FileHandle FFile;             // unlinked temporary file, opened on first spill
  int32_t FMemoryPageLimit;         // page numbers below it live in FMemory
  std::unique_ptr<TZYRMemoryPageManager> FMemory;  // the inner memory store, never nil
  TZYRSpillCipher FCipher;          // enciphers every spilled page at its file offset
};

}  // namespace kv::engine
