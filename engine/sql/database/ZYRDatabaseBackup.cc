// TZYRDatabase's backup and restore (layout in ZYRBackupFormat.h).
//
// Invariants:
// - a backup copies the database while holding it exclusively, after the
//   open put back what a dead writer's journal held: no other process can
//   commit into the bytes being copied, and the copy holds committed data;
// - a restore holds the database it replaces exclusively, so nobody has it
//   open, and refuses one a session of this process has open;
// - the new file (backup or database) is written under a hidden name and
//   takes its name only when complete (TZYRPendingFile): a failure, an abort
//   or a kill leaves the old file of that name as it was;
// - the replaced database's rollback journal never reaches the restored file.
#include <time.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "engine/base/runtime/ZYRException.h"
#include "engine/base/runtime/ZYRFirstFailure.h"
#include "engine/base/streams/ZYRFileStream.h"
#include "engine/sql/database/ZYRBackupFormat.h"
#include "engine/sql/database/ZYRDatabase.h"
#include "engine/sql/services/DatabaseError.h"
#include "engine/sql/services/ZYREngine.h"
#include "engine/sql/session/ZYRSession.h"
#include "engine/storage/pages/ZYRDiskPageManager.h"
#include "engine/storage/backup/ZYRBackupBody.h"
#include "engine/storage/backup/ZYRBackupBodyFormat.h"
#include "engine/storage/backup/ZYRPendingFile.h"
#include "engine/storage/journal/ZYRRollbackJournal.h"

namespace kv::engine::sql {

namespace {

constexpr const char* kNotSupported = "Error - operation is not supported";
constexpr const char* kOpenDatabase = "Cannot perform this operation on an open database";
constexpr int32_t ZYRErrCannotOpenFile = 30364;  // TZYRDatabaseFile's refused open

// Now as the platform's date-time, local time.
TDateTime LocalNow() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  tm t{};
  ::localtime_r(&ts.tv_sec, &t);
  TDateTime date = 0, time = 0;
  TryEncodeDate(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, date);
  TryEncodeTime(t.tm_hour, t.tm_min, std::min(t.tm_sec, 59), int(ts.tv_nsec / 1000000), time);
  return date + time;
}

// The bytes of a database file a page store holds exclusively, as the
// stream the body writer reads: the file cannot be opened again meanwhile.
class TDatabaseFileSource : public TZYRStream {
 public:
  explicit TDatabaseFileSource(TZYRDatabaseFile& File) : FFile(File), FSize(File.GetSize()) {}

  int64_t Read(void* Buffer, int64_t Count) override {
    if (Count <= 0) return 0;
    const size_t n = FFile.ReadBuffer(Buffer, ZYRErrBackupReadChunk, FPosition, size_t(Count));
    FPosition += int64_t(n);
    return int64_t(n);
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t Offset, int Origin) override {
    const int64_t base = Origin == os::soBeginning ? 0 : Origin == os::soCurrent ? FPosition : FSize;
    if (base + Offset < 0) return -1;
    return FPosition = base + Offset;
  }
  void SetSize(int64_t) override { throw std::logic_error("a database being backed up is not changed"); }
  int64_t Size() override { return FSize; }
  int64_t Position() override { return FPosition; }

 private:
  TZYRDatabaseFile& FFile;
  int64_t FSize;          // taken once: nobody else can change the file
  int64_t FPosition = 0;  // of the next read
};

// Runs Open, which takes FileName exclusively; a file another handle holds
// (this process's or another's) is refused as an open database.
template <class F>
void TakeExclusively(const std::string& FileName, F&& Open) {
  try {
    Open();
  } catch (const EZYRException& e) {
    if (e.NativeError() != ZYRErrCannotOpenFile) throw;
    os::FileHandle probe;
    if (probe.Open(FileName, os::FileHandle::Access::Read, os::FileHandle::Share::None,
                   os::FileHandle::Disposition::OpenExisting) == os::FileHandle::kErrShareViolation)
      DatabaseError(kOpenDatabase);
    throw;
  }
}

// OnProgress of the component for the body's chunks.
TZYRBackupProgressCallback Relay(TZYRDatabase& Db, TZYRDatabaseOperation Operation) {
  if (!Db.OnProgress) return nullptr;
  return [&Db, Operation](void*, os::TStream&, bool& Cancel, double Percent) {
    Db.OnProgress(Db, Percent, Operation, Cancel);
  };
}

// The replaced database's journal would be rolled back into the restored
// file, or refuse it. A dead writer's commit is first put back into the old
// file (best effort: the file is about to go), so a kill between the
// journal's removal and the rename still leaves the old database whole.
void DropJournal(TZYRDatabaseFile& Held, const std::string& FileName, const TZYRLockParams& LockParams) {
  std::error_code error;
  if (!std::filesystem::exists(TZYRRollbackJournal::JournalFileName(FileName), error)) return;
  TZYRRollbackJournal journal;
  journal.Attach(FileName, LockParams);
  try {
    journal.Recover(Held, Held.GetAccess() == 0);
  } catch (const std::exception&) {
    // Not this file's journal, or a damaged file: nothing of it is kept.
  }
  journal.Discard();
}

}  // namespace

