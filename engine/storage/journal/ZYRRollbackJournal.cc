#include "engine/storage/journal/ZYRRollbackJournal.h"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "common/Endian.h"
#include "engine/base/runtime/ZYRException.h"
#include "engine/storage/file/ZYRDatabaseFile.h"
#include "engine/storage/file/ZYRDatabaseFormat.h"
#include "engine/storage/journal/ZYRJournalFormat.h"
#include "platform/os/RandomBytes.h"

namespace kv::engine {

using namespace journalformat;
using os::FileHandle;

namespace {

// Bytes of records gathered before they go to the file in one write.
constexpr size_t kWritePiece = size_t(64) << 10;
// Numbers of the new-pages record put together at a time.
constexpr size_t kNumbersAtOnce = 1024;

uint32_t Crc(uint32_t start, const uint8_t* p, size_t n) {
  return static_cast<uint32_t>(::crc32(start, p, static_cast<uInt>(n)));
}

uint32_t RecordCrc(uint32_t Salt, const uint8_t* Record, uint32_t Length) {
  uint8_t salt[4];
  StoreLE32(salt, Salt);
  uint32_t c = Crc(0, salt, 4);
  c = Crc(c, Record, kRecOffCrc);
  return Crc(c, Record + kRecordHeaderSize, Length);
}

// The journal's tag of a database file: a checksum of its device and inode.
uint32_t IdentityTag(const os::FileIdentity& Id) {
  uint8_t bytes[16];
  StoreLE64(bytes, Id.Device);
  StoreLE64(bytes + 8, Id.Inode);
  const uint32_t tag = Crc(0, bytes, sizeof bytes);
  return tag != 0 ? tag : 1;  // 0 stands for a journal without one
}

}  // namespace

TZYRRollbackJournal::~TZYRRollbackJournal() { Close(); }

std::string TZYRRollbackJournal::JournalFileName(const std::string& DatabaseFileName) {
  return DatabaseFileName + kFileSuffix;
}

void TZYRRollbackJournal::Attach(const std::string& DatabaseFileName, const TZYRLockParams& LockParams) {
  Close();
  FLeftPages.clear();
  FDatabaseFileName = DatabaseFileName;
  FFileName = JournalFileName(DatabaseFileName);
  FLockParams = LockParams;
}

[[noreturn]] void TZYRRollbackJournal::Raise(int32_t NativeCode, const char* What, int Error) const {
  throw EZYRException::CreateFmt(
      NativeCode, "Error in rollback journal '%s' of database '%s': %s. ErrorCode:%d. ErrorMessage: %s",
      FFileName, FDatabaseFileName, What, Error, FileHandle::ErrorText(Error));
}

bool TZYRRollbackJournal::OpenExisting(bool ReadOnly) {
  if (FHandle.IsOpen()) return true;
  FHandleIdentity.reset();
  int rc = FHandle.Open(FFileName, ReadOnly ? FileHandle::Access::Read : FileHandle::Access::ReadWrite,
                        FileHandle::Share::ReadWrite, FileHandle::Disposition::OpenExisting);
  if (rc == ENOENT) return false;
  if (rc != 0) Raise(50039, "cannot open the journal", rc);
  return true;
}

void TZYRRollbackJournal::DropStaleHandle() {
  // Another process may have removed the file and made a new one since we
  // opened it: a handle that no longer names the file is dropped.
  if (!FHandle.IsOpen()) return;
  // An open handle keeps its device and inode: asked once.
  if (!FHandleIdentity) {
    os::FileIdentity mine;
    if (FHandle.GetIdentity(&mine) == 0) FHandleIdentity = mine;
  }
  os::FileIdentity named;
  if (FHandleIdentity && FileHandle::Identify(FFileName, &named) == 0 && *FHandleIdentity == named) return;
  FHandle.Close();
}

void TZYRRollbackJournal::OpenForCommit() {
  if (FHandle.IsOpen()) {
    DropStaleHandle();
    if (FHandle.IsOpen()) return;
  }
  if (OpenExisting(false)) return;
  FHandleIdentity.reset();
  int rc = FHandle.Open(FFileName, FileHandle::Access::ReadWrite, FileHandle::Share::ReadWrite,
                        FileHandle::Disposition::OpenAlways);
  if (rc != 0) Raise(50039, "cannot create the journal", rc);
  // The new name must survive a power loss before the database relies on it.
  if (int dr = FileHandle::SyncDirectoryOf(FFileName); dr != 0) Raise(50039, "cannot sync its folder", dr);
}

bool TZYRRollbackJournal::TakeLock() {
  if (FLocked) return true;
  FLocked = RetryWithDelay(FLockParams, [this] { return FHandle.LockRange(0, 1) == 0; });
  return FLocked;
}

void TZYRRollbackJournal::ReleaseLock() {
  if (!FLocked) return;
  FLocked = false;
  FHandle.UnlockRange(0, 1);
}

bool TZYRRollbackJournal::ReadJournal(std::vector<TRange>& Ranges, std::vector<uint8_t>& Bytes,
                                      int64_t DatabaseSize, std::vector<int32_t>* Pages) {
  Ranges.clear();
  Bytes.clear();
  if (Pages) Pages->clear();
  uint8_t header[kHeaderSize];
  size_t got = 0;
  if (!ReadValidHeader(header)) return false;
  int64_t size = 0;
  if (int rc = FHandle.GetSize(&size); rc != 0) Raise(50039, "cannot read its size", rc);
  uint32_t salt = LoadLE32(header + kOffSalt);
  uint32_t count = LoadLE32(header + kOffRecordCount);
  FFoundIdentity = LoadLE32(header + kOffIdentity);
  int64_t at = kHeaderSize;
  std::vector<uint8_t> record;
  for (uint32_t i = 0; i < count && at + kRecordHeaderSize <= size; ++i) {
    uint8_t head[kRecordHeaderSize];
    if (FHandle.ReadAt(head, sizeof head, at, &got) != 0 || got != sizeof head) break;
    const bool pages = LoadLE64(head + kRecOffOffset) == kPagesRecordOffset;
    int64_t offset = pages ? 0 : int64_t(LoadLE64(head + kRecOffOffset));
    uint32_t length = LoadLE32(head + kRecOffLength);
    if (offset < 0 || length > kMaxRecordLength || at + kRecordHeaderSize + int64_t(length) > size) break;
    if (pages && length % 4 != 0) break;
    // Our writer journals only bytes inside the file, which no commit cuts: a
    // record reaching beyond the end is not ours, and applying it would grow
    // the database (to any size the record names) or fail every open.
    if (!pages && offset > DatabaseSize - int64_t(length)) break;
    record.resize(kRecordHeaderSize + size_t(length));
    std::memcpy(record.data(), head, sizeof head);
    if (FHandle.ReadAt(record.data() + kRecordHeaderSize, length, at + kRecordHeaderSize, &got) != 0 ||
        got != length)
      break;
    if (LoadLE32(head + kRecOffCrc) != RecordCrc(salt, record.data(), length)) break;
    if (pages) {
      // The list of new pages is the last record.
      const uint8_t* numbers = record.data() + kRecordHeaderSize;
      if (Pages)
        for (uint32_t k = 0; k < length; k += 4) Pages->push_back(int32_t(LoadLE32(numbers + k)));
      break;
    }
    Ranges.push_back({offset, length});
    Bytes.insert(Bytes.end(), record.begin() + kRecordHeaderSize, record.end());
    at += kRecordHeaderSize + int64_t(length);
  }
  return true;
}

void TZYRRollbackJournal::CheckBelongs(TZYRDatabaseFile& Database, const std::vector<TRange>& Ranges,
                                       const std::vector<uint8_t>& Bytes) {
  if (Ranges.empty()) return;  // puts nothing back, whoever made it
  namespace db = dbformat;
  auto refuse = [&](const char* Why) {
    throw EZYRException::CreateFmt(
        50041,
        "Cannot roll back '%s' into database '%s': the journal was not made for this file (%s); it "
        "was left as it is. Move it away, or put it beside the database it belongs to",
        FFileName, FDatabaseFileName, Why);
  };
  // Our writer journals the header (with its reserved length) first. The
  // commit changed nothing of it but the page count and the state counter,
  // which it raised by one; a journal whose header differs otherwise, or
  // whose counter is neither, is of another file or of another state of it.
  const TRange& head = Ranges.front();
  if (head.Length < uint32_t(db::kHeaderSize) || head.Length > uint32_t(db::kHeaderSize + 2) ||
      std::memcmp(Bytes.data(), db::kSignature, sizeof db::kSignature) != 0)
    refuse("it does not begin with a database header");
  std::vector<uint8_t> now(head.Length);
  if (Database.ReadBuffer(now.data(), 50040, head.Offset, now.size()) != now.size())
    refuse("the database is shorter than its header");
  const uint8_t* was = Bytes.data();
  const bool sameGeometry = std::memcmp(now.data(), was, db::kOffPageCount) == 0;
  const bool sameRest =
      std::memcmp(now.data() + db::kOffKeyCheck, was + db::kOffKeyCheck, head.Length - db::kOffKeyCheck) == 0;
  if (!sameGeometry || !sameRest) refuse("its header has another signature, geometry or key check");
  const uint32_t counterWas = LoadLE32(was + db::kOffStateCounter);
  const uint32_t counterNow = LoadLE32(now.data() + db::kOffStateCounter);
  if (counterNow != counterWas && counterNow != counterWas + 1u)
    refuse("the database's state counter is not the one the commit started from or reached");
  // A copy of another database with the same history passes the header: the
  // journal names the file its commit was made for.
  if (FFoundIdentity != 0 && FFoundIdentity != IdentityTag(Database.GetIdentity()))
    refuse("it was written for another database file");
}

size_t TZYRRollbackJournal::ApplyJournal(TZYRDatabaseFile& Database, bool Sync) {
  std::vector<TRange> ranges;
  std::vector<uint8_t> bytes;
  std::vector<int32_t> pages;
  if (ReadJournal(ranges, bytes, Database.GetSize(), &pages)) {
    CheckBelongs(Database, ranges, bytes);
    size_t at = 0;
    for (const TRange& r : ranges) {
      Database.WriteBuffer(bytes.data() + at, 50040, r.Offset, r.Length);
      at += r.Length;
    }
    // The old bytes must be on disk before the journal that restores them goes.
    if (Sync && !ranges.empty()) Database.FlushFileBuffers();
  }
  Invalidate(Sync);
  // Freed by the caller only now that nothing the journal put back names
  // them. Our writer always journals the header: a list with nothing to put
  // back is no commit of ours.
  if (!ranges.empty()) FLeftPages.insert(FLeftPages.end(), pages.begin(), pages.end());
  return ranges.size();
}

void TZYRRollbackJournal::Invalidate(bool Sync) {
  static const uint8_t zeros[kHeaderSize] = {};
  if (int rc = FHandle.WriteAt(zeros, sizeof zeros, 0); rc != 0) Raise(50039, "cannot invalidate it", rc);
  if (Sync)
    if (int rc = FHandle.SyncData(); rc != 0) Raise(50039, "cannot sync it", rc);
  FActive = false;
}

TZYRRollbackJournal::TProbe TZYRRollbackJournal::Probe(bool ReadOnly) {
  // Our own commit: its journal is valid and ours.
  if (FActive) return TProbe::Live;
  DropStaleHandle();
  if (!OpenExisting(ReadOnly)) return TProbe::None;
  uint8_t header[kHeaderSize];
  if (!ReadValidHeader(header)) return TProbe::None;
  // The lock is held from before the journal became valid until it is invalid
  // again: free means its writer is gone. Given back at once, so a writer or a
  // recovery that wants it meanwhile only retries.
  if (FLocked) return TProbe::Dead;  // ours, taken by a recovery of this process
  if (FHandle.LockRange(0, 1) != 0) {
    FLiveCounter = ReadSavedCounter(header);
    return TProbe::Live;
  }
  // Its writer may have finished between our read and our lock: only a
  // journal still valid under the lock is one nobody is writing.
  const bool valid = HeaderStillValid(header);
  FHandle.UnlockRange(0, 1);
  return valid ? TProbe::Dead : TProbe::None;
}

std::optional<int32_t> TZYRRollbackJournal::ReadSavedCounter(const uint8_t* Header) {
  // The first record is the database header as it was before the commit:
  // its counter is that of the last finished commit. A record that does not
  // check out under the header's salt (still being written, or a newer
  // commit's) tells nothing.
  namespace db = dbformat;
  uint8_t record[kRecordHeaderSize + db::kHeaderSize + 2];
  size_t got = 0;
  if (LoadLE32(Header + kOffRecordCount) == 0 ||
      FHandle.ReadAt(record, sizeof record, kHeaderSize, &got) != 0 || got < kRecordHeaderSize)
    return std::nullopt;
  const uint32_t length = LoadLE32(record + kRecOffLength);
  if (length < uint32_t(db::kHeaderSize) || length > uint32_t(db::kHeaderSize + 2) ||
      got < kRecordHeaderSize + size_t(length) ||
      LoadLE32(record + kRecOffCrc) != RecordCrc(LoadLE32(Header + kOffSalt), record, length) ||
      std::memcmp(record + kRecordHeaderSize, db::kSignature, sizeof db::kSignature) != 0)
    return std::nullopt;
  return int32_t(LoadLE32(record + kRecordHeaderSize + db::kOffStateCounter));
}

bool TZYRRollbackJournal::ReadValidHeader(uint8_t* Header) {
  size_t got = 0;
  // A file shorter than a header reads short: it holds no commit.
  if (int rc = FHandle.ReadAt(Header, kHeaderSize, 0, &got); rc != 0) Raise(50039, "cannot read its header", rc);
  return got == size_t(kHeaderSize) && std::memcmp(Header + kOffMagic, kMagic, sizeof kMagic) == 0 &&
         LoadLE32(Header + kOffHeaderCrc) == Crc(0, Header, kHeaderCrcSpan);
}

uint32_t TZYRRollbackJournal::NextSalt() {
  if (FSaltState == 0) {
    os::RandomBytes(&FSaltState, sizeof FSaltState);
    FSaltState |= 1;
  }
  // splitmix64: every step a well-mixed value from the seeded sequence.
  FSaltState += 0x9E3779B97F4A7C15ull;
  uint64_t z = FSaltState;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  uint32_t salt = uint32_t((z ^ (z >> 31)) >> 32);
  if (salt == FSalt) ++salt;
  return salt;
}

bool TZYRRollbackJournal::HeaderStillValid(const uint8_t* Expected) {
  uint8_t header[kHeaderSize];
  size_t got = 0;
  return FHandle.ReadAt(header, kHeaderSize, 0, &got) == 0 && got == size_t(kHeaderSize) &&
         std::memcmp(header, Expected, kHeaderSize) == 0;
}

void TZYRRollbackJournal::RaiseBusy() const {
  Raise(50039, "another process is rolling it back", FileHandle::kErrLockConflict);
}

bool TZYRRollbackJournal::Recover(TZYRDatabaseFile& Database, bool ReadOnly) {
  if (!OpenExisting(ReadOnly)) return false;
  struct Closer {
    TZYRRollbackJournal* J;
    ~Closer() {
      J->ReleaseLock();
      J->FHandle.Close();
    }
  } closer{this};
  // A writer inside a commit holds the lock until its journal is invalid
  // again; one that keeps it beyond the retries is alive and finishes itself.
  if (!TakeLock()) return false;
  std::vector<TRange> ranges;
  std::vector<uint8_t> bytes;
  if (!ReadJournal(ranges, bytes, Database.GetSize())) return false;
  CheckBelongs(Database, ranges, bytes);
  if (ReadOnly)
    throw EZYRException::CreateFmt(
        50038,
        "Cannot open database '%s' for reading only: a commit was interrupted and must be rolled "
        "back from '%s'; open it once for writing",
        FDatabaseFileName, FFileName);
  return ApplyJournal(Database, true) > 0;
}

void TZYRRollbackJournal::Begin(TZYRDatabaseFile& Database, const std::vector<TRange>& Ranges, bool Sync,
                                const TZYRPageRuns& NewPages, const std::vector<const uint8_t*>* Known) {
  OpenForCommit();
  if (!TakeLock()) Raise(50039, "it is locked by another process", FileHandle::kErrLockConflict);
  try {
    // A journal left by a writer that died is put back before it is
    // overwritten; one that cannot be (not ours, or a failed write) stays.
    // Nearly always the header left by our last commit, invalid: one read
    // tells, and the database's size is asked only for a valid one.
    uint8_t header[kHeaderSize];
    std::vector<TRange> left;
    std::vector<uint8_t> leftBytes;
    if (ReadValidHeader(header) && ReadJournal(left, leftBytes, Database.GetSize())) {
      ApplyJournal(Database, true);
      Known = nullptr;  // what the caller knew may have been put back
    }
  } catch (...) {
    ReleaseLock();
    throw;
  }
  try {
    // Pages past what one record holds are left out: they only stay taken.
    const size_t newPages = std::min(NewPages.Size(), size_t(kMaxRecordLength / 4));
    const uint32_t salt = NextSalt();
    FSalt = salt;
    // The records go out a piece at a time through one bounded buffer, so a
    // large commit's journal costs no memory of its size. The header of a
    // journal of several pieces goes last: it is valid only once every record
    // is in the file.
    size_t total = 0;
    for (const TRange& r : Ranges) total += kRecordHeaderSize + r.Length;
    if (newPages > 0) total += kRecordHeaderSize + 4 * newPages;
    // The first piece keeps the header's place in front of its records: a
    // journal that fits in one piece goes to the file in one write, header
    // and all. A write cut short there leaves nothing that could be put back
    // wrongly: each record checks out only under this commit's salt, and no
    // byte of the database is written before the whole journal is.
    const size_t piece = std::max<size_t>(std::min(total, kWritePiece), kRecordHeaderSize + 4 * kNumbersAtOnce) + kHeaderSize;
    if (FBuffer.size() < piece) FBuffer.resize(piece);
    bool headerSlot = true;  // FBuffer begins with the header's place
    int64_t fileAt = 0;      // where FBuffer's first byte goes
    size_t staged = kHeaderSize;
    auto writeStaged = [&] {
      const size_t from = headerSlot ? size_t(kHeaderSize) : 0;
      if (staged > from)
        if (int rc = FHandle.WriteAt(FBuffer.data() + from, staged - from, fileAt + int64_t(from)); rc != 0)
          Raise(50039, "cannot write it", rc);
      fileAt += int64_t(staged);
      staged = 0;
      headerSlot = false;
    };
    std::vector<FileHandle::ReadSlice> slices;
    const auto known = [&](size_t k) { return Known != nullptr && (*Known)[k] != nullptr; };
    for (size_t i = 0; i < Ranges.size();) {
      // Adjacent ranges are read from the database with one call, straight
      // into their records.
      if (staged + kRecordHeaderSize + Ranges[i].Length > FBuffer.size()) writeStaged();
      if (kRecordHeaderSize + Ranges[i].Length > FBuffer.size()) FBuffer.resize(kRecordHeaderSize + Ranges[i].Length);
      size_t j = i, room = staged;
      size_t got = 0;
      if (known(i)) {
        j = i + 1;
        got = Ranges[i].Length;
        std::memcpy(FBuffer.data() + staged + kRecordHeaderSize, (*Known)[i], got);
      } else {
        slices.clear();
        for (int64_t end = Ranges[i].Offset; j < Ranges.size() && Ranges[j].Offset == end && !known(j) &&
                                             room + kRecordHeaderSize + Ranges[j].Length <= FBuffer.size();
             ++j) {
          room += kRecordHeaderSize;
          slices.push_back({FBuffer.data() + room, Ranges[j].Length});
          room += Ranges[j].Length;
          end += Ranges[j].Length;
        }
        got = Database.ReadScattered(slices.data(), slices.size(), 50040, Ranges[i].Offset);
      }
      for (; i < j; ++i) {
        uint8_t* rec = FBuffer.data() + staged;
        const uint32_t length = Ranges[i].Length;
        // Beyond the end of the file there is nothing to keep.
        const size_t have = std::min<size_t>(got, length);
        if (have < length) std::memset(rec + kRecordHeaderSize + have, 0, length - have);
        got -= have;
        StoreLE64(rec + kRecOffOffset, uint64_t(Ranges[i].Offset));
        StoreLE32(rec + kRecOffLength, length);
        StoreLE32(rec + kRecOffCrc, RecordCrc(salt, rec, length));
        staged += kRecordHeaderSize + length;
      }
    }
    if (newPages > 0) {
      // The page numbers go through the buffer a piece at a time like the
      // rest; their checksum, which the record's head carries, is taken first.
      const auto eachPiece = [&](auto&& Take) {
        uint8_t numbers[4 * kNumbersAtOnce];
        size_t inPiece = 0, left = newPages;
        NewPages.ForEach([&](int32_t No) {
          if (left == 0) return;
          StoreLE32(numbers + 4 * inPiece, uint32_t(No));
          --left;
          if (++inPiece == kNumbersAtOnce || left == 0) {
            Take(numbers, 4 * inPiece);
            inPiece = 0;
          }
        });
      };
      uint8_t head[kRecordHeaderSize];
      StoreLE64(head + kRecOffOffset, kPagesRecordOffset);
      StoreLE32(head + kRecOffLength, uint32_t(4 * newPages));
      uint8_t salted[4];
      StoreLE32(salted, salt);
      uint32_t crc = Crc(Crc(0, salted, 4), head, kRecOffCrc);
      eachPiece([&](const uint8_t* Bytes, size_t Count) { crc = Crc(crc, Bytes, Count); });
      StoreLE32(head + kRecOffCrc, crc);
      if (staged + kRecordHeaderSize > FBuffer.size()) writeStaged();
      std::memcpy(FBuffer.data() + staged, head, kRecordHeaderSize);
      staged += kRecordHeaderSize;
      eachPiece([&](const uint8_t* Bytes, size_t Count) {
        if (staged + Count > FBuffer.size()) writeStaged();
        std::memcpy(FBuffer.data() + staged, Bytes, Count);
        staged += Count;
      });
    }
    uint8_t header[kHeaderSize] = {};
    std::memcpy(header + kOffMagic, kMagic, sizeof kMagic);
    StoreLE32(header + kOffSalt, salt);
    FRecordCount = uint32_t(Ranges.size() + (newPages > 0 ? 1 : 0));
    StoreLE32(header + kOffRecordCount, FRecordCount);
    StoreLE32(header + kOffIdentity, IdentityTag(Database.GetIdentity()));
    StoreLE32(header + kOffHeaderCrc, Crc(0, header, kHeaderCrcSpan));
    if (headerSlot) {
      std::memcpy(FBuffer.data(), header, kHeaderSize);
      if (int rc = FHandle.WriteAt(FBuffer.data(), staged, 0); rc != 0) Raise(50039, "cannot write it", rc);
    } else {
      writeStaged();
      if (int rc = FHandle.WriteAt(header, kHeaderSize, 0); rc != 0) Raise(50039, "cannot write it", rc);
    }
    if (Sync)
      if (int rc = FHandle.SyncData(); rc != 0) Raise(50039, "cannot sync it", rc);
    FActive = true;
  } catch (...) {
    // Nothing of the database was written yet: the journal is simply dropped.
    try {
      if (!FActive) Invalidate(false);
    } catch (...) {
    }
    FActive = false;
    ReleaseLock();
    throw;
  }
}

void TZYRRollbackJournal::Commit(bool Sync) {
  if (!FActive) return;
  Invalidate(Sync);
  ReleaseLock();
  if (FBuffer.capacity() > kWritePiece + kHeaderSize) std::vector<uint8_t>().swap(FBuffer);
}

void TZYRRollbackJournal::Rollback(TZYRDatabaseFile& Database, bool Sync) {
  if (!FActive) return;
  // The records on file are the ones we wrote (the header may already be
  // invalidated by a commit that failed after it): they go back one by one
  // through the bounded buffer.
  size_t got = 0;
  int64_t at = kHeaderSize;
  uint32_t putBack = 0;
  for (uint32_t i = 0; i < FRecordCount; ++i) {
    uint8_t head[kRecordHeaderSize];
    if (int rc = FHandle.ReadAt(head, sizeof head, at, &got); rc != 0 || got != sizeof head)
      Raise(50039, "cannot read a record", rc != 0 ? rc : EIO);
    if (LoadLE64(head + kRecOffOffset) == kPagesRecordOffset) break;  // the session keeps its new pages
    const uint32_t length = LoadLE32(head + kRecOffLength);
    if (length > kMaxRecordLength) Raise(50039, "a record is damaged", EIO);
    if (FBuffer.size() < length) FBuffer.resize(length);
    if (int rc = FHandle.ReadAt(FBuffer.data(), length, at + kRecordHeaderSize, &got); rc != 0 || got != length)
      Raise(50039, "cannot read a record", rc != 0 ? rc : EIO);
    Database.WriteBuffer(FBuffer.data(), 50040, int64_t(LoadLE64(head + kRecOffOffset)), length);
    at += kRecordHeaderSize + int64_t(length);
    ++putBack;
  }
  if (Sync && putBack > 0) Database.FlushFileBuffers();
  Invalidate(Sync);
  ReleaseLock();
  if (FBuffer.capacity() > kWritePiece + kHeaderSize) std::vector<uint8_t>().swap(FBuffer);
}

void TZYRRollbackJournal::Remove() {
  if (FActive || FFileName.empty()) return;
  FHandle.Close();  // the file by its name now, not one a kept handle may still name
  if (!OpenExisting(false)) return;
  if (FHandle.LockRange(0, 1) == 0) {
    FLocked = true;
    std::vector<TRange> ranges;
    std::vector<uint8_t> bytes;
    // Only a journal that holds no commit goes; a dead writer's stays for recovery.
    if (!ReadJournal(ranges, bytes, INT64_MAX)) ::unlink(FFileName.c_str());
    ReleaseLock();
  }
  FHandle.Close();
}

void TZYRRollbackJournal::Discard() {
  Close();
  if (FFileName.empty() || !OpenExisting(false)) return;
  if (FHandle.LockRange(0, 1) != 0) {
    FHandle.Close();
    Raise(50039, "another process is inside a commit", FileHandle::kErrLockConflict);
  }
  ::unlink(FFileName.c_str());
  FHandle.UnlockRange(0, 1);
  FHandle.Close();
}

void TZYRRollbackJournal::Close() {
  ReleaseLock();
  if (FHandle.IsOpen()) FHandle.Close();
  FActive = false;
}

}  // namespace kv::engine
