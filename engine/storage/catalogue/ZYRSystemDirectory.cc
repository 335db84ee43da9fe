/*
 * Keeps a list of file kinds with their first pages and stores it as packed 5-byte entries in a
 * cached internal file. On creation the order is CreateFile, AddFile for each file, then Save,
 * since AddFile changes only the list in memory. Later, Load replaces that list from disk and
 * GetFilePageNo searches it.
 */
#include "engine/storage/catalogue/ZYRSystemDirectory.h"

#include "engine/base/runtime/ZYRException.h"
#include "engine/storage/catalogue/ZYRInternalFileFormat.h"

namespace kv::engine {

TZYRSystemDirectory::TZYRSystemDirectory(TZYRDiskPageManager* DiskPageManager)
    : FDiskPageManager(DiskPageManager), FFile(DiskPageManager, PageTypeIDFileSystemDirectory) {}

void TZYRSystemDirectory::CreateFile() {
  FFile.CreateFile(SystemSessionID, ifformat::kOwnerSystemDirectory);
  // Load opens this fixed page without looking it up, so creation must happen when the next page
  // handed out is 3.
  if (FFile.GetFirstPageNo() != ifformat::kSystemDirectoryPageNo)
    throw EZYRException::CreateFmt(30392, "Error Creating SystemDirectory. SystemDirectoryPageNo=%d. Real PageNo=%d.",
                                   FFile.GetFirstPageNo(), ifformat::kSystemDirectoryPageNo);
}

void TZYRSystemDirectory::AddFile(uint8_t FileKind, int32_t FirstPageNo) {
  FEntries.push_back({FileKind, FirstPageNo});
}

void TZYRSystemDirectory::Save() {
  FFile.SetBufferSize(int32_t(FEntries.size()) * kEntrySize);
  uint8_t* at = FFile.GetBuffer();
  for (const auto& e : FEntries) {
    at[0] = e.FileKind;
    StoreLE32(at + 1, e.FirstPageNo);
    at += kEntrySize;
  }
  FFile.WriteFile(SystemSessionID);
}

void TZYRSystemDirectory::Load() {
  FEntries.clear();
  FFile.OpenFile(ifformat::kSystemDirectoryPageNo, true);
  FFile.ReadFile(SystemSessionID);
  const int32_t count = FFile.GetSize() / kEntrySize;
  // Both the table list and the active sessions file must be present, so fewer than two entries
  // means an unusable directory.
  if (count < 2)
    throw EZYRException::CreateFmt(10633, "Error loading system directory, files count - %d, PageNo = %d", count,
                                   ifformat::kSystemDirectoryPageNo);
  const uint8_t* at = FFile.GetBuffer();
  for (int32_t i = 0; i < count; ++i, at += kEntrySize) FEntries.push_back({at[0], LoadLE32s(at + 1)});
}

int32_t TZYRSystemDirectory::GetFilePageNo(uint8_t FileKind) const {
  for (const auto& e : FEntries)
    if (e.FileKind == FileKind) return e.FirstPageNo;
  // No entry of that kind; with duplicates, the one added first wins.
  return -1;
}

}  // namespace kv::engine
