/*
 * Moves pages between memory and the archive file, with checksums and optional encryption, and
 * guards the header that counts them. FHeader must be filled first, as page reads and writes take
 * the page size, page count and encryption flag from it. A write seals the data, sums the sealed
 * bytes and goes to disk or, inside a batch, to FKept; a read looks in FKept, then the caches,
 * then the file. The last page and the read-ahead window mirror the file, so a path that
 * overwrites or cuts pages drops them.
 */
#include "archive/PageFileManager.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cstring>

#include "archive/FreeSpaceManager.h"
#include "archive/KBXChecksum.h"
#include "archive/KBXErrors.h"
#include "archive/KBXException.h"
#include "archive/KBXPasswordBlock.h"
#include "archive/PageSizeProbe.h"
#include "common/crypto/Bytes.h"
#include "platform/os/FreeMemory.h"

namespace kv::archive {

namespace {

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

std::string NameOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void EncodePageHeader(const TKBXPageHeader& h, uint8_t* out) {
  StoreLE32(out + kPhNextPage, uint32_t(h.NextPage));
  StoreLE32(out + kPhChecksum, h.DataChecksum);
  out[kPhPageKind] = h.PageKind;
  out[kPhCipher] = h.Cipher;
  out[kPhChecksumKind] = h.ChecksumKind;
  std::memcpy(out + kPhReserved, h.Reserved.data(), h.Reserved.size());
}

void DecodePageHeader(const uint8_t* in, TKBXPageHeader& h) {
  h.NextPage = LoadLE32s(in + kPhNextPage);
  h.DataChecksum = LoadLE32(in + kPhChecksum);
  h.PageKind = in[kPhPageKind];
  h.Cipher = in[kPhCipher];
  h.ChecksumKind = in[kPhChecksumKind];
  std::memcpy(h.Reserved.data(), in + kPhReserved, h.Reserved.size());
}

}  // namespace

void TKBXFileHeader::Encode(uint8_t* Out) const {
  std::memset(Out, 0, kFileHeaderSize);
  std::memcpy(Out, kArchiveSignature.data(), kArchiveSignature.size());
  StoreLEFloat(Out + kHdrVersion, Version);
  StoreLE32(Out + kHdrPageSize, uint32_t(PageSize));
  StoreLE32(Out + kHdrExtentPageCount, uint32_t(ExtentPageCount));
  StoreLE32(Out + kHdrFirstManagedPage, uint32_t(FirstManagedPage));
  StoreLE32(Out + kHdrGAMPageCount, uint32_t(GAMPageCount));
  StoreLE32(Out + kHdrPFSPageCount, uint32_t(PFSPageCount));
  StoreLE32(Out + kHdrDirPageCount, uint32_t(DirPageCount));
  StoreLE32(Out + kHdrFirstDirPage, uint32_t(FirstDirPage));
  StoreLE32(Out + kHdrDirEntryCount, uint32_t(DirEntryCount));
  StoreLE32(Out + kHdrTotalPageCount, uint32_t(TotalPageCount));
  std::memcpy(Out + kHdrPasswordBlock, PasswordBlock.data(), PasswordBlock.size());
  Out[kHdrEncrypted] = Encrypted;
  Out[kHdrCompressionLevel] = CompressionLevel;
  std::memcpy(Out + kHdrReserved, Reserved.data(), Reserved.size());
  StoreLE32(Out + kHdrChecksum,
            CalcChecksum(Out + kHdrChecksumFrom, kFileHeaderSize - kHdrChecksumFrom, 0));
}

void TKBXFileHeader::Decode(const uint8_t* In) {
  Version = LoadLEFloat(In + kHdrVersion);
  PageSize = LoadLE32s(In + kHdrPageSize);
  ExtentPageCount = LoadLE32s(In + kHdrExtentPageCount);
  FirstManagedPage = LoadLE32s(In + kHdrFirstManagedPage);
  GAMPageCount = LoadLE32s(In + kHdrGAMPageCount);
  PFSPageCount = LoadLE32s(In + kHdrPFSPageCount);
  DirPageCount = LoadLE32s(In + kHdrDirPageCount);
  FirstDirPage = LoadLE32s(In + kHdrFirstDirPage);
  DirEntryCount = LoadLE32s(In + kHdrDirEntryCount);
  TotalPageCount = LoadLE32s(In + kHdrTotalPageCount);
  std::memcpy(PasswordBlock.data(), In + kHdrPasswordBlock, PasswordBlock.size());
  Encrypted = In[kHdrEncrypted];
  CompressionLevel = In[kHdrCompressionLevel];
  std::memcpy(Reserved.data(), In + kHdrReserved, Reserved.size());
}

TPageFileManager::TPageFileManager(const std::string& FileName, uint16_t Mode,
                                   const std::string& Password, const std::string& Question,
                                   const std::string& Answer, bool InMemory, int32_t PageSize,
                                   int32_t ExtentPageCount, int64_t PartSize, bool FindEmbedded) {
  if (PageSize < kMinPageSize)
    throw EKBXException("TPageFileManager.Create - page size should be >= " +
                        std::to_string(kMinPageSize) + "bytes .");
  if (ExtentPageCount <= 0)
    throw EKBXException("TPageFileManager.Create - extent page count should be >= 1 Page.");
  if (PageSize > kMaxPageSize)
    throw EKBXException("TPageFileManager.Create - page size should be <= " +
                        std::to_string(kMaxPageSize) + "bytes .");
  if (!TFreeSpaceManager::GeometryFits(PageSize, ExtentPageCount))
    throw EKBXException("TPageFileManager.Create - extent page count does not fit the page size.");
  FFileName = FileName;
  FInMemory = InMemory;
  FPassword = Password;
  // The low two bits of Mode hold the access, where 0 is read-only, and bit 0x10 asks for
  // exclusive use. kModeCreate is compared as a whole and gets write access whatever these tests
  // say.
  FReadOnly = (Mode & 3) == 0;
  FExclusive = (Mode & 0x10) != 0;
  if (Mode == kModeCreate) {
    FReadOnly = false;
    FFile = std::make_unique<TKBXHugeFile>(FileName, FReadOnly, FExclusive, InMemory, PartSize);
    FFile->Open(true, false);
    FHeader = TKBXFileHeader();
    FHeader.PageSize = PageSize;
    FHeader.ExtentPageCount = ExtentPageCount;
    if (!Password.empty()) {
      FHeader.Encrypted = 1;
      MakePasswordBlock(FHeader.PasswordBlock, Password, Question, Answer);
    }
    SaveHeader();
  } else {
    struct stat st;
    if (::stat(FileName.c_str(), &st) != 0)
      throw EKBXException("File '" + FileName + "' not found");
    FFile = std::make_unique<TKBXHugeFile>(FileName, FReadOnly, FExclusive, InMemory, -1,
                                           FindEmbedded);
    if (!FFile->Open(false, true)) {
      FFile.reset();
      throw EKBXException("File " + NameOf(FileName) + " has corrupted header.");
    }
    LoadHeader();
  }
  // A wrong password is not an error here: FPageKey just stays empty and the archive still opens.
  // The key is taken only if both the password block and the directory accept it.
  if (FHeader.Encrypted == 1) {
    std::string key;
    if (CheckPassword(FHeader.PasswordBlock, Password, key) && DirectoryOpensWith(key))
      FPageKey = std::move(key);
  }
}

TPageFileManager::TPageFileManager(const std::string& FileName, const std::string& Password,
                                   TSalvage) {
  FFileName = FileName;
  FPassword = Password;
  FReadOnly = true;
  FFile = std::make_unique<TKBXHugeFile>(FileName, true, false, false, -1);
  if (!FFile->OpenForSalvage(FSalvageNotes))
    throw EKBXException("File " + NameOf(FileName) + " has corrupted header.");
  // The raw bytes are read before CheckHeader runs, since a header it rejects is not left in
  // FHeader and the repair below needs those fields as hints. The array starts as zeros, so a
  // short file decodes to zeros, not garbage.
  uint8_t bytes[kFileHeaderSize] = {};
  FFile->SetPosition(0);
  FFile->Read(bytes, kFileHeaderSize);
  // The header's XOR checksum lets a pair of flips in one bit lane through:
  // a page size or encryption flag that the pages contradict is damage too.
  if (!CheckHeader() || !PagesConfirmHeader()) {
    FHeaderDamaged = true;
    TKBXFileHeader raw;
    raw.Decode(bytes);
    const int32_t size = ProbePageSize(*FFile, raw.PageSize);
    if (size == 0) throw EKBXException("TParcelon.LoadHeader - Invalid KBX file, header is corrupted.");
    // Only what the pages confirm is taken from the damaged header.
    FHeader = TKBXFileHeader();
    // The page size and count must be in FHeader before the two probes below, because they go
    // through ReadPage, which refuses page numbers at or past TotalPageCount. A partial page at
    // the end is not counted: 10000 bytes at a page size of 4096 give 2 pages.
    FHeader.PageSize = size;
    FHeader.TotalPageCount = int32_t(std::min<int64_t>(FFile->GetSize() / size, INT32_MAX));
    FHeader.ExtentPageCount = ProbeExtentPageCount(raw.ExtentPageCount);
    FHeader.CompressionLevel = raw.CompressionLevel <= kMaxCompressionLevel ? raw.CompressionLevel : 0;
    FHeader.PasswordBlock = raw.PasswordBlock;
    FHeader.Encrypted = ProbeEncrypted(raw);
    if (FHeader.Encrypted == 0) FHeader.PasswordBlock = {};
  }
  // A chain cut short holds fewer pages than the header counts.
  const int64_t held = FFile->GetSize() / FHeader.PageSize;
  if (held < FHeader.TotalPageCount) {
    FSalvageNotes += "The archive holds " + std::to_string(held) + " of its " +
                     std::to_string(FHeader.TotalPageCount) + " pages: the others are lost. \r\n";
    FHeader.TotalPageCount = int32_t(held);
  } else if (held > FHeader.TotalPageCount) {
    // Every page the file holds is looked at: a lower count is damage the
    // header's checksum missed, or a writer stopped between a batch's pages
    // and the header that counts them (written last); either way a page is
    // taken only by its own header and checksum.
    FHeader.TotalPageCount = int32_t(std::min<int64_t>(held, INT32_MAX));
  }
  if (FHeader.Encrypted == 1) {
    std::string key;
    if (CheckPassword(FHeader.PasswordBlock, Password, key)) FPageKey = std::move(key);
  }
}

// Needs the FHeader that a successful CheckHeader leaves. A probed size of 0 means that no size
// could be told from the pages, which does not speak against the header; only a different size
// does.
bool TPageFileManager::PagesConfirmHeader() {
  const int32_t size = ProbePageSize(*FFile, FHeader.PageSize);
  if (size != 0 && size != FHeader.PageSize) return false;
  return ProbeEncrypted(FHeader) == FHeader.Encrypted;
}

int32_t TPageFileManager::ProbeExtentPageCount(int32_t Stated) {
  // Page 1 is the first PFS page: the first extent size whose PFS length its
  // checksum confirms, the stated one and the usual one tried first.
  std::vector<int32_t> candidates{Stated, kDefaultExtentPageCount};
  for (int32_t e = 1; e <= 64; ++e) candidates.push_back(e);
  TKBXPageRecord rec;
  InitPage(rec);
  for (int32_t e : candidates)
    if (TFreeSpaceManager::GeometryFits(FHeader.PageSize, e) &&
        ReadPage(rec, 1, true, "", TFreeSpaceManager::PFSBytesPerPage(FHeader.PageSize, e), pkPFS))
      return e;
  return TFreeSpaceManager::GeometryFits(FHeader.PageSize, Stated) ? Stated : kDefaultExtentPageCount;
}

uint8_t TPageFileManager::ProbeEncrypted(const TKBXFileHeader& Raw) {
  // Directory pages are sealed exactly when the archive is: the intact ones tell.
  int64_t sealed = 0, plain = 0;
  // Directory pages are summed over whole entries only, so the read must stop at the last full
  // slot: with 1000 data bytes and 300-byte entries that would be 900.
  const int32_t dirBytes = GetPageDataSize() / kDirEntrySize * kDirEntrySize;
  TKBXPageRecord rec;
  InitPage(rec);
  const int64_t held = std::min<int64_t>(FHeader.TotalPageCount, FFile->GetSize() / FHeader.PageSize);
  for (int32_t p = 1; p < held; ++p) {
    // The first read takes the header alone, to pass over other kinds early; the second has the
    // checksum tested. Neither decrypts, so no password is needed, and ReadPage's kind check is
    // left off because it would compare with the very flag being probed.
    if (!ReadPage(rec, p, true, "", 0) || rec.Header.PageKind != pkDirectory) continue;
    if (ReadPage(rec, p, true, "", dirBytes)) ++(rec.Header.Cipher == ckRijndael ? sealed : plain);
  }
  if (sealed != plain) return sealed > plain ? 1 : 0;
  // No intact directory page: the flag or a password block left in the header.
  const bool block = std::any_of(Raw.PasswordBlock.begin(), Raw.PasswordBlock.end(),
                                 [](uint8_t b) { return b != 0; });
  return Raw.Encrypted == 1 || block ? 1 : 0;
}

TPageFileManager::~TPageFileManager() {
  try {
    // Pages of a batch left open are still written, but a failure is swallowed since a destructor
    // must not throw. Callers who need the error end the batch or call WriteKept themselves.
    WriteKept();
  } catch (...) {
  }
  kv::crypto::SecureWipe(FPageKey.data(), FPageKey.size());
  kv::crypto::SecureWipe(FPassword.data(), FPassword.size());
  kv::crypto::SecureWipe(FCipherKey.data(), FCipherKey.size());
}

void TPageFileManager::LoadHeader() {
  if (!CheckHeader())
    throw EKBXException("TParcelon.LoadHeader - Invalid KBX file, header is corrupted.");
}

// Returns false for a short read, a wrong signature, a wrong checksum or fields out of range, and
// leaves FHeader as it was in each case.
bool TPageFileManager::CheckHeader() {
  uint8_t bytes[kFileHeaderSize];
  FFile->SetPosition(0);
  if (FFile->Read(bytes, kFileHeaderSize) != kFileHeaderSize) return false;
  if (std::memcmp(bytes, kArchiveSignature.data(), kArchiveSignature.size()) != 0) return false;
  if (CalcChecksum(bytes + kHdrChecksumFrom, kFileHeaderSize - kHdrChecksumFrom, 0) !=
      LoadLE32(bytes + kHdrChecksum))
    return false;
  TKBXFileHeader header;
  header.Decode(bytes);
  // HeaderFieldsSane looks at FHeader, so the decoded header is swapped in for the test and
  // swapped back if it fails.
  std::swap(header, FHeader);
  if (!HeaderFieldsSane()) {
    std::swap(header, FHeader);
    return false;
  }
  return true;
}

// Every count and page number of the header is checked before any layer uses it.
bool TPageFileManager::HeaderFieldsSane() const {
  const TKBXFileHeader& h = FHeader;
  if (h.PageSize < kMinPageSize || h.PageSize > kMaxPageSize) return false;
  if (h.ExtentPageCount < 1 || !TFreeSpaceManager::GeometryFits(h.PageSize, h.ExtentPageCount))
    return false;
  if (h.FirstManagedPage != 1 || h.TotalPageCount < 1) return false;
  if (h.GAMPageCount < 0 || h.PFSPageCount < 0 || h.DirPageCount < 0 || h.DirEntryCount < 0)
    return false;
  if (h.GAMPageCount > h.TotalPageCount || h.PFSPageCount > h.TotalPageCount ||
      h.DirPageCount > h.TotalPageCount)
    return false;
  if (h.DirPageCount > 0 && (h.FirstDirPage < 1 || h.FirstDirPage >= h.TotalPageCount)) return false;
  const int64_t perPage = (h.PageSize - kPageHeaderSize) / kDirEntrySize;
  // Multiplied in 64 bits so that large damaged counts cannot overflow. With 10 slots a page and 3
  // directory pages, 30 entries pass and 31 fail.
  if (h.DirEntryCount > int64_t(h.DirPageCount) * perPage) return false;
  if (h.Encrypted > 1) return false;
  return true;
}

void TPageFileManager::SaveHeader() {
  if (FReadOnly) return;
  // Inside a batch only a flag is set; WriteKept later encodes FHeader as it stands then, so many
  // changes cost one write.
  if (FBatchDepth > 0) {
    FHeaderKept = true;
    return;
  }
  WriteHeaderNow();
}

void TPageFileManager::WriteHeaderNow() {
  uint8_t bytes[kFileHeaderSize];
  FHeader.Encode(bytes);
  FFile->SetPosition(0);
  FFile->WriteBuffer(bytes, kFileHeaderSize);
}

void TPageFileManager::InitPage(TKBXPageRecord& Page) const {
  Page.Header = TKBXPageHeader();
  Page.Data.assign(size_t(GetPageDataSize()), 0);
}

bool TPageFileManager::PageHeaderFits(const TKBXPageHeader& H, uint8_t ExpectKind) const {
  if (ExpectKind == 0) return true;
  if (H.PageKind != ExpectKind || H.ChecksumKind != csXor) return false;
  switch (ExpectKind) {
    case pkDirectory:
      // The cipher byte is compared with the Encrypted flag itself, so a plain directory page in
      // an encrypted archive is refused, and so is the reverse.
      return H.Cipher == FHeader.Encrypted;
    case pkFileData:
      return H.Cipher == ckNone || H.Cipher == ckRijndael;
    default:
      return H.Cipher == ckNone;
  }
}

// Size is the number of data bytes the checksum covers: negative means the whole page, 0 the
// header alone. It should match the Size the page was written with, or the checksum will not
// normally agree. Bad sizes and buffers throw; a page that is out of range, cut short, damaged or
// refused by the cipher returns false with the cause in FLastError.
bool TPageFileManager::ReadPage(TKBXPageRecord& Page, int32_t PageNo, bool NoDecrypt,
                                const std::string& Key, int32_t Size, uint8_t ExpectKind) {
  FLastError = kbxErrNone;
  const std::string& key = Key.empty() ? FPageKey : Key;
  if (Size < 0) Size = GetPageDataSize();
  if (Size > GetPageDataSize())
    throw EKBXException("TPageFileManager.ReadPage - size exceeds the page data size.");
  // A page number from a map or a chain must name a page of this file.
  if (PageNo < 1 || PageNo >= FHeader.TotalPageCount) {
    FLastError = kbxErrPageHeaderRead;
    return false;
  }
  if (Size > 0 && Page.Data.empty()) throw EKBXException("TPageFileManager.ReadPage - pData is nil.");
  if (Size > 0 && Page.Data.size() < size_t(Size))
    throw EKBXException("TPageFileManager.ReadPage - pData is too small.");
  // Header and data in one read; bytes a batch keeps take the place of those on disk.
  const int32_t want = kPageHeaderSize + Size;
  FReadBuffer.resize(size_t(want));
  int32_t got = 0;
  auto kept = FKept.find(PageNo);
  // A kept page answers alone if it is long enough. Otherwise the file is read first and the kept
  // bytes are laid over it below: with 100 kept and 4000 wanted, bytes 0 to 99 come from FKept and
  // the rest from the file.
  if (kept == FKept.end() || int32_t(kept->second.size()) < want) {
    const int64_t pageSize = FHeader.PageSize;
    if (GetPagePosition(PageNo) >= FFile->GetSize()) {
      // A file cut short: the header counts pages the file no longer holds.
    } else if (PageNo == FLastPageNo && FLastPageGot >= want) {
      std::memcpy(FReadBuffer.data(), FLastPage.data(), size_t(want));
      got = want;
    } else if (PageNo >= FWindowFirst && PageNo < FWindowFirst + FWindowPages) {
      std::memcpy(FReadBuffer.data(), FWindow.data() + (PageNo - FWindowFirst) * pageSize, size_t(want));
      got = want;
    } else if (FReadAheadPages > 1) {
      // Whole pages from this one on in one read; short at the file's end.
      const int64_t pages = std::min<int64_t>(FReadAheadPages, FHeader.TotalPageCount - PageNo);
      FWindow.resize(size_t(pages * pageSize));
      FFile->SetPosition(GetPagePosition(PageNo));
      const int32_t read = std::max(FFile->Read(FWindow.data(), int32_t(pages * pageSize)), 0);
      FWindowFirst = PageNo;
      // Only whole pages count as held. If 10000 bytes arrive at a page size of 4096, the window
      // has 2 pages, and the remaining 1808 bytes are read again when needed.
      FWindowPages = int32_t(read / pageSize);
      got = std::min(read, want);
      std::memcpy(FReadBuffer.data(), FWindow.data(), size_t(got));
    } else {
      FFile->SetPosition(GetPagePosition(PageNo));
      got = FFile->Read(FReadBuffer.data(), want);
      if (got == want) {
        FLastPage.assign(FReadBuffer.begin(), FReadBuffer.end());
        FLastPageNo = PageNo;
        FLastPageGot = got;
      }
    }
  }
  if (kept != FKept.end()) {
    const int32_t n = std::min(want, int32_t(kept->second.size()));
    std::memcpy(FReadBuffer.data(), kept->second.data(), size_t(n));
    got = std::max(got, n);
  }
  if (got < kPageHeaderSize) {
    FLastError = kbxErrPageHeaderRead;
    return false;
  }
  DecodePageHeader(FReadBuffer.data(), Page.Header);
  if (!PageHeaderFits(Page.Header, ExpectKind)) {
    FLastError = kbxErrPageChecksum;
    return false;
  }
  if (Size == 0) return true;
  if (got != kPageHeaderSize + Size) {
    FLastError = kbxErrPageDataRead;
    return false;
  }
  std::memcpy(Page.Data.data(), FReadBuffer.data() + kPageHeaderSize, size_t(Size));
  // The checksum is over the bytes as stored, so it must come before decryption. That way damage
  // is told apart from a cipher failure, and salvage can check sealed pages without a password.
  if (!VerifyChecksum(Page.Data.data(), size_t(Size), Page.Header.ChecksumKind,
                      Page.Header.DataChecksum)) {
    FLastError = kbxErrPageChecksum;
    return false;
  }
  if (!NoDecrypt && !DecodeBuffer(Page.Data.data(), Size, key, Page.Header.Cipher)) {
    FLastError = kbxErrPageDecrypt;
    return false;
  }
  return true;
}

// Sealing happens in place: after the call Page.Data holds the encrypted bytes and Page.Header the
// new checksum, so a caller must not go on using a sealed buffer as plain data. With Size 0 only
// the header is written, with the checksum it already carries.
bool TPageFileManager::WritePage(TKBXPageRecord& Page, int32_t PageNo, const std::string& Key,
                                 int32_t Size) {
  FLastError = kbxErrNone;
  const std::string& key = Key.empty() ? FPageKey : Key;
  if (Size < 0) Size = GetPageDataSize();
  if (Size > GetPageDataSize() || (Size > 0 && Page.Data.size() < size_t(Size)))
    throw EKBXException("TPageFileManager.WritePage - size exceeds the page buffer.");
  if (PageNo < 1 || PageNo >= FHeader.TotalPageCount) {
    FLastError = kbxErrPageHeaderWrite;
    return false;
  }
  if (!Page.Data.empty() && Size > 0) {
    try {
      if (!EncodeBuffer(Page.Data.data(), Size, key, Page.Header.Cipher)) {
        FLastError = kbxErrPageEncrypt;
        return false;
      }
    } catch (const EKBXException&) {
      FLastError = kbxErrPageEncrypt;
      throw;
    }
    Page.Header.DataChecksum = CalcChecksum(Page.Data.data(), size_t(Size), Page.Header.ChecksumKind);
  }
  const size_t bytes = size_t(kPageHeaderSize) + size_t(Size);
  // Both caches may hold the old bytes of this page. The window is dropped as a whole, even if
  // just one of its pages is written.
  if (PageNo == FLastPageNo) ForgetLastPage();
  if (PageNo >= FWindowFirst && PageNo < FWindowFirst + FWindowPages) FWindowPages = 0;
  if (FBatchDepth > 0) {
    std::vector<uint8_t>& kept = FKept[PageNo];
    // A kept entry only grows. A shorter rewrite leaves the tail of the earlier one in place, just
    // as a shorter write to disk would, and FKeptBytes counts only the growth.
    if (kept.size() < bytes) {
      FKeptBytes += bytes - kept.size();
      kept.resize(bytes);
    }
    EncodePageHeader(Page.Header, kept.data());
    if (Size > 0) std::memcpy(kept.data() + kPageHeaderSize, Page.Data.data(), size_t(Size));
    // Too much kept data is written out at once while the batch stays open, so later pages are
    // kept again and a batch is no all-or-nothing unit.
    if (FKeptBytes > kBatchLimit) WriteKept();
    return true;
  }
  // Header and data in one write.
  FWriteBuffer.resize(bytes);
  EncodePageHeader(Page.Header, FWriteBuffer.data());
  if (Size > 0) std::memcpy(FWriteBuffer.data() + kPageHeaderSize, Page.Data.data(), size_t(Size));
  FFile->SetPosition(GetPagePosition(PageNo));
  const int32_t put = FFile->Write(FWriteBuffer.data(), int32_t(bytes));
  if (put != int32_t(bytes)) {
    FLastError = put < kPageHeaderSize ? kbxErrPageHeaderWrite : kbxErrPageDataWrite;
    return false;
  }
  return true;
}

void TPageFileManager::SetReadAhead(int64_t Bytes) {
  // At least one page, at most 1024: 1 MiB at 8192 bytes a page gives 128, while 1000 bytes round
  // down to 0 and are raised to 1, which turns reading ahead off in ReadPage.
  FReadAheadPages = FHeader.PageSize > 0 ? int32_t(std::clamp<int64_t>(Bytes / FHeader.PageSize, 1, 1024)) : 1;
  FWindowPages = 0;
  FWindow.clear();
  FWindow.shrink_to_fit();
}

void TPageFileManager::ReadAhead(int32_t From, int32_t Count) {
  // Only From is looked up, so a window that ends before the last wanted page still counts as
  // filled. Pages in FKept need no flush first, because ReadPage lays them over the window.
  if (From >= FWindowFirst && From < FWindowFirst + FWindowPages) return;
  const int64_t pageSize = FHeader.PageSize;
  const int64_t pages = std::min<int64_t>(Count, FHeader.TotalPageCount - From);
  if (From < 1 || pages < 2 || GetPagePosition(From) >= FFile->GetSize()) return;
  FWindow.resize(size_t(pages * pageSize));
  FFile->SetPosition(GetPagePosition(From));
  const int32_t read = std::max(FFile->Read(FWindow.data(), int32_t(pages * pageSize)), 0);
  FWindowFirst = From;
  FWindowPages = int32_t(read / pageSize);
}

void TPageFileManager::EndBatch() {
  // Batches nest, and only the outermost end writes; a surplus call does nothing. The depth falls
  // before WriteKept runs, so the batch is closed even if that throws.
  if (FBatchDepth > 0 && --FBatchDepth == 0) WriteKept();
}

void TPageFileManager::WriteKept() {
  if (FKept.empty() && !FHeaderKept) return;
  ForgetLastPage();
  FWindowPages = 0;
  std::map<int32_t, std::vector<uint8_t>> kept;
  // The kept state is moved out and cleared before the first write. If a write throws, the pages
  // not yet written are gone from memory and a second call does not try them again.
  kept.swap(FKept);
  FKeptBytes = 0;
  const bool header = FHeaderKept;
  FHeaderKept = false;
  const size_t pageSize = size_t(FHeader.PageSize);
  auto put = [&](int32_t First, const uint8_t* Bytes, size_t Count) {
    FFile->SetPosition(GetPagePosition(First));
    if (FFile->Write(Bytes, int32_t(Count)) != int32_t(Count)) {
      FLastError = kbxErrPageDataWrite;
      throw EKBXException("TPageFileManager.WritePage - can not write pages from pageNo = " +
                          std::to_string(First));
    }
  };
  // Whole pages that follow one another go out as one run.
  for (auto it = kept.begin(); it != kept.end();) {
    // A page kept in part goes out alone: joined into a run, it would shift the pages after it off
    // their positions.
    if (it->second.size() != pageSize) {
      put(it->first, it->second.data(), it->second.size());
      ++it;
      continue;
    }
    const int32_t first = it->first;
    int32_t next = first;
    FWriteBuffer.clear();
    // Whole pages 5, 6, 7 and 9 become two writes, 5 to 7 and then 9. The limit is tested before a
    // page is added, so a run stops once it has 4 MiB, which is 512 pages of 8192 bytes.
    while (it != kept.end() && it->first == next && it->second.size() == pageSize &&
           FWriteBuffer.size() < (size_t(4) << 20)) {
      FWriteBuffer.insert(FWriteBuffer.end(), it->second.begin(), it->second.end());
      ++next;
      ++it;
    }
    put(first, FWriteBuffer.data(), FWriteBuffer.size());
  }
  // The header goes last: put throws on failure, so a header with new counts is not written after
  // pages that did not make it.
  if (header) WriteHeaderNow();
}

// Cuts only the file and the memory that mirrors it; FHeader.TotalPageCount is left to the caller.
void TPageFileManager::TruncateFile(int64_t Size) {
  ForgetLastPage();
  FWindowPages = 0;
  // Kept pages at or past the new end would make the file long again.
  for (auto it = FKept.begin(); it != FKept.end();) {
    if (GetPagePosition(it->first) >= Size) {
      FKeptBytes -= it->second.size();
      it = FKept.erase(it);
    } else {
      ++it;
    }
  }
  FFile->SetSize(Size);
}

TCipher_Rijndael& TPageFileManager::CipherFor(const std::string& Key) {
  // Hashing the key string and expanding the schedule once per key; each page
  // then starts from a copy, at the initial vector, as a fresh cipher would.
  if (!FCipher || FCipherKey != Key) {
    // FCipherKey is set only after the cipher is built. If building throws, FCipher stays empty,
    // and the next call builds again whatever key is still noted.
    FCipher.reset();
    FCipher.emplace(Key);
    FCipherKey = Key;
  }
  return *FCipher;
}

bool TPageFileManager::EncodeBuffer(uint8_t* Data, int32_t Length, const std::string& Key,
                                    uint8_t Cipher) {
  if (Cipher == ckNone) return true;
  if (Cipher != ckRijndael)
    throw EKBXException("TPageFileManager.EncodeBuffer - Unknown encryption type");
  try {
    TCipher_Rijndael cipher = CipherFor(Key);
    cipher.EncryptBuffer(Data, Data, size_t(Length));
    return true;
  } catch (const EKBXException&) {
    return false;
  }
}

bool TPageFileManager::DecodeBuffer(uint8_t* Data, int32_t Length, const std::string& Key,
                                    uint8_t Cipher) {
  if (Cipher == ckNone) return true;
  // The cipher byte comes from the file here, so an unknown value counts as a damaged page and not
  // as a caller's mistake, for which EncodeBuffer throws.
  if (Cipher != ckRijndael) return false;
  try {
    TCipher_Rijndael cipher = CipherFor(Key);
    cipher.DecryptBuffer(Data, Data, size_t(Length));
    return true;
  } catch (const EKBXException&) {
    return false;
  }
}

bool TPageFileManager::AddPages(int32_t Count) {
  try {
    // The sum is made in 64 bits so that passing INT32_MAX is seen and not wrapped. The file grows
    // before the count rises, so a failed growth leaves TotalPageCount as it was.
    int64_t total = int64_t(FHeader.TotalPageCount) + Count;
    if (Count <= 0 || total > INT32_MAX) return false;
    int64_t size = total * FHeader.PageSize;
    FFile->SetSize(size);
    if (FFile->GetSize() != size) return false;
    FHeader.TotalPageCount = int32_t(total);
    SaveHeader();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

int64_t TPageFileManager::GetDiskFreeSpace() const {
  if (FInMemory) return kv::os::AvailablePhysicalMemory();
  struct statvfs vfs;
  if (::statvfs(FolderOf(FFileName).c_str(), &vfs) != 0) return 0;
  // f_bavail counts the blocks open to ordinary users, in units of f_frsize: 1000 blocks of 4096
  // bytes are 4096000. A failed query reports 0, so the disk looks full.
  return int64_t(vfs.f_bavail) * int64_t(vfs.f_frsize);
}

bool TPageFileManager::RenameFile(const std::string& NewName) {
  // Kept pages are flushed while the file still has its old name; if that throws, nothing is
  // renamed.
  WriteKept();
  if (!FFile->RenameFile(NewName)) return false;
  FFileName = FFile->FileName();
  return true;
}

bool TPageFileManager::IsPasswordValid(const std::string& Password) {
  if (FHeader.Encrypted != 1) return true;
  std::string key;
  // The trial read in DirectoryOpensWith overwrites FLastError, so it is saved and put back.
  // FPageKey is not touched: a valid password is only confirmed, not adopted.
  const int32_t lastError = FLastError;
  bool ok = CheckPassword(FHeader.PasswordBlock, Password, key) && DirectoryOpensWith(key);
  FLastError = lastError;
  std::fill(key.begin(), key.end(), '\0');
  return ok;
}

bool TPageFileManager::DirectoryOpensWith(const std::string& PageKey) {
  if (FHeader.DirPageCount <= 0) return true;  // nothing sealed to tell by (older archives)
  return DirectoryPageOpensWith(FHeader.FirstDirPage, PageKey, FHeader.DirEntryCount,
                                FHeader.DirEntryCount);
}

// The page checksum covers sealed bytes and passes under any key, so the key is judged by whether
// the decrypted slots look like directory entries.
bool TPageFileManager::DirectoryPageOpensWith(int32_t PageNo, const std::string& PageKey,
                                              int32_t Entries, int32_t SlotCount) {
  const int32_t perPage = GetPageDataSize() / kDirEntrySize;
  TKBXPageRecord page;
  InitPage(page);
  // A page that cannot be read is damage, not a wrong password; later reads report it.
  if (!ReadPage(page, PageNo, false, PageKey, perPage * kDirEntrySize, pkDirectory))
    return true;
  // Slots after the last entry are written as zeros.
  if (Entries <= 0)
    return std::all_of(page.Data.begin(), page.Data.begin() + kDirEntrySize,
                       [](uint8_t b) { return b == 0; });
  // A wrong key unseals a slot into noise that passes these tests about once
  // in 10^15: one sane slot tells the key, so a damaged entry beside it (a
  // parent out of range, a negative size) is left to the readers to report,
  // not taken for a wrong password that locks the owner out.
  const int32_t entries = std::min(perPage, Entries);
  for (int32_t i = 0; i < entries; ++i) {
    const uint8_t* e = page.Data.data() + size_t(i) * kDirEntrySize;
    // Three random bytes are all 0 or 1 with a chance of (2/256) cubed, about 1 in 2 million; the
    // tests below narrow it further.
    if (e[kDeFolder] > 1 || e[kDeDeleted] > 1 || e[kDeEncrypted] > 1) continue;
    if (std::memchr(e + kDeName, 0, kDeNameSize) == nullptr) continue;
    int32_t parent = LoadLE32s(e + kDeParent);
    // The lowest parent taken is -1; with a SlotCount of 20, the values -1 to 19 pass and 20 does
    // not.
    if (parent < -1 || parent >= SlotCount) continue;
    if (LoadLE64s(e + kDeSize) < 0) continue;
    return true;
  }
  return false;
}

}  // namespace kv::archive