bool TZYRDatabase::BackupDatabase(const std::string& BackupFileName) {
  if (!FLocalDatabase) DatabaseError(kNotSupported);
  TZYRSession& session = CheckFileOperation();
  TZYRCryptoInfo crypto;
  FBackupParams.GetCryptoParams().ToCryptoInfo(crypto);
  // As for a new database: no backup is enciphered under a key nobody chose.
  if (crypto.CryptoAlgorithm != craNone && crypto.Password.Empty())
    DatabaseError("Cannot back up database: an encrypted backup needs a password");
  // Written over its own database, the backup would replace it.
  std::error_code sameError;
  if (std::filesystem::equivalent(BackupFileName, FDatabaseFileName, sameError))
    DatabaseError("Cannot back up database '" + FDatabaseFileName + "' into itself");

  TZYRBackupNames names;
  names.Description = FBackupParams.GetDescription();
  GetTableNames(&names.TableNames);
  TZYRBackupHeader header;
  header.BlockSize = FBackupParams.GetBlockSize();
  header.CompressionAlgorithm = FBackupParams.GetCompressionAlgorithm();
  header.CompressionMode = FBackupParams.GetCompressionMode();
  CreateKeyCheckBlock(crypto, header.KeyCheck.data());
  header.BackupTime = LocalNow();

  // The database's own key lets a dead writer's pages be given back when
  // the open puts its journal back.
  TZYRDiskPageManager store(FLockParams.ToLockParams());
  TZYRCryptoInfo databaseCrypto;
  FCryptoParams.ToCryptoInfo(databaseCrypto);
  store.SetCryptoInfo(databaseCrypto);
  {
    TZYRSessionLockGuard lock(session);
    if (FEngine.FindDatabaseData(FDatabaseName, FDatabaseFileName) != nullptr) DatabaseError(kOpenDatabase);
    bool readOnly = false;
    TakeExclusively(FDatabaseFileName, [&] { store.OpenFile(FDatabaseFileName, readOnly, true, false); });
  }
  bool done = false;
  TZYRFirstFailure failure;
  failure.Step([&] {
    TDatabaseFileSource source(store.GetDatabaseFile());
    header.DatabaseSize = source.Size();
    TZYRPendingFile target(BackupFileName);
    WriteBackupHeader(target.Stream(), header, names, crypto);
    done = WriteStreamCompressedEncrypted(crypto, header.CompressionAlgorithm, header.CompressionMode,
                                          Relay(*this, dboBackup), nullptr, target.Stream(), source, header.BlockSize);
    if (done) target.Commit();
  });
  failure.Step([&] { store.CloseFile(); });
  failure.Raise();
  return done;
}

bool TZYRDatabase::RestoreDatabase(const std::string& BackupFileName) {
  if (!FLocalDatabase) DatabaseError(kNotSupported);
  TZYRSession& session = CheckFileOperation();
  if (!TZYRDiskPageManager::DatabaseFileExists(BackupFileName)) DatabaseError("Error - backup file does not exists");
  TZYRCryptoInfo crypto;
  FBackupParams.GetCryptoParams().ToCryptoInfo(crypto);
  TZYRFileStream backup(BackupFileName, fmOpenRead | fmShareDenyWrite);
  const TZYRBackupHeader header = ReadBackupHeader(backup, crypto);
  // Not needed to restore, but a block that does not hold together means
  // the header is damaged.
  ReadBackupNameBlock(backup, header, crypto);
  // A backup without a cipher is read as such whatever the settings say.
  if (header.CryptoAlgorithm() == craNone) crypto = TZYRCryptoInfo();

  TZYRDatabaseFile held;  // the database being replaced
  {
    TZYRSessionLockGuard lock(session);
    if (FEngine.FindDatabaseData(FDatabaseName, FDatabaseFileName) != nullptr) DatabaseError(kOpenDatabase);
    if (TZYRDiskPageManager::DatabaseFileExists(FDatabaseFileName)) {
      uint8_t access = 1, share = 0;
      TakeExclusively(FDatabaseFileName, [&] { held.OpenFile(FDatabaseFileName, access, share); });
    }
  }
  TZYRPendingFile target(FDatabaseFileName);
  if (!ReadStreamCompressedEncrypted(crypto, header.CompressionAlgorithm, header.CompressionMode,
                                     Relay(*this, dboRestore), nullptr, target.Stream(), backup, header.BlockSize,
                                     header.DatabaseSize))
    return false;
  if (target.Stream().Size() != header.DatabaseSize) DatabaseError("Error - invalid backup file");
  if (held.IsOpened()) DropJournal(held, FDatabaseFileName, FLockParams.ToLockParams());
  target.Commit();
  return true;
}

bool TZYRDatabase::IsBackupFile(const std::string& FileName) {
  if (!FLocalDatabase) DatabaseError(kNotSupported);
  os::FileHandle file;
  if (file.Open(FileName, os::FileHandle::Access::Read, os::FileHandle::Share::ReadWrite,
                os::FileHandle::Disposition::OpenExisting) != 0)
    return false;
  int64_t size = 0;
  char magic[sizeof BackupMagic];
  size_t done = 0;
  return file.GetSize(&size) == 0 && size >= BackupHeaderSize && file.ReadAt(magic, sizeof magic, 0, &done) == 0 &&
         done == sizeof magic && std::equal(magic, magic + sizeof magic, BackupMagic);
}

}  // namespace kv::engine::sql
