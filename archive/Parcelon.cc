#include "archive/Parcelon.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <thread>

#include "archive/KBXErrors.h"
#include "archive/KBXException.h"
#include "archive/KBXPasswordBlock.h"
#include "common/crypto/Bytes.h"

namespace kv::archive {

namespace {
// Byte locked by the one process that may write an archive: far beyond any
// data, below the share-mode markers of the OS layer.
constexpr int64_t kWriterLockOffset = kv::os::FileHandle::kShareMarkerBase - 0x100;
constexpr int32_t kCopyChunk = 102400;

// A handle opened for reading only never changes its file.
bool OpenForWriting(const TUserFileHandle& H) {
  return H.Mode == TParcelon::kModeCreate || (H.Mode & 3) != 0;
}
}  // namespace

TParcelon::TParcelon(const std::string& FileName, uint16_t Mode, const std::string& Password,
                     const std::string& Question, const std::string& Answer,
                     uint8_t CompressionLevel)
    : TParcelon(FileName, Mode, false, Password, Question, Answer, CompressionLevel,
                kDefaultPageSize, kDefaultExtentPageCount, -1) {}

TParcelon::TParcelon(const std::string& FileName, uint16_t Mode, bool InMemory,
                     const std::string& Password, const std::string& Question,
                     const std::string& Answer, uint8_t CompressionLevel, int32_t PageSize,
                     int32_t ExtentPageCount, int64_t PartSize, bool FindEmbedded)
    : FFileName(FileName), FMode(Mode), FInMemory(InMemory), FFindEmbedded(FindEmbedded) {
  struct stat st;
  if (InMemory && Mode == kModeCreate && ::stat(FileName.c_str(), &st) == 0) FMode = Mode = kModeReadWrite;
  if (Mode != kModeCreate && !CheckArchivePassword(FileName, Password, FindEmbedded))
    throw EKBXException("TParcelon.Create - invalid password specified, file name = \"" +
                        FileName + "\"");
  OpenManagers(Password, Question, Answer, Mode, PageSize, ExtentPageCount, PartSize, FindEmbedded);
  if (Mode == kModeCreate) SetCompressionLevel(CompressionLevel);
  else if (!FReadOnly) RemoveLeftovers();
}

// A writer that was stopped leaves temporary copies of stored files and a
// half-made rebuild beside the archive. Holding the right to write (the
// writer lock or an exclusive open), no other writer is at work, so both are
// leftovers of a writer that is gone.
void TParcelon::RemoveLeftovers() {
  // A temporary entry whose pages another entry names is one a replace had
  // already put in place (see PutInPlace): only its entry goes.
  std::set<int32_t> named;
  for (int32_t s = 0; s < FDIR->SlotCount(); ++s) {
    const TKBXDirEntry& e = FDIR->ReadItem(s);
    if (!e.Deleted && !e.Folder && e.FirstMapPage != -1 && !IsTemporaryEntryName(e.Name))
      named.insert(e.FirstMapPage);
  }
  for (int32_t s = 0; s < FDIR->SlotCount(); ++s) {
    const TKBXDirEntry& e = FDIR->ReadItem(s);
    if (e.Deleted || e.Folder || !IsTemporaryEntryName(e.Name) || FDIR->GetOpenCount(s) > 0) continue;
    if (e.FirstMapPage != -1 && named.count(e.FirstMapPage))
      DropEntry(s);
    else
      DeleteSlot(s);
  }
  if (!FInMemory && !FFindEmbedded) ::unlink((FFileName + "_new").c_str());
}

TKBXCoders& TParcelon::Coders() {
  if (!FCoders) FCoders = std::make_unique<TKBXCoders>();
  return *FCoders;
}

int32_t TParcelon::ThreadCount() const {
  if (FThreadCount > 0) return FThreadCount;
  // Asked once: the count is read from the system's files on every call.
  static const int32_t cores = int32_t(std::max(1u, std::thread::hardware_concurrency()));
  return cores;
}

TKBXCoders& TParcelon::WorkerCoders(int32_t Index) {
  if (Index <= 0) return Coders();
  while (int32_t(FWorkerCoders.size()) < Index) FWorkerCoders.push_back(std::make_unique<TKBXCoders>());
  return *FWorkerCoders[size_t(Index - 1)];
}

TParcelon::~TParcelon() {
  try {
    CloseManagers();
  } catch (...) {
  }
  std::error_code ec;
  for (const auto& dir : FExecuteFolders) std::filesystem::remove_all(dir, ec);
}

std::unique_ptr<TParcelon> TParcelon::OpenSelfExtracting(const std::string& ProgramFile,
                                                         const std::string& Password) {
  return std::make_unique<TParcelon>(ProgramFile, kModeReadOnly, false, Password, "", "", 0,
                                     kDefaultPageSize, kDefaultExtentPageCount, -1, true);
}

bool TParcelon::CheckArchivePassword(const std::string& FileName, const std::string& Password,
                                     bool FindEmbedded) {
  TPageFileManager pfm(FileName, kModeReadOnly, Password, "", "", false, kDefaultPageSize,
                       kDefaultExtentPageCount, -1, FindEmbedded);
  return pfm.IsPasswordValid(Password);
}

void TParcelon::TakeWriterLock() {
  // An exclusive open already keeps every other handle out.
  if (FReadOnly || FExclusive || FInMemory || FFindEmbedded) return;
  int rc = FWriterLock.Open(FFileName, kv::os::FileHandle::Access::ReadWrite,
                            kv::os::FileHandle::Share::ReadWrite,
                            kv::os::FileHandle::Disposition::OpenExisting);
  if (rc == 0) rc = FWriterLock.LockRange(kWriterLockOffset, 1);
  if (rc != 0) {
    FWriterLock.Close();
    throw EKBXException("TParcelon.Create - the archive is being written by another program, file name = \"" +
                        FFileName + "\"");
  }
}

void TParcelon::OpenManagers(const std::string& Password, const std::string& Question,
                             const std::string& Answer, uint16_t Mode, int32_t PageSize,
                             int32_t ExtentPageCount, int64_t PartSize, bool FindEmbedded) {
  FPFM = std::make_unique<TPageFileManager>(FFileName, Mode, Password, Question, Answer, FInMemory,
                                            PageSize, ExtentPageCount, PartSize, FindEmbedded);
  if (Mode != kModeCreate && (Mode & 3) != 0 && ChainIsBroken()) {
    // A part is missing: writing would put pages where no part holds them.
    FPFM.reset();
    FPFM = std::make_unique<TPageFileManager>(FFileName, kModeReadOnly, Password, Question, Answer,
                                              FInMemory, PageSize, ExtentPageCount, PartSize,
                                              FindEmbedded);
  }
  FReadOnly = FPFM->ReadOnly();
  FExclusive = FPFM->Exclusive();
  TakeWriterLock();
  FPassword = Password;
  FFSM = std::make_unique<TFreeSpaceManager>(*FPFM);
  FDIR = std::make_unique<TDIRManager>(*FPFM, *FFSM);
  FUFM = std::make_unique<TUserFilePageMapManager>(*FPFM, *FFSM);
  FHandles.clear();
  FNextHandle = 0;
  if (!IsEncrypted()) FPassword.clear();
  // Without a sealed directory page only the block's 16-bit check would
  // stand between a wrong password and the archive.
  if (!FReadOnly && IsEncrypted() && !FPFM->PageKey().empty()) FDIR->EnsurePage();
}

bool TParcelon::ChainIsBroken() {
  TKBXHugeFile& file = FPFM->File();
  if (FInMemory || file.PartCount() == 0) return false;
  const int last = file.PartCount() - 1;
  kv::os::FileHandle part;
  const int rc = part.Open(file.PartFileName(last), kv::os::FileHandle::Access::Read,
                           kv::os::FileHandle::Share::ReadWrite,
                           kv::os::FileHandle::Disposition::OpenExisting);
  if (rc != 0) return rc == ENOENT;  // an exclusive open of our own keeps others out
  uint8_t next = 0;
  size_t done = 0;
  const int64_t at = (last == 0 ? file.EmbeddedOffset() : 0) + kPartNextNameOffset;
  return part.ReadAt(&next, 1, at, &done) != 0 || done != 1 || next != 0;  // names a part not open
}

void TParcelon::CloseManagers() {
  FHandles.clear();
  if (FPFM && !FReadOnly) FPFM->Flush();
  FUFM.reset();
  FDIR.reset();
  FFSM.reset();
  FPFM.reset();
  if (FWriterLock.IsOpen()) FWriterLock.Close();
}

bool TParcelon::IsEncrypted() const { return FPFM->Header().Encrypted == 1; }
uint8_t TParcelon::GetCompressionLevel() const { return FPFM->Header().CompressionLevel; }

void TParcelon::SetCompressionLevel(uint8_t Level) {
  if (FReadOnly || Level > kMaxCompressionLevel) return;
  FPFM->Header().CompressionLevel = Level;
  FPFM->SaveHeader();
}

int64_t TParcelon::GetArchiveSize() const { return FPFM->GetArchiveSize(); }
int64_t TParcelon::GetFreeSpaceSize() const { return FFSM->GetFreeSpaceSize(); }

void TParcelon::NotEnoughSpace() {
  if (OnNotEnoughSpace) OnNotEnoughSpace(*this);
}

void TParcelon::Progress(double Percent) {
  if (OnProgress) OnProgress(*this, FCancel, Percent);
}

TUserFileHandle* TParcelon::FindHandle(int32_t Handle) {
  auto it = FHandles.find(Handle);
  return it == FHandles.end() ? nullptr : &it->second;
}

const TUserFileHandle* TParcelon::Handle(int32_t Handle) const {
  auto it = FHandles.find(Handle);
  return it == FHandles.end() ? nullptr : &it->second;
}

std::string TParcelon::FileKey(const TKBXDirEntry& Entry, const TUserFileHandle& H) const {
  return Entry.Encrypted ? H.PageKey : std::string();  // empty: the archive's page key
}

int32_t TParcelon::FileCreate(const std::string& Name, const std::string& Password,
                              const std::string& Question, const std::string& Answer) {
  FLastError = 0;
  if (FReadOnly) return -1;
  if (FileExists(Name) && !DeleteFile(Name)) return kbxErrFileInUse;
  int32_t slot = FDIR->CreateFileEntry(Name, Password, Question, Answer);
  if (slot < 0) TakeDirectoryError();
  return slot;
}

int32_t TParcelon::FileOpen(const std::string& Name, uint16_t Mode, const std::string& Password,
                            const std::string& Question, const std::string& Answer) {
  FPFM->ForgetLastPage();
  std::string password = Password;
  if (Mode == kModeCreate) {
    int32_t slot = FileCreate(Name, Password, Question, Answer);
    if (slot < 0) return slot;
  } else if (FileExists(Name) && !AskFilePassword(FDIR->ResolvePath(Name), Name, password)) {
    return -1;
  }
  std::string key;
  int32_t slot = FDIR->OpenFileEntry(Name, password, key);
  if (slot < 0) return slot;
  int32_t handle = FNextHandle++;
  FHandles[handle] = TUserFileHandle{slot, 0, Mode, std::move(key)};
  return handle;
}

bool TParcelon::FilePasswordFits(int32_t Slot, const std::string& Password) {
  if (Slot < 0) return false;
  TKBXDirEntry e = FDIR->ReadItem(Slot);
  if (!e.Encrypted) return true;
  std::string key;
  if (!CheckPassword(e.PasswordBlock, Password, key)) return false;
  const bool fits = FileKeyFits(e, key);
  kv::crypto::SecureWipe(key.data(), key.size());
  return fits;
}

bool TParcelon::AskFilePassword(int32_t Slot, const std::string& Name, std::string& Password) {
  while (!FilePasswordFits(Slot, Password)) {
    bool cancel = true;  // a handler clears it to try the password it gives
    if (OnPassword) OnPassword(*this, Name, Password, cancel);
    if (cancel) return false;
  }
  return true;
}

int32_t TParcelon::FileOpenSlot(int32_t Slot, uint16_t Mode, const std::string& Password) {
  FPFM->ForgetLastPage();
  if (Slot < 0 || Slot >= FDIR->SlotCount()) return -1;
  const TKBXDirEntry e = FDIR->ReadItem(Slot);
  if (e.Deleted || e.Folder) return -1;
  std::string password = Password;
  // Only a file with its own password may need its path (to ask for the
  // password); making it for every file would cost a deep tree's depth each.
  if (e.Encrypted && !AskFilePassword(Slot, FDIR->GetFullPath(Slot), password)) return -1;
  std::string key;
  if (e.Encrypted && !CheckPassword(e.PasswordBlock, password, key)) return -1;
  if (!FDIR->OpenSlot(Slot)) return -1;
  const int32_t handle = FNextHandle++;
  FHandles[handle] = TUserFileHandle{Slot, 0, Mode, std::move(key)};
  return handle;
}

// The block's 16-bit check lets one wrong password in 65,536 through; the
// file's sealed pages then decide where they can: a compressed file's first
// page begins with the "AACS" header, and the bytes of the last page beyond
// the size are written as zeros. A file with no such evidence (empty, or
// plain with a full last page) is taken on the block's check alone.
bool TParcelon::FileKeyFits(TKBXDirEntry Entry, const std::string& Key) {
  const int32_t d = FPFM->GetPageDataSize();
  if (Entry.Size <= 0 || Entry.FirstMapPage == -1) return true;
  auto sealedPage = [&](int64_t Position, TKBXPageRecord& Rec) {
    std::vector<int32_t> pages;
    try {
      FUFM->GetPagesForRange(Entry, false, pages, 1, Position);
    } catch (const EKBXException&) {
      return false;  // a damaged map is reported when the file is read
    }
    FPFM->InitPage(Rec);
    return !pages.empty() && FPFM->ReadPage(Rec, pages[0], false, Key, -1, pkFileData) &&
           Rec.Header.Cipher == ckRijndael;
  };
  TKBXPageRecord rec;
  if (sealedPage(0, rec) && std::memcmp(rec.Data.data(), kCompressedSignature.data(), 4) == 0)
    return true;
  const int64_t used = Entry.Size % d;
  if (used == 0 || !sealedPage(Entry.Size - 1, rec)) return true;
  return std::all_of(rec.Data.begin() + used, rec.Data.end(), [](uint8_t b) { return b == 0; });
}

// A sealed file's pages are sealed but for pages that were never written,
// which hold zeros in the clear; a plain file's pages are all clear. A page
// whose flag says otherwise is damage: read by its flag, it would give its
// ciphertext (or noise) as the file's bytes.
bool TParcelon::ReadDataPage(TKBXPageRecord& Rec, int32_t Page, const TKBXDirEntry& Entry,
                             const std::string& Key) {
  if (!FPFM->ReadPage(Rec, Page, false, Key, -1, pkFileData)) {
    FLastError = FPFM->LastError();
    return false;
  }
  const bool sealed = Entry.Encrypted || IsEncrypted();
  const bool fits = Rec.Header.Cipher == ckRijndael
                        ? sealed
                        : !sealed || std::all_of(Rec.Data.begin(), Rec.Data.end(), [](uint8_t b) { return b == 0; });
  if (!fits) FLastError = kbxErrPageChecksum;
  return fits;
}

void TParcelon::FileClose(int32_t Handle) {
  FPFM->ForgetLastPage();
  auto it = FHandles.find(Handle);
  if (it == FHandles.end()) return;
  FDIR->CloseFileEntry(it->second.Slot);
  FHandles.erase(it);
}

int32_t TParcelon::FileRead(int32_t Handle, void* Buffer, int32_t Count) {
  FLastError = 0;
  TUserFileHandle* h = FindHandle(Handle);
  if (!h || Count <= 0 || h->Position < 0) return 0;
  TKBXDirEntry entry = FDIR->ReadItem(h->Slot);
  if (entry.Size <= h->Position) return 0;  // compared first: a damaged size may be near a limit
  const int64_t n = std::min<int64_t>(Count, entry.Size - h->Position);
  std::vector<int32_t> pages;
  FUFM->GetPagesForRange(entry, false, pages, n, h->Position);
  if (pages.empty()) throw EKBXException("TParcelon.FileRead - no pages were found by UFM.");
  const int32_t d = FPFM->GetPageDataSize();
  const std::string key = FileKey(entry, *h);
  TKBXPageRecord rec;
  FPFM->InitPage(rec);
  int64_t done = 0;
  auto* out = static_cast<uint8_t*>(Buffer);
  for (size_t i = 0; i < pages.size() && done < n; ++i) {
    int64_t offset = i == 0 ? h->Position % d : 0;
    int64_t take = std::min<int64_t>(d - offset, n - done);
    if (!ReadDataPage(rec, pages[i], entry, key)) break;
    std::memcpy(out + done, rec.Data.data() + offset, size_t(take));
    done += take;
  }
  h->Position += done;
  return int32_t(done);
}

int32_t TParcelon::FileWrite(int32_t Handle, const void* Buffer, int32_t Count) {
  FLastError = 0;
  TUserFileHandle* h = FindHandle(Handle);
  if (!h || Count <= 0 || h->Position < 0) return 0;
  if (FReadOnly || !OpenForWriting(*h)) {
    FLastError = kbxErrPageDataWrite;
    return 0;
  }
  TKBXDirEntry entry = FDIR->ReadItem(h->Slot);
  const int32_t firstMap = entry.FirstMapPage;
  const int32_t d = FPFM->GetPageDataSize();
  // Pages of a gap before the position and pages the write adds are
  // zero-filled on disk when allocated; the latter need no read here.
  bool ok = h->Position <= entry.Size || FUFM->SetFileSize(entry, true, h->Position);
  if (ok && h->Position > entry.Size) entry.Size = h->Position;
  const int64_t freshFrom = FUFM->PageCountOf(entry.Size);
  std::vector<int32_t> pages;
  if (!ok || !FUFM->GetPagesForRange(entry, true, pages, Count, h->Position)) {
    FLastError = FUFM->LastError();
    FUFM->ClearLastError();
    if (entry.FirstMapPage != firstMap || entry.Size != FDIR->ReadItem(h->Slot).Size)
      FDIR->WriteItem(h->Slot, entry);
    if (FLastError == kbxErrNoSpace) NotEnoughSpace();
    return 0;
  }
  if (pages.empty()) return 0;
  const std::string key = FileKey(entry, *h);
  const uint8_t cipher = (entry.Encrypted || IsEncrypted()) ? ckRijndael : ckNone;
  TKBXPageRecord rec;
  FPFM->InitPage(rec);
  int64_t done = 0;
  const auto* in = static_cast<const uint8_t*>(Buffer);
  for (size_t i = 0; i < pages.size() && done < Count; ++i) {
    int64_t offset = i == 0 ? h->Position % d : 0;
    int64_t take = std::min<int64_t>(d - offset, Count - done);
    if (h->Position / d + int64_t(i) >= freshFrom) {
      std::fill(rec.Data.begin(), rec.Data.end(), 0);
    } else if ((offset > 0 || take < d) && !ReadDataPage(rec, pages[i], entry, key)) {
      break;
    }
    std::memcpy(rec.Data.data() + offset, in + done, size_t(take));
    rec.Header.PageKind = pkFileData;
    rec.Header.Cipher = cipher;
    rec.Header.ChecksumKind = csXor;
    rec.Header.NextPage = -1;
    if (!FPFM->WritePage(rec, pages[i], key, -1)) {
      FLastError = FPFM->LastError();
      break;
    }
    done += take;
  }
  h->Position += done;
  // The pages beyond the bytes written belong to the file only when written.
  entry.Size = std::max(entry.Size, h->Position);
  entry.LastWriteTime = NowFileTime();
  FDIR->WriteItem(h->Slot, entry);
  return int32_t(done);
}

int64_t TParcelon::FileSeek(int32_t Handle, int64_t Offset, int Origin) {
  TUserFileHandle* h = FindHandle(Handle);
  if (!h) return 0;
  // A sum beyond the 64-bit range stops at its limit (no read or write reaches there).
  auto add = [](int64_t a, int64_t b) {
    int64_t r;
    return __builtin_add_overflow(a, b, &r) ? (b < 0 ? INT64_MIN : INT64_MAX) : r;
  };
  switch (Origin) {
    case 0: h->Position = Offset; break;
    case 1: h->Position = add(h->Position, Offset); break;
    case 2: h->Position = add(FDIR->ReadItem(h->Slot).Size, Offset); break;
    default: break;
  }
  return h->Position;
}

int64_t TParcelon::FileGetSize(int32_t Handle) const {
  const TUserFileHandle* h = this->Handle(Handle);
  return h ? FDIR->ReadItem(h->Slot).Size : -1;
}

void TParcelon::ZeroTail(int32_t Slot, const TUserFileHandle& H, int64_t Size) {
  // Bytes after a new end must read as zero when the file grows again.
  const int32_t d = FPFM->GetPageDataSize();
  if (Size % d == 0) return;
  TKBXDirEntry entry = FDIR->ReadItem(Slot);
  std::vector<int32_t> pages;
  FUFM->GetPagesForRange(entry, false, pages, 1, Size);
  if (pages.empty()) return;
  const std::string key = FileKey(entry, H);
  TKBXPageRecord rec;
  FPFM->InitPage(rec);
  if (!ReadDataPage(rec, pages[0], entry, key)) return;
  std::fill(rec.Data.begin() + Size % d, rec.Data.end(), 0);
  FPFM->WritePage(rec, pages[0], key, -1);
}

int64_t TParcelon::FileSetSize(int32_t Handle, int64_t NewSize) {
  FLastError = 0;
  TUserFileHandle* h = FindHandle(Handle);
  if (!h) return kbxErrHandleNotOpen;
  if (FReadOnly || NewSize < 0 || !OpenForWriting(*h)) {
    FLastError = kbxErrPageDataWrite;
    return FLastError;
  }
  TKBXDirEntry entry = FDIR->ReadItem(h->Slot);
  const int64_t oldSize = entry.Size;
  if (!FUFM->SetFileSize(entry, true, NewSize)) {
    FLastError = FUFM->LastError();
    FUFM->ClearLastError();
    if (FLastError == kbxErrNoSpace) NotEnoughSpace();
    return FLastError;
  }
  entry.Size = NewSize;
  entry.LastWriteTime = NowFileTime();
  FDIR->WriteItem(h->Slot, entry);
  if (NewSize < oldSize) ZeroTail(h->Slot, *h, NewSize);
  h->Position = NewSize;
  return NewSize;
}

bool TParcelon::FileExists(const std::string& Name) const { return FDIR->ResolvePath(Name) >= 0; }

int32_t TParcelon::FileGetAttr(const std::string& Name) const {
  int32_t slot = FDIR->ResolvePath(Name);
  return slot < 0 ? 0 : FDIR->ReadItem(slot).Attributes;
}

int32_t TParcelon::FileSetAttr(const std::string& Name, int32_t Attr) {
  int32_t slot = FDIR->ResolvePath(Name);
  if (slot < 0 || FReadOnly) return -1;
  TKBXDirEntry e = FDIR->ReadItem(slot);
  // The folder bit follows the entry's kind, never the caller.
  e.Attributes = (Attr & ~faDirectory) | (e.Folder ? faDirectory : 0);
  FDIR->WriteItem(slot, e);
  return 0;
}

int32_t TParcelon::FileAge(const std::string& Name) const {
  int32_t slot = FDIR->ResolvePath(Name);
  return slot < 0 ? -1 : FileTimeToLocalDos(FDIR->ReadItem(slot).LastWriteTime);
}

bool TParcelon::DeleteFile(const std::string& Name) {
  if (FReadOnly) return false;
  return DeleteSlot(FDIR->ResolvePath(Name));
}

bool TParcelon::DeleteSlot(int32_t slot) {
  if (slot < 0 || FDIR->GetOpenCount(slot) > 0) return false;
  TKBXDirEntry e = FDIR->ReadItem(slot);
  if (e.Folder) return false;  // folders go through RemoveDir and DeleteDirectory
  // The entry lets go of its pages before they are freed: a crash in between
  // leaks pages (compaction recovers them) but never hands out pages in use.
  TKBXDirEntry pages = DropEntry(slot);
  FUFM->ReleaseAll(pages);
  return true;
}

TKBXDirEntry TParcelon::DropEntry(int32_t Slot) {
  const TKBXDirEntry was = FDIR->ReadItem(Slot);
  TKBXDirEntry e = was;
  e.Deleted = true;
  e.LastWriteTime = e.LastAccessTime = NowFileTime();
  e.Size = 0;
  e.FirstMapPage = -1;
  FDIR->WriteItem(Slot, e);
  return was;
}

bool TParcelon::RenameFile(const std::string& OldName, const std::string& NewName) {
  return !FReadOnly && FDIR->RenameItem(OldName, NewName);
}

bool TParcelon::CopyFile(const std::string& Source, const std::string& Dest,
                         const std::string& Password) {
  if (FReadOnly) return false;
  int32_t src = FDIR->ResolvePath(Source);
  if (src < 0 || FDIR->ReadItem(src).Folder) return false;
  if (FDIR->ResolvePath(Dest) == src) return false;  // a file never copies onto itself
  TKBXPasswordBlock block = FDIR->ReadItem(src).PasswordBlock;
  const int32_t attrs = FDIR->ReadItem(src).Attributes;
  int32_t in = FileOpen(Source, 32, Password);
  if (in < 0) return false;
  // The copy goes to a temporary entry: an existing Dest stays whole until the copy is complete.
  const std::string temp = TempNameFor(Dest, kTempCopyTag);
  if (FileCreate(temp, Password) < 0) {
    FileClose(in);
    return false;
  }
  SetPasswordBlock(temp, block);
  FileSetAttr(temp, attrs);
  int32_t out = FileOpen(temp, 18, Password);
  if (out < 0) {
    FileClose(in);
    DeleteFile(temp);
    return false;
  }
  const int64_t size = FDIR->ReadItem(src).Size;
  if (OnFileProgress) OnFileProgress(*this, Dest, 0);
  std::vector<uint8_t> buf(kCopyChunk);
  bool ok = true;
  for (int64_t copied = 0; copied < size;) {
    int32_t want = int32_t(std::min<int64_t>(kCopyChunk, size - copied));
    if (FileRead(in, buf.data(), want) != want || FileWrite(out, buf.data(), want) != want) {
      ok = false;
      break;
    }
    copied += want;
    if (OnFileProgress) OnFileProgress(*this, Dest, double(copied) / double(size) * 100.0);
  }
  FileClose(in);
  FileClose(out);
  if (!ok) {
    const int32_t error = FLastError;
    DeleteFile(temp);
    FLastError = error;
    return false;
  }
  if (!PutInPlace(temp, Dest)) return false;
  if (OnFileProgress) OnFileProgress(*this, Dest, 100);
  return true;
}

std::string TParcelon::TempNameFor(const std::string& Name, const char* Tag) const {
  std::string temp;
  for (int n = 0; temp.empty() || FileExists(temp); ++n) temp = Name + Tag + std::to_string(n);
  return temp;
}

// A replace never has a moment without Name: the old entry's slot takes the
// complete temporary entry in one page write, the temporary slot then lets go
// of the pages it now shares, and only then are the old pages freed. A writer
// stopped between the first two writes leaves a temporary entry sharing its
// pages with Name, which the next writable open drops without freeing them;
// stopped after, it leaks the old pages (compaction recovers them).
bool TParcelon::PutInPlace(const std::string& Temp, const std::string& Name) {
  const int32_t temp = FDIR->ResolvePath(Temp);
  const int32_t old = FDIR->ResolvePath(Name);
  if (old >= 0 && temp >= 0 && old != temp) {
    const TKBXDirEntry oldEntry = FDIR->ReadItem(old);
    if (oldEntry.Folder || FDIR->GetOpenCount(old) > 0 || FDIR->GetOpenCount(temp) > 0) {
      DeleteFile(Temp);
      return false;
    }
    TKBXDirEntry swapped = FDIR->ReadItem(temp);
    swapped.Name = oldEntry.Name;
    swapped.Parent = oldEntry.Parent;
    FDIR->WriteItem(old, swapped);
    DropEntry(temp);
    TKBXDirEntry pages = oldEntry;
    FUFM->ReleaseAll(pages);
    return true;
  }
  bool hasFolder;
  std::string folder, name;
  SplitArchivePath(Name, hasFolder, folder, name);
  if (RenameFile(Temp, hasFolder ? (folder.empty() ? "\\" : folder + "\\") + name : name)) return true;
  DeleteFile(Temp);
  return false;
}

bool TParcelon::MoveFile(const std::string& Source, const std::string& Dest,
                         const std::string& Password) {
  return CopyFile(Source, Dest, Password) && DeleteFile(Source);
}

bool TParcelon::GetPasswordBlock(const std::string& Name, TKBXPasswordBlock& Block) const {
  return FDIR->GetPasswordBlock(Name, Block);
}

void TParcelon::SetPasswordBlock(const std::string& Name, const TKBXPasswordBlock& Block) {
  if (!FReadOnly) FDIR->SetPasswordBlock(Name, Block);
}

int32_t TParcelon::FindFirst(const std::string& Mask, int32_t Attr, TKBXSearchRec& SearchRec) {
  return FDIR->FindFirst(Mask, Attr, SearchRec);
}
int32_t TParcelon::FindNext(TKBXSearchRec& SearchRec) { return FDIR->FindNext(SearchRec); }
void TParcelon::FindClose(TKBXSearchRec& SearchRec) { FDIR->FindClose(SearchRec); }

std::string TParcelon::GetCurrentDir() const { return FDIR->GetCurrentDir(); }
bool TParcelon::SetCurrentDir(const std::string& Path) { return FDIR->SetCurrentDir(Path); }

void TParcelon::TakeDirectoryError() {
  if (FDIR->LastError() == 0) return;
  FLastError = FDIR->LastError();
  FDIR->SetLastError(0);
  if (FLastError == kbxErrNoSpace) NotEnoughSpace();
}

bool TParcelon::CreateDir(const std::string& Path) {
  if (FReadOnly) return false;
  bool ok = FDIR->CreateDir(Path);
  if (!ok) TakeDirectoryError();
  return ok;
}

bool TParcelon::ForceDirectories(const std::string& Path) {
  if (FReadOnly) return false;
  bool ok = FDIR->ForceDirectories(Path);
  if (!ok) TakeDirectoryError();
  return ok;
}

bool TParcelon::RemoveDir(const std::string& Path) { return !FReadOnly && FDIR->RemoveDir(Path); }
bool TParcelon::DirectoryExists(const std::string& Path) { return FDIR->DirectoryExists(Path); }

bool TParcelon::DirectoryIsEmpty(const std::string& Path) {
  int32_t slot = FDIR->ResolvePath(Path);
  if (slot < -1) return true;
  TKBXSearchRec rec;
  std::string mask = FDIR->GetFullPath(slot);
  if (mask.back() != '\\') mask += '\\';
  bool empty = FDIR->FindFirst(mask + "*.*", faAnyFile, rec) != 0;
  FDIR->FindClose(rec);
  return empty;
}

int32_t TParcelon::DeleteFilesIn(const std::string& Folder, const std::string& Pattern,
                                 int32_t Attr, bool Recursive) {
  FCancel = false;
  int32_t count = 0;
  TKBXSearchRec rec;
  std::string base = Folder;
  if (base.empty() || base.back() != '\\') base += '\\';
  for (int32_t rc = FDIR->FindFirst(base + Pattern, Attr, rec); rc == 0; rc = FDIR->FindNext(rec)) {
    std::string path = base + rec.Name;
    if (FDIR->ReadItem(rec.Slot).Folder) {
      if (Recursive) count += DeleteFilesIn(path, Pattern, Attr, Recursive);
      if (!FDIR->RemoveDir(path)) {
        FDIR->FindClose(rec);
        throw EKBXException("TParcelon.DeleteFiles - could not delete directory '" + path + "'");
      }
    } else if ((rec.Attr & rec.ExcludeAttr) == 0 && KBXMatchesMask(rec.Name, Pattern)) {
      if (DeleteFile(path)) ++count;
    }
  }
  FDIR->FindClose(rec);
  return count;
}

int32_t TParcelon::DeleteFiles(const std::string& Mask, int32_t Attr, bool Recursive) {
  if (FReadOnly) return 0;
  std::string mask = Mask;
  if (!mask.empty() && (mask.back() == '\\' || mask.back() == '/')) mask.pop_back();
  bool hasFolder;
  std::string folder, pattern;
  SplitArchivePath(mask, hasFolder, folder, pattern);
  if (pattern.empty()) pattern = "*.*";
  int32_t start = hasFolder ? (folder.empty() ? -1 : FDIR->ResolvePath(folder))
                            : FDIR->ResolvePath(FDIR->GetCurrentDir());
  if (start < -1) return 0;
  return DeleteFilesIn(FDIR->GetFullPath(start), pattern, Attr, Recursive);
}

int32_t TParcelon::DeleteDirectory(const std::string& Path) {
  if (FReadOnly || FDIR->ResolvePath(Path) < 0) return 0;
  if (DirectoryIsEmpty(Path)) {
    FDIR->RemoveDir(Path);
    return 0;
  }
  std::string path = FDIR->GetFullPath(FDIR->ResolvePath(Path));
  int32_t count = DeleteFilesIn(path, "*.*", faAnyFile, true);
  FDIR->RemoveDir(path);
  return count;
}

}  // namespace kv::archive
