/*
 * Stores temporary pages in two places chosen by page number: below FMemoryPageLimit in the inner
 * memory store, from the limit on in an enciphered temporary file. FUsedPages tells which numbers
 * are allocated, FWrittenPages which file pages have content, and FPageSlots is one past the
 * highest number handed out. Allocating, freeing, reading, writing, saving and loading hold the
 * store's lock throughout. A page must be allocated before it is read or written, and a saved
 * stream carries its own limit, so each page keeps its place after loading.
 */
#include "engine/storage/pages/ZYRTemporaryPageManager.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "engine/base/runtime/ZYRException.h"
#include "engine/base/streams/ZYRStreamRoutines.h"
#include "engine/storage/pages/ZYRTemporaryPageFileError.h"

namespace kv::engine {

namespace {

// Allows a tenth of the free memory: 1,000,000,000 bytes free and pages of 4096 bytes give 24414
// pages. A result of 0 is valid and sends every page to the file.
int32_t DefaultMemoryPageLimit(int32_t PageSize) {
  int64_t pages = EngineMemoryManager().GetFreeMemorySize() / 10 / PageSize;
  return int32_t(std::clamp<int64_t>(pages, 0, INT32_MAX));
}

// Every page the map claims must be held where its number says: below the
// memory limit by the inner memory store, which holds no other page (and
// whose next new page follows the slots), from the limit on by the file bytes
// of the stream; and the count must be the pages claimed.
bool HoldsClaimedPages(TZYRMemoryPageManager& Memory, const TZYRBitsArray& Used, int32_t Slots, int32_t Limit,
                       int32_t PageSize, int32_t PageCount, int64_t FileSize) {
  if (PageCount != Used.SetBitsCount()) return false;
  const int32_t inMemory = std::min(Slots, Limit);
  // With 10 slots and a limit of 4, the memory store may hold numbers 0 to 3 only, and pages 4 to
  // 9 must lie within the file bytes. The floor of 1 lets a highest page of 0 pass when no slot is
  // in memory.
  if (Memory.GetHighestPage() >= std::max(inMemory, 1)) return false;
  int32_t memoryPages = 0;
  for (int32_t n = 0; n < Slots; ++n) {
    if (!Used.GetBit(n)) continue;
    if (n < inMemory) {
      if (!Memory.IsPageAllocated(n)) return false;
      ++memoryPages;
    } else if ((int64_t(n) + 1) * PageSize > FileSize) {
      return false;
    }
  }
  // All claimed memory pages were found above, so equal counts mean that the memory store holds no
  // unclaimed page besides.
  return Memory.GetPageCount() == memoryPages;
}

}  // namespace

TZYRTemporaryPageManager::TZYRTemporaryPageManager(int32_t MemoryPageLimit)
    : FMemoryPageLimit(MemoryPageLimit >= 0 ? MemoryPageLimit
                                            : DefaultMemoryPageLimit(ZYRMemoryPageSize)),
      FMemory(std::make_unique<TZYRMemoryPageManager>()) {
  SetGeometry(ZYRMemoryPageSize, 0);
}

TZYRTemporaryPageManager::~TZYRTemporaryPageManager() = default;  // the file has no name to delete

void TZYRTemporaryPageManager::CheckReleased() const {
  if (FPageCount > 0) throw EZYRException(20036, "Index pages are not released");
}

bool TZYRTemporaryPageManager::HasBit(int32_t PageNo) const {
  return PageNo >= 0 && PageNo < FUsedPages.BitsCount() && FUsedPages.GetBit(PageNo);
}

// FWrittenPages grows on writes, not on allocation, so it can be shorter than FUsedPages; a number
// past its end counts as not written.
bool TZYRTemporaryPageManager::IsWritten(int32_t PageNo) const {
  return PageNo >= 0 && PageNo < FWrittenPages.BitsCount() && FWrittenPages.GetBit(PageNo);
}

int64_t TZYRTemporaryPageManager::GetTemporaryFileSize() const {
  int64_t size = 0;
  if (FFile.IsOpen()) FFile.GetSize(&size);
  return size;
}

void TZYRTemporaryPageManager::OpenTemporaryFile(os::FileHandle& File) {
  std::string folder = EngineTempPath();
  if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (int rc = File.OpenTemporary(folder); rc != 0) RaiseTemporaryPageFile(10397, "cannot create", rc);
}

void TZYRTemporaryPageManager::OpenFileIfMissing() {
  if (!FFile.IsOpen()) OpenTemporaryFile(FFile);
}

// While slots are below the limit, the memory store picks the number, which may be a freed one.
// After that, each new page takes the next number at the end of the file, so a freed file page's
// number does not come back.
void TZYRTemporaryPageManager::AllocatePage(TZYRPage& Page) {
  std::lock_guard guard(GetLock());
  if (FPageSlots < FMemoryPageLimit) {
    FMemory->AllocatePage(Page);  // freed memory pages come back first
    int32_t n = Page.GetPageNo();
    // A number below FPageSlots is a reused one and already has its bit in the map; only a new
    // highest number makes the map grow.
    if (n >= FPageSlots) {
      FPageSlots = n + 1;
      FUsedPages.SetSize(FPageSlots);
    }
    FUsedPages.SetBit(n, true);
    ++FPageCount;
    return;
  }
  if (FPageSlots == INT32_MAX) throw EZYRException(20037, "Not released page is allocated");
  int32_t n = FPageSlots++;
  FUsedPages.SetSize(FPageSlots);
  ++FPageCount;
  FUsedPages.SetBit(n, true);
  OpenFileIfMissing();
  // FPageSlots already counts the new page, so the file ends just behind it. With a limit of 4,
  // the first file page is number 4 and the file becomes five pages long, the first four being
  // unused room.
  if (int rc = FFile.SetEndOfFile(FileOffset(FPageSlots)); rc != 0) RaiseTemporaryPageFile(10397, "cannot grow", rc);
  Page.SetPageNo(n);
  if (!Page.GetBuffer() || !Page.OwnsBuffer()) Page.AllocBuffer();
  // Not written yet: its room in the file is a hole, and it reads as zeros
  // (deciphering the hole would give keystream).
}

void TZYRTemporaryPageManager::FreePage(int32_t PageNo) {
  std::lock_guard guard(GetLock());
  if (!HasBit(PageNo)) return;  // not allocated: freeing again changes nothing
  --FPageCount;
  FUsedPages.SetBit(PageNo, false);
  // A file page loses just its used bit. Its written bit may stay set, since AllocatePage does not
  // hand that number out again.
  if (PageNo < FMemoryPageLimit) FMemory->FreePage(PageNo);
}

void TZYRTemporaryPageManager::ReadPage(TZYRPage& Page) {
  std::lock_guard guard(GetLock());
  const int32_t n = Page.GetPageNo();
  if (!HasBit(n)) throw EZYRException(10396, "Not released page is allocated");
  if (n < FMemoryPageLimit) {
    FMemory->ReadPage(Page);
    return;
  }
  // A buffer the page does not own belongs to someone else and must not be overwritten, so the
  // page gets its own first.
  if (!Page.GetBuffer() || !Page.OwnsBuffer()) Page.AllocBuffer();
  const size_t size = size_t(GetPageSize());
  if (!IsWritten(n)) {
    std::memset(Page.GetBuffer(), 0, size);
    return;
  }
  size_t done = 0;
  int rc = FFile.IsOpen() ? FFile.ReadAt(Page.GetBuffer(), size, FileOffset(n), &done) : EBADF;
  if (rc != 0 || done != size) RaiseTemporaryPageFile(10396, "cannot read a page", rc != 0 ? rc : EIO);
  FCipher.Apply(FileOffset(n), Page.GetBuffer(), size);
}

void TZYRTemporaryPageManager::WritePage(TZYRPage& Page) {
  std::lock_guard guard(GetLock());
  const int32_t n = Page.GetPageNo();
  if (!HasBit(n)) throw EZYRException(10397, "Not released page is allocated");
  if (n < FMemoryPageLimit) {
    FMemory->WritePage(Page);
    return;
  }
  OpenFileIfMissing();
  const size_t size = size_t(GetPageSize());
  // Enciphering goes into a separate buffer because the caller's page must stay readable in clear
  // after the write.
  std::vector<uint8_t> enciphered(size);
  FCipher.Apply(FileOffset(n), Page.GetBuffer(), enciphered.data(), size);
  if (int rc = FFile.WriteAt(enciphered.data(), size, FileOffset(n)); rc != 0) RaiseTemporaryPageFile(10397, "cannot write a page", rc);
  if (n >= FWrittenPages.BitsCount()) FWrittenPages.SetSize(FPageSlots);
  // Set only after the write has succeeded: a page whose first write failed still reads as zeros
  // instead of as deciphered leftovers.
  FWrittenPages.SetBit(n, true);
}

// The order of the fields is the format, and LoadFromStream reads them in the same order. The
// written map is not saved: unwritten file pages go out as zeros, so loading can mark them written
// without changing what they read as.
void TZYRTemporaryPageManager::SaveToStream(os::TStream& Stream) {
  std::lock_guard guard(GetLock());
  FMemory->SaveToStream(Stream);
  FUsedPages.SaveToStream(Stream);
  const int64_t fileSize = GetTemporaryFileSize();
  WriteStreamI32(Stream, FPageSlots, 11196);
  WriteStreamI32(Stream, FMemoryPageLimit, 11197);
  WriteStreamU16(Stream, uint16_t(GetPageSize()), 11198);
  WriteStreamU16(Stream, uint16_t(GetPageHeaderSize()), 11199);
  WriteStreamI32(Stream, FPageCount, 11200);
  WriteStreamI64(Stream, fileSize, 11201);
  // The stream holds the pages in clear, whatever the file holds.
  std::vector<uint8_t> page(static_cast<size_t>(GetPageSize()));
  for (int64_t at = 0; at < fileSize; at += GetPageSize()) {
    // The last piece may be short: a file of 10000 bytes with pages of 4096 gives pieces of 4096,
    // 4096 and 1808.
    size_t want = size_t(std::min<int64_t>(GetPageSize(), fileSize - at)), done = 0;
    if (int rc = FFile.ReadAt(page.data(), want, at, &done); rc != 0 || done != want)
      RaiseTemporaryPageFile(11201, "cannot read", rc != 0 ? rc : EIO);
    const int32_t no = int32_t(at / GetPageSize());
    if (no >= FMemoryPageLimit) {
      if (IsWritten(no))
        FCipher.Apply(at, page.data(), want);
      else
        std::memset(page.data(), 0, want);
    }
    WriteStreamBuffer(page.data(), int64_t(want), Stream, 11201);
  }
}

void TZYRTemporaryPageManager::LoadFromStream(os::TStream& Stream) {
  std::lock_guard guard(GetLock());
  // Everything is read into new objects; the store takes them only once the
  // whole stream has passed, so a refused stream leaves it as it was.
  auto memory = std::make_unique<TZYRMemoryPageManager>();
  memory->LoadFromStream(Stream);
  TZYRBitsArray used;
  used.LoadFromStream(Stream);
  const int32_t slots = ReadStreamI32(Stream, 11202);
  const int32_t limit = ReadStreamI32(Stream, 11203);
  const int32_t pageSize = ReadStreamU16(Stream, 11204);
  const int32_t headerSize = ReadStreamU16(Stream, 11205);
  const int32_t pageCount = ReadStreamI32(Stream, 11206);
  const int64_t fileSize = ReadStreamI64(Stream, 11207);
  // These checks come before the temporary file is made, so wrong sizes cost no disk room. The
  // bound on fileSize also keeps each page number in the loop below slots, and so inside the
  // written map.
  if (slots < 0 || limit < 0 || pageSize <= 0 || headerSize >= pageSize || pageCount < 0 ||
      pageCount > slots || used.BitsCount() != slots || fileSize < 0 ||
      fileSize > int64_t(slots) * pageSize || pageSize != memory->GetPageSize() ||
      !HoldsClaimedPages(*memory, used, slots, limit, pageSize, pageCount, fileSize))
    throw EZYRException(11207, "Error - invalid temporary page store in stream");
  CheckStreamBytesLeft(Stream, fileSize, 11207);
  os::FileHandle file;
  TZYRBitsArray written;
  written.SetSize(slots);
  if (fileSize > 0) {
    OpenTemporaryFile(file);
    if (int rc = file.SetEndOfFile(fileSize); rc != 0) RaiseTemporaryPageFile(11207, "cannot grow", rc);
    std::vector<uint8_t> page(static_cast<size_t>(pageSize));
    for (int64_t at = 0; at < fileSize; at += pageSize) {
      size_t want = size_t(std::min<int64_t>(pageSize, fileSize - at));
      // Read even for pages that are then skipped, because the stream must move past their bytes
      // to reach the next page.
      ReadStreamBuffer(page.data(), int64_t(want), Stream, 11207);
      // Room of the pages that live in memory is never read: nothing of the
      // stream lands there, so only enciphered bytes reach the file.
      const int32_t no = int32_t(at / pageSize);
      if (no < limit) continue;
      // Uses this object's own cipher, the one ReadPage will decipher with; the offset must
      // therefore equal FileOffset of the page under the new page size.
      FCipher.Apply(at, page.data(), want);
      if (int rc = file.WriteAt(page.data(), want, at); rc != 0) RaiseTemporaryPageFile(11207, "cannot write", rc);
      written.SetBit(no, true);
    }
  }
  // The new limit has to come in together with the pages: keeping the old one would make ReadPage
  // look for some of them in the wrong place.
  FMemory = std::move(memory);
  FUsedPages = std::move(used);
  FWrittenPages = std::move(written);
  FFile = std::move(file);
  FPageSlots = slots;
  FMemoryPageLimit = limit;
  SetGeometry(pageSize, headerSize);
  FPageCount = pageCount;
}

}  // namespace kv::engine
