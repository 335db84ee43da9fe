#include "engine/storage/pages/ZYRDiskPageManager.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <exception>
#include <mutex>
#include <utility>
#include <vector>

#include "engine/base/runtime/ZYRException.h"
#include "engine/storage/pages/ZYRCryptoPageCipher.h"
#include "engine/storage/pages/ZYRDatabaseFreeSpaceManager.h"

namespace kv::engine {

using namespace dbformat;

namespace {
constexpr size_t kSearchChunk = 65535;
}

TZYRDiskPageManager::TZYRDiskPageManager(const TZYRLockParams& LockParams)
    : FLockParams(LockParams) {}

TZYRDiskPageManager::~TZYRDiskPageManager() {
  try {
    CloseFile();
  } catch (...) {
    // A destructor cannot report; the handle is closed by its own destructor.
  }
}

[[noreturn]] void TZYRDiskPageManager::RaiseDamaged(const std::string& Why) const {
  throw EZYRException::CreateFmt(10478, "Invalid database file %s - damaged header: %s",
                                 FDatabaseFile.GetFileName(), Why);
}

void TZYRDiskPageManager::SetCryptoInfo(const TZYRCryptoInfo& Info) {
  FCipher = std::make_unique<TZYRCryptoPageCipher>(Info);
}

void TZYRDiskPageManager::InitFileHeader() {
  FHeader.InitNew();
  FReservedLength = kReservedLength;
}

void TZYRDiskPageManager::CreateFile(const std::string& FileName, int32_t PageSize,
                                     int32_t ExtentPageCount) {
  if (FDatabaseFile.IsOpened())
    throw EZYRException::CreateFmt(10461, "Error - database file %s is in use.",
                                   FDatabaseFile.GetFileName());
  // Refused before the file is touched: a bad geometry must not replace a file.
  if (PageSize < kMinPageSize || PageSize > 65535)
    throw EZYRException::CreateFmt(10717, "Error - invalid page size = %d", PageSize);
  TZYRDatabaseFreeSpaceManager::CheckGeometry(PageSize, ExtentPageCount);
  // A journal beside the name belongs to the file being replaced: it goes
  // first, so that it can never be rolled back into the new file.
  FJournal.Attach(FileName, FLockParams);
  FJournal.Discard();
  FImages.Clear();
  FDatabaseFile.CreateFile(FileName);
  FExclusive = true;  // created read-write and shared with nobody
  FPagesWrittenTo = 0;
  InitFileHeader();
  FHeader.SetPageSize(static_cast<uint16_t>(PageSize));
  FHeader.SetExtentPageCount(static_cast<uint16_t>(ExtentPageCount));
  FBaseOffset = 0;
  if (FCipher) FCipher->CreateKeyCheckBlock(FHeader.KeyCheckBlock());
  SetGeometry(PageSize, kPageHeaderSize);
  FReadOnly = false;
  WriteHeader();
  FPagesStart = kHeaderSize + 2 + FReservedLength;
  FStateLockOffset = kStateLockOffset;
  FFreeSpaceManager = std::make_unique<TZYRDatabaseFreeSpaceManager>(this, FLockParams);
  FFreeSpaceManager->InitNew();
  FExclusive = true;
}

void TZYRDiskPageManager::OpenFile(const std::string& FileName, bool& ReadOnly, bool Exclusive,
                                   bool NoKeyCheck) {
  // Refused before anything changes: the open store keeps its mode.
  if (FDatabaseFile.IsOpened())
    throw EZYRException::CreateFmt(10462, "Error - database file %s is in use.",
                                   FDatabaseFile.GetFileName());
  FExclusive = Exclusive;
  FReadOnly = ReadOnly;
  FCounterConfirmed = false;  // the first reading looks at the journal
  FPagesWrittenTo = 0;
  uint8_t access = ReadOnly ? 0 : 1;
  uint8_t share = Exclusive ? 0 : 1;
  FImages.Clear();
  FDatabaseFile.OpenFile(FileName, access, share);
  ReadOnly = access == 0;
  FReadOnly = ReadOnly;
  // A refused file is not kept open: an exclusive handle would lock others out.
  try {
    // A commit a dead writer left half done is undone before anything is read.
    FJournal.Attach(FileName, FLockParams);
    const bool rolledBack = FJournal.Recover(FDatabaseFile, ReadOnly);
    int64_t base = FindSignature();
    if (base < 0)
      throw EZYRException::CreateFmt(11289, "Invalid database file %s - Ostravine signature not found",
                                     FileName);
    FBaseOffset = base;
    ReadHeader();
    if (FCipher) FCipher->SetAlgorithmAndMode(FHeader.CryptoAlgorithm(), FHeader.CryptoMode());
    if (!FHeader.HasSignature())
      throw EZYRException::CreateFmt(10470, "Invalid signature = %s. Should be %s",
                                     std::string(reinterpret_cast<const char*>(FHeader.Bytes.data()), 4),
                                     std::string(kSignature, 4));
    if (!IsAcceptedVersion(FHeader.Version()))
      throw EZYRException::CreateFmt(10637, "Invalid version number = %f. Should be %f",
                                     FHeader.Version(), kFormatVersion);
    ValidateHeader(base);
    if (!NoKeyCheck && FHeader.CryptoAlgorithm() != 0 &&
        !(FCipher && FCipher->VerifyKeyCheckBlock(FHeader.KeyCheckBlock())))
      throw EZYRException::CreateFmt(10712, "Error opening database file '%s', invalid encryption key",
                                     FileName);
    FFreeSpaceManager = std::make_unique<TZYRDatabaseFreeSpaceManager>(this, FLockParams);
    UseHeaderGeometry(base);
    if (!rolledBack && !Exclusive && FJournal.Probe(ReadOnly) != TZYRRollbackJournal::TProbe::None) {
      // Recover found the journal's lock taken: by a writer inside its commit,
      // or by another opener putting a dead writer's journal back. Neither is
      // read through: the state byte waits for the commit, and the journal is
      // then gone, put back here, or refused as still being put back.
      SettleJournal();
    } else if (rolledBack) {
      // The dead writer may have published counter n + 1 before it died, and a
      // live process may hold its pages stamped so; the rolled-back header says
      // n. Two steps past it make every such page stale.
      TZYRStateLockGuard hold(*this, FLockParams);
      if (!hold.Held())
        throw EZYRException::CreateFmt(10638, "Error locking State in database '%s'", FileName);
      MoveCounterPastRollback(true);
      ReclaimLeftPages();
    }
  } catch (...) {
    FFreeSpaceManager.reset();
    FDatabaseFile.CloseFile();
    throw;
  }
}

void TZYRDiskPageManager::ValidateHeader(int64_t Base) {
  int64_t fileSize = FDatabaseFile.GetSize();
  int64_t pagesStart = Base + FHeader.HeaderSize() + 2 + FReservedLength;
  if (FHeader.HeaderSize() < kHeaderSize) RaiseDamaged("header size below 294");
  if (pagesStart > fileSize) RaiseDamaged("reserved block beyond the end of the file");
  int32_t pageSize = FHeader.PageSize();
  if (pageSize < kMinPageSize) RaiseDamaged("page size too small");
  int32_t extent = FHeader.ExtentPageCount();
  if (extent < kMinExtentPageCount || (int64_t{8} * (pageSize - kPageHeaderSize)) % extent != 0)
    RaiseDamaged("extent page count does not divide a map page");
  int32_t count = FHeader.PageCount();
  if (count < 3) RaiseDamaged("fewer than the three map pages");
  if (pagesStart + int64_t{count} * pageSize > fileSize) RaiseDamaged("page count beyond the file");
}

void TZYRDiskPageManager::UseHeaderGeometry(int64_t Base) {
  FPagesStart = Base + FHeader.HeaderSize() + 2 + FReservedLength;
  SetGeometry(FHeader.PageSize(), kPageHeaderSize);
  FStateLockOffset = FHeader.HeaderSize() + 2;
}

void TZYRDiskPageManager::CloseFile() {
  // Closing always finishes: a failed flush still closes the file and drops
  // the free-space manager, and the first failure is reported afterwards.
  std::exception_ptr failure;
  FCommitLock.reset();
  FImages.Clear();
  if (FDatabaseFile.IsOpened()) {
    if (!FReadOnly) {
      // An idle journal goes with the last writer; under the state byte no
      // other process is inside a commit.
      try {
        TZYRStateLockGuard hold(*this, TZYRLockParams{1, 0});
        if (hold.Held()) FJournal.Remove();
      } catch (...) {
      }
    }
    FJournal.Close();
    DropPreparedPages();
    try {
      Flush();
    } catch (...) {
      failure = std::current_exception();
    }
    try {
      FDatabaseFile.CloseFile();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  FFreeSpaceManager.reset();
  FStateLockDepth = 0;
  if (failure) std::rethrow_exception(failure);
}

void TZYRDiskPageManager::ReadHeader() {
  std::lock_guard guard(GetLock());
  if (!FDatabaseFile.IsOpened()) throw EZYRException(10459, "Error - database file is not opened.");
  // The header and the reserved length in one read when the header has its usual size.
  uint8_t raw[kHeaderSize + 2];
  size_t got = FDatabaseFile.ReadBuffer(raw, 10464, FBaseOffset, sizeof raw);
  if (got < kHeaderSize) RaiseDamaged("header cut short");
  std::memcpy(FHeader.Bytes.data(), raw, kHeaderSize);
  FWrittenPageCount = FHeader.PageCount();
  if (FHeader.HeaderSize() == kHeaderSize && got == sizeof raw) {
    FReservedLength = LoadLE16(raw + kHeaderSize);
  } else {
    uint8_t n[2];
    if (FDatabaseFile.ReadBuffer(n, 10465, FBaseOffset + FHeader.HeaderSize(), 2) != 2)
      RaiseDamaged("reserved length cut short");
    FReservedLength = LoadLE16(n);
  }
}

void TZYRDiskPageManager::WriteHeader() {
  if (FReadOnly) return;
  std::lock_guard guard(GetLock());
  if (!FDatabaseFile.IsOpened()) throw EZYRException(10460, "Error - database file is not opened.");
  uint16_t headerSize = FHeader.HeaderSize();
  if (headerSize == kHeaderSize) {
    uint8_t raw[kHeaderSize + 2];
    std::memcpy(raw, FHeader.Bytes.data(), kHeaderSize);
    StoreLE16(raw + kHeaderSize, FReservedLength);
    FDatabaseFile.WriteBuffer(raw, 10462, FBaseOffset, sizeof raw);
  } else {
    uint8_t n[2];
    StoreLE16(n, FReservedLength);
    FDatabaseFile.WriteBuffer(FHeader.Bytes.data(), 10462, FBaseOffset, kHeaderSize);
    FDatabaseFile.WriteBuffer(n, 10463, FBaseOffset + headerSize, 2);
  }
  // Only a file without pages can be shorter than its header and reserved block.
  int64_t minimum = FBaseOffset + headerSize + FReservedLength + 2;
  if (FHeader.PageCount() <= 0 && FDatabaseFile.GetSize() < minimum) FDatabaseFile.SetSize(minimum);
  FWrittenPageCount = FHeader.PageCount();
}

int64_t TZYRDiskPageManager::PageOffset(int32_t PageNo) const {
  if (PageNo < 0) throw EZYRException::CreateFmt(10471, "Invalid PageNo = %d", PageNo);
  return FPagesStart + int64_t{PageNo} * GetPageSize();
}

void TZYRDiskPageManager::AddPages(int32_t Count) {
  if (Count <= 0) return;
  std::lock_guard guard(GetLock());
  FHeader.SetPageCount(FHeader.PageCount() + Count);
  // An exclusive file grows on disk when the store flushes. A shared one
  // grows now; its header follows once the maps of the new pages are written
  // (WriteGrownHeader), so that no header ever counts a map page not yet there.
  // Inside a many-page allocation a shared file waits for FlushDeferred too.
  if (FExclusive || FDeferGrowth) return;
  int64_t wanted = FPagesStart + int64_t{FHeader.PageCount()} * GetPageSize();
  if (FDatabaseFile.GetSize() < wanted) FDatabaseFile.SetSize(wanted);
}

void TZYRDiskPageManager::WriteGrownHeader() {
  std::lock_guard guard(GetLock());
  if (!FExclusive && !FDeferGrowth && FHeader.PageCount() != FWrittenPageCount) WriteHeader();
}

void TZYRDiskPageManager::SetLastPageNo(int32_t PageNo) {
  std::lock_guard guard(GetLock());
  FHeader.SetPageCount(PageNo + 1);
  if (FExclusive || FDeferGrowth) return;  // cut when the store flushes
  // The header first: a file cut before its header would no longer open.
  WriteHeader();
  int64_t wanted = FPagesStart + int64_t{PageNo + 1} * GetPageSize();
  if (FDatabaseFile.GetSize() != wanted) FDatabaseFile.SetSize(wanted);
}

void TZYRDiskPageManager::FlushDeferred() {
  std::lock_guard guard(GetLock());
  if (FReadOnly || !FDatabaseFile.IsOpened()) return;
  const int32_t count = FHeader.PageCount();
  // Pages written early past the count (a cancelled growth that never
  // reached the header) leave bytes behind the last page: cut off too. (A
  // shared file is cut at once, and may have grown since in another process.)
  const bool writtenPast = FExclusive && FPagesWrittenTo > count;
  if (count == FWrittenPageCount && !writtenPast) {
    if (FFreeSpaceManager) FFreeSpaceManager->FlushMaps();
    return;
  }
  // Whatever the process is killed at, the header counts only pages that are
  // inside the file and whose map pages are written, and the maps mark no
  // page of a commit free (pages may be free in the maps, never the reverse;
  // bits beyond the header's count are never read). So a growing file gets
  // its size, then its maps, then its header; a shrinking one its maps, then
  // its header, then its size.
  const int64_t wanted = FPagesStart + int64_t{count} * GetPageSize();
  if (count > FWrittenPageCount) {
    if (FDatabaseFile.GetSize() < wanted) FDatabaseFile.SetSize(wanted);
    if (FFreeSpaceManager) FFreeSpaceManager->FlushMaps();
    WriteHeader();
    if (writtenPast && FDatabaseFile.GetSize() > wanted) FDatabaseFile.SetSize(wanted);
  } else {
    if (FFreeSpaceManager) FFreeSpaceManager->FlushMaps();
    if (count != FWrittenPageCount) WriteHeader();
    if (FDatabaseFile.GetSize() != wanted) FDatabaseFile.SetSize(wanted);
  }
  FPagesWrittenTo = count;
}

bool TZYRDiskPageManager::IsSignatureAt(int64_t Offset) {
  if (Offset + kHeaderSize >= FDatabaseFile.GetSize()) return false;
  int64_t position = FDatabaseFile.GetPosition();
  TZYRDatabaseHeader candidate;
  size_t got = FDatabaseFile.ReadBuffer(candidate.Bytes.data(), 11295, Offset, kHeaderSize);
  FDatabaseFile.SetPosition(position);
  return got == kHeaderSize && candidate.HasSignature() &&
         candidate.Version() >= kMinVersion && candidate.Version() < kMaxVersion;
}

int64_t TZYRDiskPageManager::FindSignature() {
  if (IsSignatureAt(0)) return 0;
  int64_t position = FDatabaseFile.GetPosition();
  int64_t size = FDatabaseFile.GetSize();
  std::vector<uint8_t> chunk(kSearchChunk);
  int64_t result = -1;
  // Chunks overlap by three bytes so that a signature across a boundary is found.
  for (int64_t start = 0; start < size && result < 0;) {
    size_t want = static_cast<size_t>(std::min<int64_t>(kSearchChunk, size - start));
    size_t got = FDatabaseFile.ReadBuffer(chunk.data(), 11293, start, want);
    for (size_t i = 0; i + 4 <= got; ++i) {
      if (chunk[i] == uint8_t(kSignature[0]) && std::memcmp(&chunk[i + 1], kSignature + 1, 3) == 0 &&
          IsSignatureAt(start + int64_t(i))) {
        result = start + int64_t(i);
        break;
      }
    }
    if (got < 4 || start + int64_t(got) >= size) break;
    start += int64_t(got) - 3;
  }
  FDatabaseFile.SetPosition(position);
  return result;
}

bool TZYRDiskPageManager::IsDatabaseFile(const std::string& FileName) {
  if (FDatabaseFile.IsOpened()) {
    if (FileName != FDatabaseFile.GetFileName())
      throw EZYRException::CreateFmt(
          11296, "Invalid parameter DatabaseFileName = %s, FDatabaseFile.FileName = %s", FileName,
          FDatabaseFile.GetFileName());
    return FindSignature() >= 0;
  }
  uint8_t access = 0, share = 1;
  FDatabaseFile.OpenFile(FileName, access, share);
  bool found = false;
  try {
    found = FindSignature() >= 0;
  } catch (...) {
    FDatabaseFile.CloseFile();
    throw;
  }
  FDatabaseFile.CloseFile();
  return found;
}

void TZYRDiskPageManager::RemoveFromFile(const std::string& FileName) {
  if (FDatabaseFile.IsOpened()) {
    FDatabaseFile.SetSize(FBaseOffset);
    FJournal.Discard();
    return;
  }
  if (!DatabaseFileExists(FileName)) return;
  uint8_t access = 1, share = 0;
  FDatabaseFile.OpenFile(FileName, access, share);
  try {
    // The header to cut behind is the committed one; the journal goes with the database.
    FJournal.Attach(FileName, FLockParams);
    FJournal.Recover(FDatabaseFile, false);
    int64_t base = FindSignature();
    if (base >= 0) {
      // Cut only behind a header that holds up as a whole.
      FBaseOffset = base;
      ReadHeader();
      ValidateHeader(base);
      FDatabaseFile.SetSize(base);
      FJournal.Discard();
    }
  } catch (...) {
    FDatabaseFile.CloseFile();
    throw;
  }
  FDatabaseFile.CloseFile();
}

bool TZYRDiskPageManager::DatabaseFileExists(const std::string& FileName) {
  bool readOnly = false;
  return os::FileHandle::QueryFile(FileName, &readOnly) == 0;
}

// ---------------------------------------------------------------------------
// Page input and output

int32_t TZYRDiskPageManager::GetPageCount() {
  std::lock_guard guard(GetLock());
  // An exclusive file changes only through us: the copy is the truth.
  if (!FExclusive) ReadHeader();
  return FHeader.PageCount();
}

int32_t TZYRDiskPageManager::GetKnownPageCount() {
  std::lock_guard guard(GetLock());
  return FHeader.PageCount();
}

int32_t TZYRDiskPageManager::GetStateCounter() {
  std::lock_guard guard(GetLock());
  // An exclusive file changes only through us.
  if (FExclusive) return FHeader.StateCounter();
  ReadHeader();
  const int32_t counter = FHeader.StateCounter();
  // The read path of a shared file: one header read, and nothing more unless
  // a commit moved the counter.
  if (FCounterConfirmed && counter == FConfirmedCounter) return counter;
  return ConfirmStateCounter(counter);
}

int32_t TZYRDiskPageManager::GetKnownStateCounter() {
  std::lock_guard guard(GetLock());
  // Older than the file's at worst: a page stamped with it is read once more.
  if (FExclusive) return FHeader.StateCounter();
  return FCounterConfirmed ? FConfirmedCounter : FHeader.StateCounter() - 1;
}

int32_t TZYRDiskPageManager::GetLockedStateCounter() {
  std::lock_guard guard(GetLock());
  // A dead writer's journal is rolled back as for any reader. A live commit
  // cannot be writing the caller's pages: their writers are locked out, and
  // every commit of them finished before the lock was granted, with a
  // counter no higher than the header's. So a page stamped with at least the
  // header's counter is current, and one read now may carry it.
  GetStateCounter();
  return FHeader.StateCounter();
}

int32_t TZYRDiskPageManager::ConfirmStateCounter(int32_t Counter) {
  switch (FJournal.Probe(FReadOnly)) {
    case TZYRRollbackJournal::TProbe::None:
      // No commit runs on this counter: the pages read from now on are of a
      // finished commit (or newer, which costs one needless read later).
      FConfirmedCounter = Counter;
      FCounterConfirmed = true;
      return Counter;
    case TZYRRollbackJournal::TProbe::Live:
      // A writer is inside its commit: its table locks keep us off its pages,
      // and pages read now keep the counter of before it, to be read again
      // once it has finished. The journal's copy of the header names the
      // last finished commit, which may be newer than the last we confirmed.
      if (const std::optional<int32_t> finished = FJournal.LiveCounter())
        return FCounterConfirmed ? std::max(*finished, FConfirmedCounter) : *finished;
      return FCounterConfirmed ? FConfirmedCounter : Counter - 1;
    case TZYRRollbackJournal::TProbe::Dead:
      break;
  }
  SettleJournal();
  return FConfirmedCounter;
}

void TZYRDiskPageManager::SettleJournal() {
  // Under the state byte no live commit runs, and no other reader rolls the
  // same journal back; a read-only handle is refused (50038) by Recover.
  TZYRStateLockGuard hold(*this, FLockParams);
  if (!hold.Held())
    throw EZYRException::CreateFmt(10638, "Error locking State in database '%s'",
                                   FDatabaseFile.GetFileName());
  for (;;) {
    switch (FJournal.Probe(FReadOnly)) {
      case TZYRRollbackJournal::TProbe::None:
        ReadHeader();
        FConfirmedCounter = FHeader.StateCounter();
        FCounterConfirmed = true;
        return;
      case TZYRRollbackJournal::TProbe::Dead:
        // Recover answers false when the journal went invalid meanwhile or
        // its lock outlasted the retries: the next probe tells which.
        if (FJournal.Recover(FDatabaseFile, FReadOnly)) {
          MoveCounterPastRollback(true);
          ReclaimLeftPages();
          return;
        }
        if (FJournal.Probe(FReadOnly) == TZYRRollbackJournal::TProbe::None) continue;
        [[fallthrough]];
      case TZYRRollbackJournal::TProbe::Live:
        // No commit runs while we hold the state byte: the lock is another
        // opener's, still putting the journal back after our wait.
        FJournal.RaiseBusy();
    }
  }
}

void TZYRDiskPageManager::ReclaimLeftPages() {
  const std::vector<int32_t> pages = FJournal.TakeLeftPages();
  if (pages.empty() || FReadOnly || !FFreeSpaceManager) return;
  try {
    FFreeSpaceManager->Reclaim(pages);
    FlushDeferred();
    // Bytes behind the last page belong to no page: growth of the dead commit.
    if (!FExclusive) ReadHeader();
    const int64_t end = FPagesStart + int64_t{FHeader.PageCount()} * GetPageSize();
    if (FDatabaseFile.GetSize() > end) FDatabaseFile.SetSize(end);
  } catch (...) {
    // Pages that cannot be given back now only stay taken, as before.
  }
}

void TZYRDiskPageManager::KeepPageCountAfterRollback(int32_t Count) {
  // The journal put back the header with the page count on disk before the
  // commit; an exclusive file's count in memory (and its maps) go on
  // counting the session's new pages, which it keeps for a retry or a
  // cancel. The next flush writes size, maps and header again.
  if (FExclusive && Count > FHeader.PageCount()) FHeader.SetPageCount(Count);
}

void TZYRDiskPageManager::MoveCounterPastRollback(bool Sync) {
  FImages.Clear();  // bytes were put back
  ReadHeader();
  FHeader.SetStateCounter(FHeader.StateCounter() + 2);
  WriteHeader();
  if (Sync) FDatabaseFile.SyncData();
  FConfirmedCounter = FHeader.StateCounter();
  FCounterConfirmed = true;
}

int32_t TZYRDiskPageManager::BeginCommit() {
  auto hold = std::make_unique<TZYRStateLockGuard>(*this, FLockParams);
  if (!hold->Held())
    throw EZYRException::CreateFmt(10638, "Error locking State in database '%s'",
                                   FDatabaseFile.GetFileName());
  if (!FExclusive) ReadHeader();  // a failure gives the byte back with the guard
  // A shared file's header in memory is now the file's: its journal record
  // needs no read of its own.
  FCommitHeaderKnown = !FExclusive && FHeader.HeaderSize() == kHeaderSize;
  if (FCommitHeaderKnown) {
    std::memcpy(FCommitHeaderBytes.data(), FHeader.Bytes.data(), kHeaderSize);
    StoreLE16(FCommitHeaderBytes.data() + kHeaderSize, FReservedLength);
  }
  // The pages our last commits wrote hold those bytes still when no one
  // committed since (a commit, or a rollback of one, moves the counter).
  if (FExclusive || IsEncrypted())
    FImages.Clear();
  else
    FImages.KeepIfAt(FHeader.StateCounter());
  FCommitLock = std::move(hold);
  FCommitCounter = FHeader.StateCounter() + 1;
  FCounterPublished = false;
  return FCommitCounter;
}

void TZYRDiskPageManager::PrepareCommit(const TZYRPageList& Pages, const TZYRPageRuns& NewPages,
                                        const std::vector<int32_t>& ParkedPages) {
  if (FReadOnly) return;  // nothing can be written: the writes fail, the journal is not needed
  std::vector<TZYRPageRuns::TRun> fresh(NewPages.Runs());
  std::sort(fresh.begin(), fresh.end(), [](auto& a, auto& b) { return a.First < b.First; });
  const auto isNew = [&](int32_t No) {
    auto it = std::upper_bound(fresh.begin(), fresh.end(), No, [](int32_t n, auto& r) { return n < r.First; });
    return it != fresh.begin() && int64_t(No) < int64_t(std::prev(it)->First) + std::prev(it)->Count;
  };
  // Each range with the bytes the file is known to hold there, if any: the
  // header as BeginCommit read it, pages as our last commits wrote them.
  struct TKnownRange {
    TZYRRollbackJournal::TRange Range;
    const uint8_t* Bytes;
  };
  std::vector<TKnownRange> known;
  const bool headerKnown = std::exchange(FCommitHeaderKnown, false);
  known.push_back({{FBaseOffset, uint32_t(kHeaderSize + 2)}, headerKnown ? FCommitHeaderBytes.data() : nullptr});
  if (FHeader.HeaderSize() != kHeaderSize) {
    known.front() = {{FBaseOffset, uint32_t(kHeaderSize)}, nullptr};
    known.push_back({{FBaseOffset + FHeader.HeaderSize(), 2}, nullptr});
  }
  const auto addPage = [&](int32_t No) {
    if (!isNew(No))
      known.push_back({{PageOffset(No), uint32_t(GetPageSize())}, FImages.Find(No)});
  };
  for (auto& p : Pages.Items()) addPage(p->GetPageNo());
  for (int32_t no : ParkedPages) addPage(no);
  std::sort(known.begin(), known.end(), [](auto& a, auto& b) { return a.Range.Offset < b.Range.Offset; });
  std::vector<TZYRRollbackJournal::TRange> ranges;
  std::vector<const uint8_t*> bytes;
  ranges.reserve(known.size());
  bytes.reserve(known.size());
  for (const TKnownRange& k : known) {
    ranges.push_back(k.Range);
    bytes.push_back(k.Bytes);
  }
  // The journal names the session's new pages, so that a writer killed from
  // here on leaves nothing taken: the rollback frees them. On an exclusive
  // file their map bits and the grown size reach the disk only now, after
  // the journal (which keeps the header's old page count).
  FJournal.Begin(FDatabaseFile, ranges, FSyncCommits, NewPages, &bytes);
  // The pages this commit uses are on disk as in use before it writes them.
  FlushDeferred();
  // The counter moves before the first page is written, so a writer that dies
  // from here on always leaves a moved counter beside its valid journal:
  // readers notice it on their next header read and roll the journal back.
  // The journal holds the header's old bytes, so every rollback restores it.
  FCounterPublished = true;
  FHeader.SetStateCounter(FCommitCounter);
  WriteHeader();
  FPublishedHeader = FHeader.Bytes;
}

void TZYRDiskPageManager::EndCommit(int32_t NewCounter) {
  // The guard goes on every path out of here, the byte with it.
  std::unique_ptr<TZYRStateLockGuard> hold = std::move(FCommitLock);
  const bool published = std::exchange(FCounterPublished, false);
  try {
    FHeader.SetStateCounter(NewCounter);
    // The header PrepareCommit wrote is written again only when it changed
    // since: the file's bytes are those of a header written here.
    if (!published || FHeader.Bytes != FPublishedHeader) WriteHeader();
    if (FJournal.IsActive()) {
      // The commit point: the journal becomes invalid once the pages are on disk.
      if (FSyncCommits) FDatabaseFile.SyncData();
      FJournal.Commit(FSyncCommits);
    }
  } catch (...) {
    // Undone here when possible; a journal that stays valid is rolled back by
    // the next open.
    const int32_t count = FHeader.PageCount();
    try {
      if (FJournal.IsActive()) {
        FJournal.Rollback(FDatabaseFile, FSyncCommits);
        if (published)
          MoveCounterPastRollback(false);
        else
          ReadHeader();
        KeepPageCountAfterRollback(count);
      }
    } catch (...) {
      FJournal.Close();
    }
    FImages.Clear();
    ReclaimLeftPages();
    throw;
  }
  FImages.Confirm(NewCounter);
  FConfirmedCounter = NewCounter;
  FCounterConfirmed = true;
  ReclaimLeftPages();  // of a dead writer's journal this commit found
  if (hold && !hold->Release())
    throw EZYRException::CreateFmt(10639, "Error unlocking State in database '%s'",
                                   FDatabaseFile.GetFileName());
}

void TZYRDiskPageManager::AbortCommit(int32_t NewCounter) {
  std::lock_guard guard(GetLock());
  std::unique_ptr<TZYRStateLockGuard> hold = std::move(FCommitLock);  // released on the way out
  // The pages written so far get their old bytes back. The counter published
  // before them goes two past the restored one, since readers may have
  // stamped the old bytes with it. A rollback that fails leaves the journal
  // to the next open (or to a reader of another process).
  const bool published = std::exchange(FCounterPublished, false);
  const int32_t count = FHeader.PageCount();
  FImages.Clear();  // pages written so far go back
  try {
    const bool active = FJournal.IsActive();
    FJournal.Rollback(FDatabaseFile, FSyncCommits);
    // Readers may have taken the published counter with the old bytes.
    if (active && published)
      MoveCounterPastRollback(false);
    else if (active)
      ReadHeader();
    if (active) KeepPageCountAfterRollback(count);
  } catch (...) {
    FJournal.Close();
  }
  ReclaimLeftPages();  // of a dead writer's journal this commit found
}

int32_t TZYRDiskPageManager::IncrementStateCounter() {
  std::lock_guard guard(GetLock());
  FlushDeferred();  // the header it writes holds the page count: maps and size first
  int32_t counter = BeginCommit();
  EndCommit(counter);
  return counter;
}

int32_t TZYRDiskPageManager::NewPageNo() {
  if (!FFreeSpaceManager) throw EZYRException(10459, "Error - database file is not opened.");
  int32_t no;
  if (FPreparedNext >= FPrepared.size() && InRunOfNewPages() && !FExclusive) {
    // A shared file pays a lock, reads and writes of the maps and a resize
    // per allocation: a session taking many pages gets them a run at a time.
    // (An exclusive file keeps its maps and size in memory anyway.)
    FPrepared.clear();
    FPreparedNext = 0;
    try {
      FFreeSpaceManager->AllocatePages(kPagesPerRun, FPrepared);
    } catch (...) {
      FPrepared.clear();  // the single allocation below reports the failure
    }
  }
  if (FPreparedNext < FPrepared.size()) {
    no = FPrepared[FPreparedNext++];
  } else {
    no = FFreeSpaceManager->AllocatePage();
  }
  if (no == -1 || no >= FHeader.PageCount())
    throw EZYRException::CreateFmt(10707, "Invalid PageNo = %d", no);
  return no;
}

void TZYRDiskPageManager::AllocatePage(TZYRPage& Page) {
  std::lock_guard guard(GetLock());
  Page.SetPageNo(NewPageNo());
  const bool encrypted = IsEncrypted();
  // Random room needs no zeros first, nor does a data area the caller fills;
  // the header is cleared all the same.
  const bool filled = NewPageFilled();
  Page.AllocBuffer(!encrypted && !filled);
  uint8_t* h = Page.GetBuffer();
  if (encrypted) {
    FCipher->FillRandom(h, static_cast<size_t>(GetPageSize()));
  } else if (filled) {
    std::memset(h, 0, size_t(kPageHeaderSize));
    Page.InitHeader();
  }
  std::memcpy(h + kPageOffSignature, kPageSignature, 4);
  StoreLE16(h + kPageOffType, PageTypeIDEmpty);
  StoreLE32(h + kPageOffReserved0, 0);
  StoreLE32(h + kPageOffNextPage, -1);
  StoreLE32(h + kPageOffOwner, -1);
}

void TZYRDiskPageManager::PrepareNewPages(int32_t Count) {
  std::lock_guard guard(GetLock());
  if (!FFreeSpaceManager || FReadOnly || Count < 2) return;
  DropPreparedPages();
  // A failure here costs nothing but the speed-up: the pages come one by one.
  try {
    FFreeSpaceManager->AllocatePages(Count, FPrepared);
  } catch (...) {
    DropPreparedPages();
  }
}

void TZYRDiskPageManager::DropPreparedPages() noexcept {
  std::lock_guard guard(GetLock());
  // Highest first, so that pages at the end of the file are cut off again.
  if (FPreparedNext < FPrepared.size() && FFreeSpaceManager) {
    try {
      std::vector<int32_t> left(FPrepared.rbegin(), FPrepared.rend() - std::ptrdiff_t(FPreparedNext));
      FreePages(left);
    } catch (...) {
      // Pages not freed stay marked in use: leaked, never given to two owners.
    }
  }
  FPrepared.clear();
  FPreparedNext = 0;
}

void TZYRDiskPageManager::FreePage(int32_t PageNo) {
  if (!FFreeSpaceManager) throw EZYRException(10459, "Error - database file is not opened.");
  {
    std::lock_guard guard(GetLock());
    FImages.Forget(PageNo);
  }
  FFreeSpaceManager->FreePage(PageNo);
}

void TZYRDiskPageManager::FreePages(const std::vector<int32_t>& Pages) {
  if (Pages.empty()) return;
  if (!FFreeSpaceManager) throw EZYRException(10459, "Error - database file is not opened.");
  {
    std::lock_guard guard(GetLock());
    for (int32_t no : Pages) FImages.Forget(no);
  }
  if (Pages.size() == 1) return FFreeSpaceManager->FreePage(Pages.front());
  FFreeSpaceManager->FreePages(Pages);
}

void TZYRDiskPageManager::CheckPageNo(int32_t PageNo, int32_t NativeCode) {
  PageOffset(PageNo);  // -1 and below
  if (PageNo >= FHeader.PageCount() && !FExclusive) ReadHeader();  // another process may have grown it
  if (PageNo >= FHeader.PageCount())
    throw EZYRException::CreateFmt(NativeCode, "Invalid PageNo = %d, page count = %d", PageNo,
                                   FHeader.PageCount());
}

void TZYRDiskPageManager::ReadPage(TZYRPage& Page) {
  std::lock_guard guard(GetLock());
  CheckPageNo(Page.GetPageNo(), 10730);
  if (!Page.GetBuffer()) Page.AllocBuffer(false);  // the read fills it, or the page is dropped
  const size_t size = static_cast<size_t>(GetPageSize());
  const bool encrypted = IsEncrypted();
  size_t got = FDatabaseFile.ReadBuffer(Page.GetBuffer(), encrypted ? 10716 : 10466,
                                        PageOffset(Page.GetPageNo()), size);
  if (got != size)
    throw EZYRException::CreateFmt(10479, "Cannot read page %d of database '%s': %d of %d bytes read",
                                   Page.GetPageNo(), FDatabaseFile.GetFileName(), got, size);
  if (encrypted) FCipher->DecryptPage(Page.GetPageNo(), Page.GetBuffer(), size);
}

void TZYRDiskPageManager::WritePage(TZYRPage& Page) {
  std::lock_guard guard(GetLock());
  CheckPageNo(Page.GetPageNo(), 10731);
  FImages.Forget(Page.GetPageNo());
  const size_t size = static_cast<size_t>(GetPageSize());
  if (!IsEncrypted()) {
    FDatabaseFile.WriteBuffer(Page.GetBuffer(), 10469, PageOffset(Page.GetPageNo()), size);
    return;
  }
  FWriteBuffer.resize(size);
  const int32_t no = Page.GetPageNo();
  const uint8_t* from = Page.GetBuffer();
  uint8_t* to = FWriteBuffer.data();
  FCipher->EncryptPages(&no, &from, &to, size, 1);
  FDatabaseFile.WriteBuffer(to, 10715, PageOffset(no), size);
}

void TZYRDiskPageManager::WritePages(const TZYRPageList& Pages) {
  std::lock_guard guard(GetLock());
  std::vector<TZYRPage*> pages;
  pages.reserve(Pages.Count());
  for (auto& p : Pages.Items()) pages.push_back(p.get());
  WriteSortedPages(pages);
  // A commit's pages (its own and its parked ones) now hold these bytes;
  // they count once the commit is complete (EndCommit).
  if (FCommitLock && !FExclusive && !IsEncrypted() && TZYRCommittedImages::Records(pages.size()))
    for (TZYRPage* p : pages) FImages.Record(p->GetPageNo(), p->GetBuffer(), size_t(GetPageSize()));
  else
    for (TZYRPage* p : pages) FImages.Forget(p->GetPageNo());
}

std::unique_ptr<TZYRParkedPages> TZYRDiskPageManager::MakeParkedPages() {
  std::lock_guard guard(GetLock());
  if (FReadOnly || !FDatabaseFile.IsOpened()) return nullptr;
  return std::make_unique<TZYRParkedPages>(GetPageSize(), IsEncrypted());
}

bool TZYRDiskPageManager::SpillPages(std::vector<TZYRPage*>& Pages) {
  std::lock_guard guard(GetLock());
  if (FReadOnly || !FDatabaseFile.IsOpened()) return false;
  for (TZYRPage* p : Pages) FImages.Forget(p->GetPageNo());
  WriteSortedPages(Pages);
  return true;
}

void TZYRDiskPageManager::WriteSortedPages(std::vector<TZYRPage*>& pages) {
  for (TZYRPage* p : pages) CheckPageNo(p->GetPageNo(), 10731);
  std::sort(pages.begin(), pages.end(), [](auto* a, auto* b) { return a->GetPageNo() < b->GetPageNo(); });
  if (!pages.empty()) FPagesWrittenTo = std::max(FPagesWrittenTo, pages.back()->GetPageNo() + 1);
  // Runs of adjacent pages go to the file in one write of up to a MiB each,
  // plain ones straight from their buffers. Enciphered pages are gathered a
  // MiB at a time whatever their runs, so the cipher works on many pages side
  // by side, straight into the write buffer.
  const size_t size = static_cast<size_t>(GetPageSize());
  const size_t perWrite = std::max<size_t>(1, (size_t(1) << 20) / size);
  const bool encrypted = IsEncrypted();
  std::vector<int32_t> numbers;
  std::vector<const uint8_t*> sources;
  std::vector<uint8_t*> targets;
  std::vector<os::FileHandle::WriteSlice> slices;
  for (size_t i = 0; i < pages.size();) {
    if (!encrypted) {
      slices.clear();
      slices.push_back({pages[i]->GetBuffer(), size});
      size_t j = i + 1;
      for (; j < pages.size() && j - i < perWrite && pages[j]->GetPageNo() == pages[j - 1]->GetPageNo() + 1; ++j)
        slices.push_back({pages[j]->GetBuffer(), size});
      FDatabaseFile.WriteGathered(slices.data(), slices.size(), 10469, PageOffset(pages[i]->GetPageNo()));
      i = j;
      continue;
    }
    const size_t j = std::min(pages.size(), i + perWrite);
    FWriteBuffer.resize((j - i) * size);
    numbers.clear();
    sources.clear();
    targets.clear();
    for (size_t k = i; k < j; ++k) {
      numbers.push_back(pages[k]->GetPageNo());
      sources.push_back(pages[k]->GetBuffer());
      targets.push_back(FWriteBuffer.data() + (k - i) * size);
    }
    FCipher->EncryptPages(numbers.data(), sources.data(), targets.data(), size, j - i);
    for (size_t k = i; k < j;) {
      size_t e = k + 1;
      while (e < j && pages[e]->GetPageNo() == pages[e - 1]->GetPageNo() + 1) ++e;
      FDatabaseFile.WriteBuffer(FWriteBuffer.data() + (k - i) * size, 10715, PageOffset(pages[k]->GetPageNo()),
                                (e - k) * size);
      k = e;
    }
    i = j;
  }
  if (FWriteBuffer.capacity() > (size_t(1) << 20)) std::vector<uint8_t>().swap(FWriteBuffer);
}

int32_t TZYRDiskPageManager::ReadRunFromStorage(int32_t PageNo, int32_t Count, int64_t DataBytes, uint8_t* Headers,
                                                uint8_t* Data) {
  std::lock_guard guard(GetLock());
  if (!FDatabaseFile.IsOpened()) return 0;
  // Up to the last page the header copy knows: the run's caller takes a
  // page beyond it through GetPage, which reads the header again.
  const int64_t d = GetPageDataSize();
  const int32_t pages = int32_t(std::min<int64_t>({int64_t(Count), int64_t(FHeader.PageCount()) - PageNo,
                                                   (DataBytes + d - 1) / d}));
  if (pages <= 0) return 0;
  DataBytes = std::min<int64_t>(DataBytes, pages * d);
  const int64_t at = PageOffset(PageNo);
  const size_t size = size_t(GetPageSize());
  const bool encrypted = IsEncrypted();
  size_t want = 0, got = 0;
  if (encrypted) {
    // A page is deciphered whole, so it is read whole.
    want = size * size_t(pages);
    FRunBuffer.resize(want);
    got = FDatabaseFile.ReadBuffer(FRunBuffer.data(), 10716, at, want);
  } else {
    FRunSlices.clear();
    for (int32_t i = 0; i < pages; ++i) {
      FRunSlices.push_back({Headers + size_t(i) * kPageHeaderSize, size_t(kPageHeaderSize)});
      FRunSlices.push_back({Data + size_t(i) * size_t(d), size_t(std::min<int64_t>(d, DataBytes - i * d))});
    }
    want = size_t(pages - 1) * size + size_t(kPageHeaderSize) + size_t(DataBytes - int64_t(pages - 1) * d);
    got = FDatabaseFile.ReadScattered(FRunSlices.data(), FRunSlices.size(), 10466, at);
  }
  if (got != want)
    throw EZYRException::CreateFmt(10479, "Cannot read page %d of database '%s': %d of %d bytes read",
                                   PageNo + int32_t(got / size), FDatabaseFile.GetFileName(), got % size, size);
  if (encrypted) {
    for (int32_t i = 0; i < pages; ++i) {
      uint8_t* page = FRunBuffer.data() + size_t(i) * size;
      FCipher->DecryptPage(PageNo + i, page, size);
      std::memcpy(Headers + size_t(i) * kPageHeaderSize, page, size_t(kPageHeaderSize));
      std::memcpy(Data + size_t(i) * size_t(d), page + kPageHeaderSize, size_t(std::min<int64_t>(d, DataBytes - i * d)));
    }
    if (FRunBuffer.capacity() > (size_t(4) << 20)) std::vector<uint8_t>().swap(FRunBuffer);
  }
  return pages;
}

void TZYRDiskPageManager::CheckPagePart(int32_t Offset, int32_t Count, int32_t NativeCode) const {
  // In 64 bits: offset and count near 2^31 must not wrap into a small sum.
  const int64_t end = int64_t{Offset} + Count + kPageHeaderSize;
  if (Offset < -kPageHeaderSize || Count < 0 || end > GetPageSize())
    throw EZYRException::CreateFmt(NativeCode, "Error - invalid page offset = %d, page size = %d", end,
                                   GetPageSize());
}

void TZYRDiskPageManager::ReadPagePart(void* Buffer, int32_t PageNo, int32_t Offset, int32_t Count) {
  std::lock_guard guard(GetLock());
  CheckPagePart(Offset, Count, 10476);
  CheckPageNo(PageNo, 10730);
  const bool encrypted = IsEncrypted();
  int64_t at = PageOffset(PageNo) + kPageHeaderSize + Offset;
  size_t got = FDatabaseFile.ReadBuffer(Buffer, encrypted ? 10724 : 10474, at, size_t(Count));
  if (got != size_t(Count))
    throw EZYRException::CreateFmt(10479, "Cannot read page %d of database '%s': %d of %d bytes read",
                                   PageNo, FDatabaseFile.GetFileName(), got, Count);
  if (encrypted) FCipher->DecryptPage(PageNo, static_cast<uint8_t*>(Buffer), size_t(Count));
}

void TZYRDiskPageManager::ReadPages(void* Buffer, int32_t PageNo, int32_t PageCount) {
  std::lock_guard guard(GetLock());
  if (PageCount <= 0) return;
  if (PageNo > INT32_MAX - PageCount)
    throw EZYRException::CreateFmt(10730, "Invalid PageNo = %d, page count = %d", PageNo, PageCount);
  PageOffset(PageNo);                           // refuses a negative first page
  CheckPageNo(PageNo + PageCount - 1, 10730);  // and the last must exist
  const bool encrypted = IsEncrypted();
  const size_t size = static_cast<size_t>(GetPageSize());
  const size_t count = size * size_t(PageCount);
  size_t got = FDatabaseFile.ReadBuffer(Buffer, encrypted ? 10724 : 10474, PageOffset(PageNo), count);
  if (got != count)
    throw EZYRException::CreateFmt(10479, "Cannot read page %d of database '%s': %d of %d bytes read",
                                   PageNo + int32_t(got / size), FDatabaseFile.GetFileName(), got % size,
                                   size);
  if (!encrypted) return;
  auto* p = static_cast<uint8_t*>(Buffer);
  for (int32_t i = 0; i < PageCount; ++i) FCipher->DecryptPage(PageNo + i, p + size_t(i) * size, size);
}

void TZYRDiskPageManager::WritePagePart(const void* Buffer, int32_t PageNo, int32_t Offset,
                                        int32_t Count) {
  std::lock_guard guard(GetLock());
  CheckPagePart(Offset, Count, 10477);
  CheckPageNo(PageNo, 10731);
  FImages.Forget(PageNo);
  int64_t at = PageOffset(PageNo) + kPageHeaderSize + Offset;
  if (!IsEncrypted()) {
    FDatabaseFile.WriteBuffer(Buffer, 10475, at, size_t(Count));
    return;
  }
  const auto* p = static_cast<const uint8_t*>(Buffer);
  std::vector<uint8_t> copy(p, p + Count);
  FCipher->EncryptPage(PageNo, copy.data(), copy.size());
  FDatabaseFile.WriteBuffer(copy.data(), 10725, at, copy.size());
}

void TZYRDiskPageManager::Flush() {
  if (FReadOnly || !FDatabaseFile.IsOpened()) return;
  FlushDeferred();
  FDatabaseFile.FlushFileBuffers();
}

// ---------------------------------------------------------------------------
// Lock bytes

bool TZYRDiskPageManager::LockState() {
  std::lock_guard guard(GetLock());
  if (FStateLockDepth == 0 && !FDatabaseFile.LockByte(1, FStateLockOffset)) return false;
  ++FStateLockDepth;
  return true;
}

bool TZYRDiskPageManager::UnlockState() {
  std::lock_guard guard(GetLock());
  if (FStateLockDepth <= 0) return false;
  if (--FStateLockDepth > 0) return true;
  return FDatabaseFile.UnlockByte(1, FStateLockOffset);
}

bool TZYRDiskPageManager::LockTables() { return FDatabaseFile.LockByte(1, FStateLockOffset + 1); }
bool TZYRDiskPageManager::UnlockTables() { return FDatabaseFile.UnlockByte(1, FStateLockOffset + 1); }

bool TZYRDiskPageManager::LockPageByte(int32_t PageNo, uint16_t ItemNo) {
  return FDatabaseFile.LockByte(1, PageOffset(PageNo) + ItemNo);
}

bool TZYRDiskPageManager::UnlockPageByte(int32_t PageNo, uint16_t ItemNo) {
  return FDatabaseFile.UnlockByte(1, PageOffset(PageNo) + ItemNo);
}

bool TZYRDiskPageManager::IsPageByteLocked(int32_t PageNo, uint16_t ItemNo) {
  return FDatabaseFile.IsByteLocked(PageOffset(PageNo) + ItemNo);
}

}  // namespace kv::engine
