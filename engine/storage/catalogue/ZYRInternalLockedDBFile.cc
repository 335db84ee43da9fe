/*
 * Lays a byte array of fixed size over a chain of pages and lets processes read, write and lock
 * its bytes directly in the database file. CreateFile builds the chain or OpenFile checks an
 * existing one, and both leave behind the first page, page list and size that the other methods
 * work from. A content position is first checked by CheckRange or ByteCheck, then turned into a
 * page and an offset by ForEachPart or Locate. Data and byte locks share this mapping, so a lock
 * on a position covers the very byte that holds its content.
 */
#include "engine/storage/catalogue/ZYRInternalLockedDBFile.h"

#include <algorithm>
#include <cstring>

#include "engine/base/runtime/ZYRException.h"
#include "engine/storage/catalogue/ZYRInternalFileFormat.h"

namespace kv::engine {

using namespace dbformat;

TZYRInternalLockedDBFile::TZYRInternalLockedDBFile(TZYRDiskPageManager* DiskPageManager, uint16_t PageType)
    : FDiskPageManager(DiskPageManager), FPageType(PageType) {}

void TZYRInternalLockedDBFile::CheckOpened(const char* Operation) const {
  if (FFirstPageNo == -1)
    throw EZYRException::CreateFmt(10642, "Cannot perform this operation (%s) on closed internal file",
                                   Operation);
}

int64_t TZYRInternalLockedDBFile::CreateFile(int64_t Size, int32_t OwnerID) {
  const int32_t D = FDiskPageManager->GetPageDataSize();
  // The header keeps the size as a signed 32-bit number, and leaving room for 12 more bytes keeps
  // size plus header in that range too. Zero is refused because OpenFile rejects a stored size
  // below 1.
  if (Size < 1 || Size > INT32_MAX - ifformat::kHeaderSize)
    throw EZYRException::CreateFmt(10645, "Error - invalid file size = %d", Size);
  // The file header takes part of the first page. With D = 4000, a size of 3988 gives (3988 + 12 +
  // 3999) / 4000 = 1 page, while 3989 gives 2.
  const int64_t n = ifformat::PagesFor(Size, D);
  TZYRPageCipher* cipher = FDiskPageManager->IsEncrypted() ? FDiskPageManager->GetCipher() : nullptr;
  std::vector<uint8_t> data(size_t(D), 0);
  uint8_t header[kPageHeaderSize];
  std::vector<int32_t> pages;
  // The pages are taken outside any session: a failure gives back those
  // taken so far (nothing refers to them yet).
  std::vector<int32_t> taken;
  // Runs on every way out of CreateFile, and frees nothing once the list has been cleared. An
  // exception must not leave the destructor, as that would end the process, so a page that cannot
  // be freed is passed over.
  struct TGiveBack {
    TZYRDiskPageManager* Store;
    std::vector<int32_t>& Pages;
    ~TGiveBack() {
      for (int32_t no : Pages) {
        try {
          Store->FreePage(no);
        } catch (...) {
          // It stays taken.
        }
      }
    }
  } giveBack{FDiskPageManager, taken};
  int32_t current = FDiskPageManager->NewPageNo();
  taken.push_back(current);
  for (int64_t i = 0; i < n; ++i) {
    // The following page is taken before this one is written, because its number goes into this
    // page's header. The last page stores -1, which ends the walk in OpenFile.
    int32_t next = i < n - 1 ? FDiskPageManager->NewPageNo() : -1;
    if (next != -1) taken.push_back(next);
    if (cipher) cipher->FillRandom(data.data(), data.size());
    // The array starts uninitialised, so header fields not set below reach the disk as 0 and not
    // as leftover stack bytes.
    std::memset(header, 0, sizeof header);
    std::memcpy(header + kPageOffSignature, kPageSignature, 4);
    StoreLE16(header + kPageOffType, FPageType);
    StoreLE32(header + kPageOffNextPage, next);
    StoreLE32(header + kPageOffOwner, OwnerID);
    // Part positions count from the start of the page data, so the page header lies at a negative
    // position.
    FDiskPageManager->WritePagePart(header, current, -kPageHeaderSize, kPageHeaderSize);
    if (i == 0) {
      ifformat::StoreHeader(data.data(), int32_t(Size));
      FDiskPageManager->WritePagePart(data.data(), current, 0, D);
      // A piece of its own, so that it reads back alone.
      FDiskPageManager->WritePagePart(data.data(), current, 0, ifformat::kHeaderSize);
    } else {
      FDiskPageManager->WritePagePart(data.data(), current, 0, D);
    }
    pages.push_back(current);
    current = next;
  }
  taken.clear();  // the file has them now
  FFirstPageNo = pages.front();
  FPageList = std::move(pages);
  FSize = Size;
  return Size;
}

void TZYRInternalLockedDBFile::OpenFile(int32_t FirstPageNo) {
  // The object is closed before anything is checked and its fields are filled only after the whole
  // chain has passed. A failed open therefore leaves a file that CheckOpened rejects.
  FFirstPageNo = -1;
  FSize = 0;
  FPageList.clear();
  if (FirstPageNo <= ifformat::kSystemDirectoryPageNo)
    throw EZYRException::CreateFmt(10697, "Error - cannot open internal file, type = %d, pageNo = %d",
                                   int(FPageType), FirstPageNo);
  const int32_t D = FDiskPageManager->GetPageDataSize();
  const int32_t pageCount = FDiskPageManager->GetPageCount();
  auto damaged = [&](int32_t PageNo, const char* Why) {
    return EZYRException::CreateFmt(ifformat::kDamagedChainCode,
                                    "Damaged internal file, type = %d, first page = %d, pageNo = %d: %s",
                                    int(FPageType), FirstPageNo, PageNo, Why);
  };
  std::vector<int32_t> pages;
  int64_t size = 0, expected = 0;
  int32_t pageNo = FirstPageNo;
  while (pageNo != -1) {
    if (pageNo <= ifformat::kSystemDirectoryPageNo || pageNo >= pageCount)
      throw damaged(pageNo, "page outside the database");
    // The expected count is unknown until the first page's file header is read, hence the test for
    // an empty list. After that it limits the walk, so a damaged chain cannot keep it running.
    if (!pages.empty() && int64_t(pages.size()) >= expected) throw damaged(pageNo, "chain longer than its content");
    // Another process holding the file mutex may be changing the chain.
    if (!RetryWithDelay(FDiskPageManager->GetLockParams(),
                        [&] { return !FDiskPageManager->IsPageByteLocked(pageNo, 0); }))
      throw EZYRException::CreateFmt(10661, "Error - cannot lock object, timeout = %d, delay (ms) = %d",
                                     FDiskPageManager->GetLockParams().RetryCount,
                                     FDiskPageManager->GetLockParams().Delay);
    uint8_t header[kPageHeaderSize];
    FDiskPageManager->ReadPagePart(header, pageNo, -kPageHeaderSize, kPageHeaderSize);
    uint16_t type = LoadLE16(header + kPageOffType);
    // The type is checked before the link is followed, so a chain that strays into another kind of
    // page stops there.
    if (type != FPageType)
      throw EZYRException::CreateFmt(10643, "Error - invalid page type = %d instead of %d, pageNo = %d",
                                     int(type), int(FPageType), pageNo);
    if (pages.empty()) {
      uint8_t fileHeader[ifformat::kHeaderSize];
      FDiskPageManager->ReadPagePart(fileHeader, pageNo, 0, ifformat::kHeaderSize);
      if (!ifformat::HasSignature(fileHeader))
        throw EZYRException::CreateFmt(10644, "Invalid signature = %s. Should be %s",
                                       std::string(reinterpret_cast<char*>(fileHeader), 4), "ZYSF");
      size = LoadLE32s(fileHeader + ifformat::kOffSize);
      if (size <= 0) throw EZYRException::CreateFmt(10645, "Error - invalid file size = %d", size);
      expected = ifformat::PagesFor(size, D);
      // Checked before the reserve below, so that a damaged size cannot ask for a huge allocation.
      if (expected > pageCount) throw damaged(pageNo, "size larger than the database");
      pages.reserve(size_t(expected));
    }
    // Catches a loop that closes before the expected length is reached. With 3 pages expected, the
    // chain 7, 9, 7 passes the length test at the third step, with 2 pages listed, and is stopped
    // here.
    if (std::find(pages.begin(), pages.end(), pageNo) != pages.end()) throw damaged(pageNo, "chain loops");
    pages.push_back(pageNo);
    pageNo = LoadLE32s(header + kPageOffNextPage);
  }
  if (int64_t(pages.size()) != expected) throw damaged(pages.back(), "chain shorter than its content");
  FFirstPageNo = FirstPageNo;
  FSize = size;
  FPageList = std::move(pages);
}

void TZYRInternalLockedDBFile::DeleteFile() {
  CheckOpened("DeleteFile");
  // The first page number and page list stay set, so CheckOpened still passes after the pages are
  // removed.
  for (int32_t no : FPageList) FDiskPageManager->RemovePage(SystemSessionID, no);
}

// Tests the first byte's page, then the last byte's page, then the content size, each with its own
// code, so the code tells which limit was broken. The size test is needed besides the page tests
// because the last page usually has room past the content. An empty range passes if its position
// falls on an existing page.
void TZYRInternalLockedDBFile::CheckRange(int64_t Position, int64_t Count, const int32_t (&Codes)[3],
                                          const char* Message) const {
  const int64_t D = FDiskPageManager->GetPageDataSize();
  const int64_t pages = int64_t(FPageList.size());
  auto fail = [&](int32_t Code) {
    return EZYRException::CreateFmt(Code, Message, Position, Count, pages, FSize);
  };
  if (Position < 0 || (Position + ifformat::kHeaderSize) / D >= pages) throw fail(Codes[0]);
  if (Count < 0 || (Position + Count - 1 + ifformat::kHeaderSize) / D >= pages) throw fail(Codes[1]);
  if (Position + Count > FSize) throw fail(Codes[2]);
}

// Splits a range at page boundaries, since neighbouring pages of the chain may lie far apart in
// the file. With D = 4000, position 3980 and count 20, the first part starts at data offset 3992
// and has 8 bytes, and the second starts at offset 0 of the next page with 12. The range must have
// been checked already, as the page list is indexed without a test.
template <class F>
void TZYRInternalLockedDBFile::ForEachPart(int64_t Position, int64_t Count, F&& Part) const {
  const int64_t D = FDiskPageManager->GetPageDataSize();
  int64_t done = 0;
  while (done < Count) {
    int64_t at = Position + done + ifformat::kHeaderSize;
    int32_t pageNo = FPageList[size_t(at / D)];
    int64_t start = at % D;
    int64_t length = std::min(D - start, Count - done);
    Part(pageNo, FDiskPageManager->PageOffset(pageNo) + kPageHeaderSize + start, done, length);
    done += length;
  }
}

void TZYRInternalLockedDBFile::DirectReadBuffer(void* Buffer, int64_t Count, int64_t Position) {
  CheckOpened("DirectReadBuffer");
  static constexpr int32_t codes[3] = {10647, 10648, 10649};
  CheckRange(Position, Count, codes, "Cannot read from file. Position = %d, Count = %d, PageCount = %d, FSize = %d");
  auto* out = static_cast<uint8_t*>(Buffer);
  TZYRDatabaseFile& file = FDiskPageManager->GetDatabaseFile();
  ForEachPart(Position, Count, [&](int32_t, int64_t Offset, int64_t At, int64_t Length) {
    if (file.ReadBuffer(out + At, 10650, Offset, size_t(Length)) != size_t(Length))
      throw EZYRException::CreateFmt(10650, "Cannot read from file. Position = %d, Count = %d, PageCount = %d, FSize = %d",
                                     Position, Count, int64_t(FPageList.size()), FSize);
  });
  // Deciphering waits until all parts are gathered, because the range was enciphered as one piece
  // across page boundaries. The first page's number is passed even for a range on later pages, and
  // DirectWriteBuffer must pass the same one.
  if (FDiskPageManager->IsEncrypted() && Count > 0)
    FDiskPageManager->GetCipher()->DecryptPage(FFirstPageNo, out, size_t(Count));
}

void TZYRInternalLockedDBFile::DirectWriteBuffer(const void* Buffer, int64_t Count, int64_t Position) {
  CheckOpened("DirectWriteBuffer");
  static constexpr int32_t codes[3] = {10651, 10652, 10653};
  CheckRange(Position, Count, codes, "Cannot read from file. Position = %d, Count = %d, PageCount = %d, FSize = %d");
  const auto* in = static_cast<const uint8_t*>(Buffer);
  std::vector<uint8_t> copy;
  if (FDiskPageManager->IsEncrypted() && Count > 0) {
    // Enciphering works in place, so it is done on a copy and the caller's buffer stays as it was.
    copy.assign(in, in + Count);
    FDiskPageManager->GetCipher()->EncryptPage(FFirstPageNo, copy.data(), copy.size());
    in = copy.data();
  }
  TZYRDatabaseFile& file = FDiskPageManager->GetDatabaseFile();
  ForEachPart(Position, Count, [&](int32_t, int64_t Offset, int64_t At, int64_t Length) {
    file.WriteBuffer(in + At, 10654, Offset, size_t(Length));
  });
}

bool TZYRInternalLockedDBFile::LockFile() {
  CheckOpened("LockFile");
  // Offset 0 is the first byte of the page header. Content bytes lie behind that header, so the
  // mutex never meets a byte taken by LockByte.
  return FDiskPageManager->LockPageByte(FFirstPageNo, 0);
}

bool TZYRInternalLockedDBFile::UnlockFile() {
  CheckOpened("UnlockFile");
  return FDiskPageManager->UnlockPageByte(FFirstPageNo, 0);
}

bool TZYRInternalLockedDBFile::IsFileLocked() {
  CheckOpened("IsFileLocked");
  return FDiskPageManager->IsPageByteLocked(FFirstPageNo, 0);
}

// The offset includes the page header, as the page byte locks expect, unlike the data offsets used
// for reading and writing parts. It must fit 16 bits, which limits the page size.
void TZYRInternalLockedDBFile::Locate(int64_t Position, int32_t& PageNo, uint16_t& Offset) const {
  const int64_t D = FDiskPageManager->GetPageDataSize();
  int64_t at = Position + ifformat::kHeaderSize;
  PageNo = FPageList[size_t(at / D)];
  Offset = uint16_t(kPageHeaderSize + at % D);
}

// Either returns true or raises with the caller's code. Without CheckSize, a position past the
// content is accepted as long as its page belongs to the chain; LockByte asks for the stricter
// test, UnlockByte and IsByteLocked do not.
bool TZYRInternalLockedDBFile::ByteCheck(int64_t Position, bool CheckSize, int32_t Code) const {
  const int64_t D = FDiskPageManager->GetPageDataSize();
  if (Position < 0 || (Position + ifformat::kHeaderSize) / D >= int64_t(FPageList.size()) ||
      (CheckSize && Position >= FSize))
    throw EZYRException::CreateFmt(Code,
                                   "Cannot access byte in the file. Position = %d, Count = %d, PageCount = %d, FSize = %d",
                                   Position, 1, int64_t(FPageList.size()), FSize);
  return true;
}

std::pair<int32_t, uint16_t> TZYRInternalLockedDBFile::CheckedByte(const char* Operation, int64_t Position,
                                                                   bool CheckSize, int32_t Code) const {
  CheckOpened(Operation);
  ByteCheck(Position, CheckSize, Code);
  std::pair<int32_t, uint16_t> at;
  Locate(Position, at.first, at.second);
  return at;
}

bool TZYRInternalLockedDBFile::LockByte(int64_t Position) {
  auto [page, offset] = CheckedByte("LockByte", Position, true, 10655);
  return FDiskPageManager->LockPageByte(page, offset);
}

bool TZYRInternalLockedDBFile::UnlockByte(int64_t Position) {
  auto [page, offset] = CheckedByte("UnlockByte", Position, false, 10656);
  return FDiskPageManager->UnlockPageByte(page, offset);
}

bool TZYRInternalLockedDBFile::IsByteLocked(int64_t Position) {
  auto [page, offset] = CheckedByte("IsByteLocked", Position, false, 10657);
  return FDiskPageManager->IsPageByteLocked(page, offset);
}

bool TZYRInternalLockedDBFile::IsRegionLocked(int64_t Position, int64_t Count, int64_t Skip) {
  CheckOpened("IsRegionLocked");
  // CheckRange would let an empty range through, and the answer would then be false without any
  // byte having been asked about.
  if (Count < 1) throw EZYRException::CreateFmt(10729, "Invalid item count - ItemCount = %d", Count);
  static constexpr int32_t codes[3] = {10658, 10659, 10660};
  CheckRange(Position, Count, codes, "Cannot read from file. Position = %d, Count = %d, PageCount = %d, FSize = %d");
  TZYRDatabaseFile& file = FDiskPageManager->GetDatabaseFile();
  int64_t skip = -1;
  // The skipped position becomes an absolute file offset, the same unit the parts use, so one
  // value serves for each part. A position outside the region is ignored and leaves -1.
  if (Skip >= Position && Skip < Position + Count) {
    int32_t page = 0;
    uint16_t offset = 0;
    Locate(Skip, page, offset);
    skip = FDiskPageManager->PageOffset(page) + offset;
  }
  bool locked = false;
  ForEachPart(Position, Count, [&](int32_t, int64_t Offset, int64_t, int64_t Length) {
    // ForEachPart cannot stop early, so once a lock is found the remaining parts are passed over
    // without asking the file.
    if (!locked) locked = file.IsRegionLocked(Length, Offset, skip);
  });
  return locked;
}

}  // namespace kv::engine
