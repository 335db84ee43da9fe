// TZYRTemporaryPageManager: a page store for temporary tables and indexes.
// Page numbers below the memory page limit (a tenth of the memory available
// when the store is made) live in an inner memory store; the rest spill into
// a temporary file that has no name in any folder and vanishes with the store.
// With a cipher, spilled pages reach the file only enciphered, so nothing of
// an encrypted database lands on disk in the clear. Spilled page numbers are
// never handed out again and the file never shrinks. Loading from a stream
// changes nothing until the whole stream has passed its checks.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/base/runtime/ZYRBitsArray.h"
#include "engine/storage/ZYRMemoryPageManager.h"
#include "engine/storage/ZYRPageCipher.h"
#include "engine/storage/ZYRPageManager.h"
#include "platform/os/FileHandle.h"

namespace kv::engine {

class TZYRTemporaryPageManager : public TZYRPageManager {
 public:
  // MemoryPageLimit -1: a tenth of the available memory, in pages.
  explicit TZYRTemporaryPageManager(int32_t MemoryPageLimit = -1);
  ~TZYRTemporaryPageManager() override;

  // Enciphers the pages that spill to the file; set before the first spill.
  void SetCipher(std::unique_ptr<TZYRPageCipher> Cipher) { FCipher = std::move(Cipher); }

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
  void OpenFileIfMissing();
  static void OpenTemporaryFile(os::FileHandle& File);
  int64_t FileOffset(int32_t PageNo) const { return int64_t(PageNo) * GetPageSize(); }

  TZYRBitsArray FUsedPages;         // bit n set: page n is allocated
  int32_t FPageSlots = 0;           // highest page number in use so far + 1
  os::FileHandle FFile;             // unlinked temporary file, opened on first spill
  int32_t FMemoryPageLimit;         // page numbers below it live in FMemory
  std::unique_ptr<TZYRMemoryPageManager> FMemory;  // the inner memory store, never nil
  std::unique_ptr<TZYRPageCipher> FCipher;  // nil: spilled pages in clear
};

}  // namespace kv::engine
