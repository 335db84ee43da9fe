// Journals found beside a database that no writer of ours left: crafted,
// damaged, cut short, of another kind of file. None may damage the database,
// grow it without bound or crash the open; each answer is checked here.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/Endian.h"
#include "engine/storage/file/ZYRDatabaseFormat.h"
#include "engine/storage/pages/ZYRDiskPageManager.h"
#include "engine/storage/pages/ZYRDatabaseFreeSpaceManager.h"
#include "engine/storage/journal/ZYRJournalFormat.h"
#include "engine/storage/journal/ZYRRollbackJournal.h"
#include "platform/os/WriteHook.h"
#include "tests/support/StorageTestSupport.h"
#include "tests/support/CrashHook.h"

namespace kv::engine {
namespace {

using namespace journalformat;
using testing::NativeErrorOf;
using testing::ScratchDir;

constexpr int32_t kPageSize = 512;
constexpr int32_t kSession = 1;

struct Record {
  uint64_t Offset;
  std::vector<uint8_t> Bytes;
};

uint32_t Crc(uint32_t c, const uint8_t* p, size_t n) { return uint32_t(::crc32(c, p, uInt(n))); }

// A journal with valid checksums throughout, whatever its records say.
std::vector<uint8_t> MakeJournal(const std::vector<Record>& records, uint32_t count, uint32_t salt = 7) {
  std::vector<uint8_t> j(kHeaderSize, 0);
  std::memcpy(j.data(), kMagic, 8);
  StoreLE32(j.data() + kOffSalt, salt);
  StoreLE32(j.data() + kOffRecordCount, count);
  StoreLE32(j.data() + kOffHeaderCrc, Crc(0, j.data(), kHeaderCrcSpan));
  for (const Record& r : records) {
    size_t at = j.size();
    j.resize(at + kRecordHeaderSize + r.Bytes.size());
    uint8_t* rec = j.data() + at;
    StoreLE64(rec + kRecOffOffset, r.Offset);
    StoreLE32(rec + kRecOffLength, uint32_t(r.Bytes.size()));
    std::memcpy(rec + kRecordHeaderSize, r.Bytes.data(), r.Bytes.size());
    uint8_t s[4];
    StoreLE32(s, salt);
    uint32_t c = Crc(0, s, 4);
    c = Crc(c, rec, kRecOffCrc);
    StoreLE32(rec + kRecOffCrc, Crc(c, rec + kRecordHeaderSize, r.Bytes.size()));
  }
  return j;
}

void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
  int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  ::close(fd);
}

std::vector<uint8_t> ReadFile(const std::string& name) {
  std::vector<uint8_t> bytes(std::filesystem::file_size(name));
  int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_EQ(::read(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  ::close(fd);
  return bytes;
}

// The file holds the bytes of Before, but for a state counter that a
// rollback may have moved on (by two) to make other processes' caches stale.
bool RolledBackTo(const std::vector<uint8_t>& Now, const std::vector<uint8_t>& Before) {
  if (Now.size() != Before.size()) return false;
  const size_t at = dbformat::kOffStateCounter;
  for (size_t i = 0; i < Now.size(); ++i)
    if ((i < at || i >= at + 4) && Now[i] != Before[i]) return false;
  const int32_t now = int32_t(LoadLE32(Now.data() + at)), before = int32_t(LoadLE32(Before.data() + at));
  return now == before || now == before + 2;
}

void Stamp(TZYRPage* p, int value) {
  std::memset(p->GetData(), value, size_t(p->GetDataSize()));
  p->SetDirty(true);
}

std::string MakeDatabase(const ScratchDir& dir, const char* file = "hostile.adb", int stamp = 0x30) {
  std::string name = dir.File(file);
  TZYRDiskPageManager store({3, 5});
  store.CreateFile(name, kPageSize, 8);
  for (int i = 0; i < 3; ++i) {
    TZYRPage* p = store.AddNewPage(kSession);
    Stamp(p, stamp + i);
    store.ReleasePage(p);
  }
  store.ApplyChanges(kSession);
  store.CloseFile();
  return name;
}

int32_t OpenAndCount(const std::string& name, bool readOnly = false) {
  TZYRDiskPageManager store({2, 1});
  store.OpenFile(name, readOnly, true, false);
  int32_t n = store.GetPageCount();
  store.CloseFile();
  return n;
}

// Every journal here holds nothing our writer could have left; the open must
// answer as for a database without one and leave every byte of the file as it was.
TEST(JournalHostileTest, ForeignJournalsLeaveTheDatabaseAsItWas) {
  ScratchDir dir;
  std::string name = MakeDatabase(dir);
  std::string journal = TZYRRollbackJournal::JournalFileName(name);
  const std::vector<uint8_t> before = ReadFile(name);
  const uint64_t page3 = uint64_t(before.size()) - 3 * kPageSize;
  std::vector<uint8_t> junk(kPageSize, 0xEE);

  std::vector<uint8_t> flippedHeader = MakeJournal({{page3, junk}}, 1);
  flippedHeader[kOffSalt] ^= 0x01;  // the header checksum no longer holds
  std::vector<uint8_t> flippedRecord = MakeJournal({{page3, junk}}, 1);
  flippedRecord.back() ^= 0x80;
  std::vector<uint8_t> cut = MakeJournal({{page3, junk}}, 1);
  cut.resize(cut.size() - 1);
  std::vector<uint8_t> oversized = MakeJournal({{page3, junk}}, 1);
  StoreLE32(oversized.data() + kHeaderSize + kRecOffLength, 0xFFFFFFF0u);

  std::vector<uint8_t> shortHeader = MakeJournal({}, 0);
  shortHeader.resize(20);

  struct Case {
    const char* What;
    std::vector<uint8_t> Journal;
  };
  const std::vector<Case> cases = {
      {"empty file", {}},
      {"header cut short", shortHeader},
      {"header checksum fails", flippedHeader},
      {"record checksum fails", flippedRecord},
      {"last record cut short", cut},
      {"record length beyond the journal", oversized},
      {"record count far beyond the records", MakeJournal({}, 0xFFFFFFFFu)},
      {"record 1 TiB beyond the file", MakeJournal({{uint64_t(1) << 40, {1, 2, 3}}}, 1)},
      {"record at the largest offset", MakeJournal({{uint64_t(INT64_MAX) - 2, {1, 2, 3}}}, 1)},
      {"negative offset", MakeJournal({{~uint64_t(0) - 100, {1, 2, 3}}}, 1)},
      {"record across the end", MakeJournal({{uint64_t(before.size()) - 2, {1, 2, 3}}}, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    WriteFile(name, before);
    WriteFile(journal, c.Journal);
    EXPECT_EQ(NativeErrorOf([&] { EXPECT_EQ(OpenAndCount(name), 6); }), 0);
    EXPECT_EQ(std::filesystem::file_size(name), before.size());
    EXPECT_TRUE(ReadFile(name) == before);
  }
}

// The list of a commit's new pages frees only pages it may: map pages,
// pages past the end and negative numbers are passed over, a list of a
// length no page numbers fill is damage, and a list with no bytes to put
// back is no commit of ours. The maps stay as they were.
TEST(JournalHostileTest, PageListsFreeNoPageTheyMayNot) {
  ScratchDir dir;
  std::string name = MakeDatabase(dir);
  std::string journal = TZYRRollbackJournal::JournalFileName(name);
  const std::vector<uint8_t> before = ReadFile(name);
  const std::vector<uint8_t> header(before.begin(), before.begin() + dbformat::kHeaderSize + 2);
  std::vector<uint8_t> pages;
  for (int32_t no : {0, 1, 2, 6, 7, 1000, INT32_MAX, -1, -5, INT32_MIN}) {
    pages.resize(pages.size() + 4);
    StoreLE32(pages.data() + pages.size() - 4, uint32_t(no));
  }
  const std::vector<uint8_t> ragged(pages.begin(), pages.end() - 1);
  struct Case {
    const char* What;
    std::vector<uint8_t> Journal;
  };
  const std::vector<Case> cases = {
      {"pages it may not free", MakeJournal({{0, header}, {kPagesRecordOffset, pages}}, 2)},
      {"a list cut inside a page number", MakeJournal({{0, header}, {kPagesRecordOffset, ragged}}, 2)},
      {"a list with nothing to put back", MakeJournal({{kPagesRecordOffset, {3, 0, 0, 0, 4, 0, 0, 0}}}, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    WriteFile(name, before);
    WriteFile(journal, c.Journal);
    TZYRDiskPageManager store({2, 1});
    bool readOnly = false;
    store.OpenFile(name, readOnly, false, false);
    EXPECT_EQ(store.GetPageCount(), 6);
    EXPECT_EQ(store.GetFreeSpaceManager()->GetFreePageCount(), 0);
    // A commit of its own would free what a list with nothing put back named.
    TZYRPage* p = store.GetPage(kSession, 3);
    Stamp(p, 0x33);
    store.ReleasePage(p);
    store.ApplyChanges(kSession);
    EXPECT_EQ(store.GetFreeSpaceManager()->GetFreePageCount(), 0);
    store.CloseFile();
  }
}

// A journal name taken by something that is no journal gives the journal's
// error; it never crashes the open or touches the database.
TEST(JournalHostileTest, JournalThatIsAFolder) {
  ScratchDir dir;
  std::string name = MakeDatabase(dir);
  std::string journal = TZYRRollbackJournal::JournalFileName(name);
  const std::vector<uint8_t> before = ReadFile(name);
  ASSERT_EQ(::mkdir(journal.c_str(), 0700), 0);
  for (bool readOnly : {false, true}) {
    SCOPED_TRACE(readOnly ? "read-only" : "read-write");
    EXPECT_EQ(NativeErrorOf([&] { OpenAndCount(name, readOnly); }), 50039);
    EXPECT_TRUE(ReadFile(name) == before);
  }
  EXPECT_TRUE(std::filesystem::is_directory(journal));
}

// A process killed at any write or sync of a rollback leaves a journal that
// the next open rolls back once more: putting old bytes back twice is harmless.
// A commit of the header and the last three pages as a killed writer leaves
// it: the journal holding the old bytes, the file with the new ones.
struct HotCommit {
  std::vector<uint8_t> Torn;
  std::vector<uint8_t> Journal;
};

HotCommit MakeHotCommit(const std::vector<uint8_t>& before) {
  const size_t headerBytes = dbformat::kHeaderSize + 2;
  const size_t pages = before.size() - 3 * kPageSize;
  std::vector<Record> records = {{0, {before.begin(), before.begin() + std::ptrdiff_t(headerBytes)}}};
  for (int i = 0; i < 3; ++i) {
    auto from = before.begin() + std::ptrdiff_t(pages + size_t(i) * kPageSize);
    records.push_back({pages + size_t(i) * kPageSize, {from, from + kPageSize}});
  }
  HotCommit hot{before, MakeJournal(records, uint32_t(records.size()))};
  std::fill(hot.Torn.begin() + std::ptrdiff_t(pages), hot.Torn.end(), 0xEE);
  // The commit had published its counter, one up.
  uint8_t* counter = hot.Torn.data() + dbformat::kOffStateCounter;
  StoreLE32(counter, LoadLE32(counter) + 1);
  return hot;
}

TEST(JournalHostileTest, KilledDuringRecoveryRecoversOnTheNextOpen) {
  ScratchDir dir;
  std::string name = MakeDatabase(dir);
  std::string journal = TZYRRollbackJournal::JournalFileName(name);
  const std::vector<uint8_t> before = ReadFile(name);
  const HotCommit hotCommit = MakeHotCommit(before);
  const std::vector<uint8_t>& torn = hotCommit.Torn;
  const std::vector<uint8_t>& hot = hotCommit.Journal;

  int killed = 0;
  for (int k = 1;; ++k) {
    SCOPED_TRACE(k);
    WriteFile(name, torn);
    WriteFile(journal, hot);
    int rc = kv::test::InChild([&] {
      kv::test::ArmCrash(k);
      OpenAndCount(name);
      kv::test::DisarmCrash();
      return 0;
    });
    ASSERT_TRUE(rc == 77 || rc == 0) << rc;
    EXPECT_EQ(OpenAndCount(name), 6);
    EXPECT_TRUE(RolledBackTo(ReadFile(name), before));
    if (rc == 0) break;
    ++killed;
    ASSERT_LT(k, 100);
  }
  EXPECT_GE(killed, 5);  // every record, the sync and the invalidation at least
}

bool JournalHoldsCommit(const std::string& name) {
  const std::string journal = TZYRRollbackJournal::JournalFileName(name);
  if (!std::filesystem::exists(journal) || std::filesystem::file_size(journal) < size_t(kHeaderSize)) return false;
  return std::memcmp(ReadFile(journal).data(), kMagic, 8) == 0;
}

// Kills a commit that restamps the three data pages of name once its journal
// is valid; the file keeps whatever the commit wrote before it died.
void KillCommitWithJournal(const std::string& name) {
  const std::vector<uint8_t> base = ReadFile(name);
  for (int k = 1; k < 100 && !JournalHoldsCommit(name); ++k) {
    WriteFile(name, base);
    std::filesystem::remove(TZYRRollbackJournal::JournalFileName(name));
    kv::test::InChild([&] {
      TZYRDiskPageManager store({3, 5});
      bool readOnly = false;
      store.OpenFile(name, readOnly, true, false);
      for (int n = 3; n < 6; ++n) {
        TZYRPage* p = store.GetPage(kSession, n);
        Stamp(p, 0x77);
        store.ReleasePage(p);
      }
      kv::test::ArmCrash(k);
      store.ApplyChanges(kSession);
      kv::test::DisarmCrash();
      return 0;
    });
  }
  ASSERT_TRUE(JournalHoldsCommit(name));
}

// A journal that a killed commit of one database left, found beside another
// (copied there, or left behind when its database was replaced) is never
// rolled back into it: the open is refused with both files as they were. Its
// own database still rolls it back. A journal written before the file's
// identity was recorded is told apart by its header alone, which a database
// with the same history (counter and geometry) passes: there the format
// leaves nothing else to go by.
TEST(JournalHostileTest, JournalOfAnotherDatabaseIsNeverRolledBack) {
  struct Case {
    const char* What;
    bool SameHistory;   // the other database had as many commits, else three more
    bool Replace;       // the other database is renamed over the journal's own
    bool NoIdentity;    // the journal's file identity is cleared (an older writer)
    int32_t Error;
  };
  const Case cases[] = {
      {"its own database", true, false, false, 0},
      {"copied beside a database of the same history", true, false, false, 50041},
      {"left when its database was replaced", true, true, false, 50041},
      {"copied beside a database of more commits", false, false, false, 50041},
      {"no identity, beside a database of more commits", false, false, true, 50041},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    ScratchDir dir;
    const std::string a = MakeDatabase(dir, "a.adb", 0x30);
    ASSERT_NO_FATAL_FAILURE(KillCommitWithJournal(a));
    std::vector<uint8_t> journal = ReadFile(TZYRRollbackJournal::JournalFileName(a));
    if (c.NoIdentity) {
      StoreLE32(journal.data() + kOffIdentity, 0);
      StoreLE32(journal.data() + kOffHeaderCrc, Crc(0, journal.data(), kHeaderCrcSpan));
    }
    std::string target = a;
    if (c.Error != 0) {
      target = MakeDatabase(dir, "b.adb", 0x40);
      if (!c.SameHistory) {
        TZYRDiskPageManager store({3, 5});
        bool readOnly = false;
        store.OpenFile(target, readOnly, true, false);
        for (int i = 0; i < 3; ++i) store.IncrementStateCounter();
        store.CloseFile();
      }
      if (c.Replace) {
        std::filesystem::rename(target, a);
        target = a;
      }
    }
    WriteFile(TZYRRollbackJournal::JournalFileName(target), journal);
    const std::vector<uint8_t> before = ReadFile(target);
    for (bool readOnly : {true, false}) {
      SCOPED_TRACE(readOnly ? "read-only" : "read-write");
      int32_t expected = c.Error != 0 ? c.Error : readOnly ? 50038 : 0;
      EXPECT_EQ(NativeErrorOf([&] { EXPECT_EQ(OpenAndCount(target, readOnly), 6); }), expected);
      if (expected != 0) {
        EXPECT_TRUE(ReadFile(target) == before);
        const std::string kept = TZYRRollbackJournal::JournalFileName(target);
        EXPECT_TRUE(std::filesystem::exists(kept) && ReadFile(kept) == journal);
      }
    }
    if (c.Error == 0) {
      // Rolled back: every data page has its first stamp again.
      const std::vector<uint8_t> now = ReadFile(target);
      for (int i = 0; i < 3; ++i)
        EXPECT_EQ(now[now.size() - size_t(3 - i) * kPageSize + dbformat::kPageHeaderSize], uint8_t(0x30 + i)) << i;
    }
  }
}

// A commit that finds another database's journal beside its file (put there
// while the file was open) refuses as an open does: nothing of either file
// changes, and the session's pages stay for a retry or a cancel.
TEST(JournalHostileTest, ACommitFindingAnotherDatabasesJournalRefuses) {
  ScratchDir dir;
  const std::string a = MakeDatabase(dir, "a.adb", 0x30);
  ASSERT_NO_FATAL_FAILURE(KillCommitWithJournal(a));
  const std::vector<uint8_t> journal = ReadFile(TZYRRollbackJournal::JournalFileName(a));
  const std::string b = MakeDatabase(dir, "b.adb", 0x40);
  const std::string beside = TZYRRollbackJournal::JournalFileName(b);
  TZYRDiskPageManager store({3, 5});
  bool readOnly = false;
  store.OpenFile(b, readOnly, true, false);
  WriteFile(beside, journal);
  const std::vector<uint8_t> before = ReadFile(b);
  TZYRPage* p = store.GetPage(kSession, 3);
  Stamp(p, 0x55);
  store.ReleasePage(p);
  EXPECT_EQ(NativeErrorOf([&] { store.ApplyChanges(kSession); }), 50041);
  EXPECT_TRUE(ReadFile(b) == before);
  EXPECT_TRUE(ReadFile(beside) == journal);
  store.CancelChanges(kSession);
  store.CloseFile();
  EXPECT_TRUE(ReadFile(b) == before);
  EXPECT_TRUE(ReadFile(beside) == journal);
}

// A read-only open cannot roll back and refuses, touching neither file; two
// processes that open for writing at once both open, the commit rolled back.
TEST(JournalHostileTest, HotJournalOpenedReadOnlyAndByTwoAtOnce) {
  ScratchDir dir;
  std::string name = MakeDatabase(dir);
  std::string journal = TZYRRollbackJournal::JournalFileName(name);
  const std::vector<uint8_t> before = ReadFile(name);
  const HotCommit hot = MakeHotCommit(before);
  WriteFile(name, hot.Torn);
  WriteFile(journal, hot.Journal);
  EXPECT_EQ(NativeErrorOf([&] { OpenAndCount(name, true); }), 50038);
  EXPECT_TRUE(ReadFile(name) == hot.Torn);
  EXPECT_TRUE(ReadFile(journal) == hot.Journal);

  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    WriteFile(name, hot.Torn);
    WriteFile(journal, hot.Journal);
    pid_t children[2];
    for (pid_t& child : children) {
      child = kv::test::StartChild([&] {
        int rc = 1;
        try {
          TZYRDiskPageManager store({500, 2});  // syncs of the other opener may take long on a busy machine
          bool readOnly = false;
          store.OpenFile(name, readOnly, false, false);
          rc = store.GetPageCount() == 6 ? 0 : 2;
          store.CloseFile();
        } catch (...) {
        }
        return rc;
      });
    }
    for (pid_t child : children) {
      EXPECT_EQ(kv::test::WaitChild(child), 0);
    }
    EXPECT_TRUE(RolledBackTo(ReadFile(name), before));
  }
}

}  // namespace
}  // namespace kv::engine
