// TZYRRollbackJournal: makes a commit of a disk database atomic and durable.
// Before the first page of a commit is overwritten, the bytes about to change
// are copied into "<database file>-journal" and synced; a commit is complete
// when its journal is invalidated (its magic zeroed). A database found with a
// valid journal was left by a writer that died inside a commit and is rolled
// back before anything reads it.
//
// Invariants:
// - the database is never written inside a commit before Begin returned, and
//   Begin returns only after the journal is on disk (when syncing);
// - Commit invalidates the journal only after the database is on disk;
// - a valid journal is only ever rolled back or invalidated by whoever holds
//   its lock, and the lock is held from before a journal becomes valid until
//   it is invalid again: a valid journal whose lock can be taken belongs to a
//   dead writer. The lock is a byte lock on the journal's own handle, so it
//   works whatever the database's share mode;
// - the journal file is created and removed only under the database's state
//   lock (or with the database open exclusively); a handle kept open is checked
//   against the name before each commit, so a journal removed and created
//   anew by another process is never written through a stale handle;
// - a journal is put back only into the database it was made for: its header
//   record must match the file's header but for what a commit changes, and
//   the file identity it records must be the file's (CheckBelongs, 50041);
// - Probe only reads the journal and tests its lock (taken and given back at
//   once), so it never changes what a writer or a recovery relies on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/storage/file/ZYRLockRetry.h"
#include "engine/storage/pages/ZYRPageRuns.h"
#include "platform/os/FileHandle.h"

namespace kv::engine {

class TZYRDatabaseFile;

class TZYRRollbackJournal {
 public:
  struct TRange {
    int64_t Offset;  // absolute offset in the database file
    uint32_t Length;
  };

  TZYRRollbackJournal() = default;
  ~TZYRRollbackJournal();
  TZYRRollbackJournal(const TZYRRollbackJournal&) = delete;
  TZYRRollbackJournal& operator=(const TZYRRollbackJournal&) = delete;

  static std::string JournalFileName(const std::string& DatabaseFileName);

  // Binds the journal to a database file; nothing is opened yet.
  void Attach(const std::string& DatabaseFileName, const TZYRLockParams& LockParams);
  // Rolls back a journal left by a dead writer and answers whether it put
  // any bytes back (a writer that died before its journal was complete
  // changed nothing).
  // ReadOnly: refuses with 50038 instead, because the database cannot be
  // repaired through that handle. A journal not made for this database is
  // refused (50041) either way and left as it is.
  bool Recover(TZYRDatabaseFile& Database, bool ReadOnly);
  // What a reader finds beside the database: no commit, a live writer's
  // commit (its lock is held), or a dead writer's commit to roll back.
  enum class TProbe { None, Live, Dead };
  TProbe Probe(bool ReadOnly);
  // 50039 for a journal whose lock another process keeps while no commit runs.
  [[noreturn]] void RaiseBusy() const;
  // After Probe answered Live: the counter of the last commit finished before
  // the live one, when the journal could tell it.
  std::optional<int32_t> LiveCounter() const { return FLiveCounter; }
  // Copies the current bytes of Ranges into the journal, with the numbers of
  // NewPages (the pages the commit's session allocated), and makes it valid
  // (synced when Sync). Rolls back a dead writer's journal first (50041, the
  // journal kept, when it is not this database's). Known, when given, holds
  // for each range the bytes the caller knows the file to have there (under
  // the state byte), or nil; they stand in for a read unless a dead writer's
  // journal went back first.
  void Begin(TZYRDatabaseFile& Database, const std::vector<TRange>& Ranges, bool Sync,
             const TZYRPageRuns& NewPages = {}, const std::vector<const uint8_t*>* Known = nullptr);
  // The commit's bytes are on disk: invalidates the journal and drops its lock.
  void Commit(bool Sync);
  // Puts the journaled bytes back (a commit failed half-way), then invalidates.
  // The commit's new pages stay its session's.
  void Rollback(TZYRDatabaseFile& Database, bool Sync);
  // The new pages of the dead writer's commits put back since the last call
  // (by Recover or Begin): nothing refers to them any more, and they are
  // still in use in the free-space maps, so they are the caller's to free.
  std::vector<int32_t> TakeLeftPages() { return std::exchange(FLeftPages, {}); }
  // Removes the journal file when it holds no commit and nobody is inside one.
  void Remove();
  // Removes the journal whatever it holds, for a database file made anew;
  // refuses (50039) while another process is inside a commit.
  void Discard();
  // Closes the handle; an open commit stays in the file for the next open.
  void Close();

  bool IsActive() const { return FActive; }
  const std::string& GetFileName() const { return FFileName; }

 private:
  bool OpenExisting(bool ReadOnly);
  // Drops a kept handle that no longer names the journal file.
  void DropStaleHandle();
  bool HeaderStillValid(const uint8_t* Expected);
  // Reads the journal header into Header: false when the file is too short
  // for one or it is not a valid one (a journal holding no commit).
  bool ReadValidHeader(uint8_t* Header);
  // The next commit's salt: a sequence seeded once from the system's random
  // bytes, never the last one again.
  uint32_t NextSalt();
  std::optional<int32_t> ReadSavedCounter(const uint8_t* Header);
  void OpenForCommit();
  bool TakeLock();
  void ReleaseLock();
  // Reads and checks the journal; answers false when it holds no commit. A
  // record reaching beyond DatabaseSize ends it, as a failed checksum does.
  // Pages (when given) gets the numbers of the commit's new pages.
  bool ReadJournal(std::vector<TRange>& Ranges, std::vector<uint8_t>& Bytes, int64_t DatabaseSize,
                   std::vector<int32_t>* Pages = nullptr);
  // Refuses (50041) to put back a journal that was not made for Database:
  // its header record differs beyond what a commit changes, or it names
  // another file. Both files are left as they are.
  void CheckBelongs(TZYRDatabaseFile& Database, const std::vector<TRange>& Ranges,
                    const std::vector<uint8_t>& Bytes);
  // Puts the journal's records back and invalidates it; answers how many it put back.
  size_t ApplyJournal(TZYRDatabaseFile& Database, bool Sync);
  void Invalidate(bool Sync);
  [[noreturn]] void Raise(int32_t NativeCode, const char* What, int Error) const;

  std::string FFileName;          // the journal's path
  std::string FDatabaseFileName;  // for messages
  TZYRLockParams FLockParams;
  os::FileHandle FHandle;         // open while attached once a commit or check needed it
  bool FLocked = false;           // we hold the journal's lock
  bool FActive = false;           // a valid journal of ours is on file
  uint32_t FSalt = 0;             // of the last commit we journaled
  uint64_t FSaltState = 0;        // the salt sequence's state; 0: not seeded yet
  std::optional<os::FileIdentity> FHandleIdentity;  // of FHandle, known since it was opened
  uint32_t FRecordCount = 0;      // records of the last commit we journaled
  std::optional<int32_t> FLiveCounter;  // see LiveCounter
  uint32_t FFoundIdentity = 0;    // file identity tag of the journal read last (0: none)
  std::vector<uint8_t> FBuffer;   // records on their way to or from the file, a piece at a time
  std::vector<int32_t> FLeftPages;  // new pages of dead writers' commits put back, not yet taken
};

}  // namespace kv::engine
