/*
 * These tests drive the disk page manager through real files in a scratch directory and then look
 * at the bytes left on disk, through a separate reader script or by loading the whole file.
 * CreateDatabase makes the starting file and closes it again. From there a test reopens it,
 * patches its bytes, puts a host in front of it or enciphers it, and compares error codes or
 * contents. A new file with 512-byte pages is 1834 bytes: a 294-byte header, a 2-byte reserved
 * length at 294, two reserved bytes at 296, and three map pages from 298 on.
 */
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/base/runtime/ZYRException.h"
#include "engine/storage/file/ZYRDatabaseFormat.h"
#include "engine/storage/pages/ZYRDiskPageManager.h"
#include "platform/os/FileHandle.h"
#include "tests/support/StorageTestSupport.h"
#include "tests/support/PythonLines.h"

namespace kv::engine {
namespace {

using testing::NativeErrorOf;
using testing::InChild;
using testing::ScratchDir;
using testing::TAddCipherDouble;

// The fields printed by tools/dbfile_reader.py, an independent reader
// written from the byte tables.
struct ReaderOutput {
  // Keyed by the first word of a reader line. A key printed twice keeps its last value.
  std::map<std::string, std::string> fields;
  std::vector<std::vector<std::string>> pages;  // no, signature, type, next, owner
  std::vector<int> used;
};

// Each output line is split into a key word and its values. The base is the file offset where the
// database begins, which is not zero when it sits behind a host. A failed run is reported but
// parsing goes on, because a fatal assertion cannot be used in a function that returns a value.
ReaderOutput RunReader(const std::string& file, int64_t base = 0) {
  const kv::test::PythonRun run = kv::test::RunPythonTool("dbfile_reader.py", {file, std::to_string(base)});
  EXPECT_EQ(run.Status, 0) << run.Output;
  const std::string& text = run.Output;
  ReaderOutput out;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string key;
    words >> key;
    // The empty braces stand for the end-of-stream iterator, so this takes the remaining words and
    // may give an empty list.
    std::vector<std::string> rest{std::istream_iterator<std::string>(words), {}};
    if (key == "page") {
      // Rows stay in printed order, which lets the tests index them by page number.
      out.pages.push_back(rest);
    } else if (key == "used") {
      for (auto& w : rest) out.used.push_back(std::stoi(w));
    } else {
      // A key without a value is stored as an empty string, as reading rest[0] from an empty list
      // would be undefined.
      out.fields[key] = rest.empty() ? "" : rest[0];
    }
  }
  return out;
}

// A file that cannot be opened gives an empty vector, the same as an empty file.
std::vector<uint8_t> ReadAll(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Truncating matters when a name is reused for shorter contents, since the old tail would
// otherwise stay behind them. The stream is flushed and closed when it goes out of scope.
void WriteAll(const std::string& name, const std::vector<uint8_t>& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The cipher goes in before CreateFile, so that the map pages written during creation already pass
// through it. Closing lets the caller read, patch or reopen the file.
void CreateDatabase(const std::string& name, int32_t pageSize = 512, int32_t extent = 8,
                    std::unique_ptr<TZYRPageCipher> cipher = nullptr) {
  TZYRDiskPageManager store({10, 10});
  store.SetCipher(std::move(cipher));
  store.CreateFile(name, pageSize, extent);
  store.CloseFile();
}

TEST(DatabaseFormatTest, NewFileMatchesTheIndependentReader) {
  ScratchDir dir;
  const std::string name = dir.File("new.adb");
  CreateDatabase(name, 512, 8);
  auto r = RunReader(name);
  EXPECT_EQ(r.fields["signature"], "ZYS2");
  EXPECT_EQ(r.fields["header_size"], "294");
  EXPECT_EQ(r.fields["version"], "4.06");
  EXPECT_EQ(r.fields["page_size"], "512");
  EXPECT_EQ(r.fields["extent_pages"], "8");
  EXPECT_EQ(r.fields["page_count"], "3");
  EXPECT_EQ(r.fields["state_counter"], "0");
  EXPECT_EQ(r.fields["crypto_algorithm"], "0");
  EXPECT_EQ(r.fields["reserved_length"], "2");
  EXPECT_EQ(r.fields["pages_start"], "298");
  EXPECT_EQ(r.fields["file_size"], std::to_string(298 + 3 * 512));
  // Pages 0, 1, 2: PFS (4), GAM (2), SGAM (3), no next page, owned by the maps (-5).
  ASSERT_EQ(r.pages.size(), 3u);
  const char* types[] = {"4", "2", "3"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(r.pages[i], (std::vector<std::string>{std::to_string(i), "ZYSP", types[i], "-1", "-5"}));
  }
  EXPECT_EQ(r.used, (std::vector<int>{0, 1, 2}));

  // A page handed out carries the empty page type, and the reader sees it in use.
  TZYRDiskPageManager store({10, 10});
  bool readOnly = false;
  store.OpenFile(name, readOnly, true, false);
  TZYRPage* page = store.AddNewPage(1);
  EXPECT_EQ(page->GetPageNo(), 3);
  std::memcpy(page->GetData(), "hello", 5);
  store.ReleasePage(page);
  store.ApplyChanges(1);
  store.CloseFile();
  r = RunReader(name);
  EXPECT_EQ(r.fields["page_count"], "4");
  EXPECT_EQ(r.fields["state_counter"], "1");
  EXPECT_EQ(r.pages[3], (std::vector<std::string>{"3", "ZYSP", "1", "-1", "-1"}));
  EXPECT_EQ(r.used, (std::vector<int>{0, 1, 2, 3}));
  auto bytes = ReadAll(name);
  // Page 3 starts at 298 + 3 * 512 = 1834 and its data follows a 40-byte page header, so the text
  // lies at 1874 to 1878.
  EXPECT_EQ(std::string(bytes.begin() + 298 + 3 * 512 + 40, bytes.begin() + 298 + 3 * 512 + 45), "hello");
}

TEST(DatabaseFormatTest, EmbeddedDatabaseIsFoundBehindItsHost) {
  ScratchDir dir;
  const std::string db = dir.File("plain.adb");
  CreateDatabase(db, 512, 8);
  // All three sizes exceed 296, which the lock check below relies on. With 65533 the four
  // signature bytes lie at 65533 to 65536, and with 65534 at 65534 to 65537.
  for (size_t hostSize : {size_t(1000), size_t(65533), size_t(65535 - 1)}) {
    SCOPED_TRACE(hostSize);
    // 65533 and 65534 put the signature across the first chunk's end.
    std::vector<uint8_t> host(hostSize, 'h');
    host[10] = 'Z';  // a false start: only the full signature and a version count
    auto bytes = host;
    auto dbBytes = ReadAll(db);
    bytes.insert(bytes.end(), dbBytes.begin(), dbBytes.end());
    const std::string both = dir.File("both.bin");
    WriteAll(both, bytes);

    TZYRDiskPageManager store({10, 10});
    bool readOnly = false;
    store.OpenFile(both, readOnly, false, false);
    // Page addresses shift with the base: behind a 1000-byte host, page 0 begins at 1298.
    EXPECT_EQ(store.GetBaseOffset(), int64_t(hostSize));
    EXPECT_EQ(store.GetPagesStart(), int64_t(hostSize) + 298);
    EXPECT_EQ(store.PageOffset(0), int64_t(hostSize) + 298);
    EXPECT_EQ(RunReader(both, int64_t(hostSize)).fields["page_count"], "3");
    // The state lock byte stays at absolute offset 296, inside the host part.
    TZYRStateLockGuard state(store, {1, 1});
    ASSERT_TRUE(state.Held());
    // The child tries to lock the same byte through its own handle and returns 0 only if that is
    // refused as a conflict. A lock that is granted, or another error, gives 1.
    EXPECT_EQ(InChild([&] {
                os::FileHandle h;
                h.Open(both, os::FileHandle::Access::ReadWrite, os::FileHandle::Share::ReadWrite,
                       os::FileHandle::Disposition::OpenExisting);
                return h.LockRange(296, 1) == os::FileHandle::kErrLockConflict ? 0 : 1;
              }),
              0);
    EXPECT_TRUE(state.Release());
    // An open store still answers for its own file. Asking it about a different file is an error,
    // as the RemoveFromFile test shows.
    EXPECT_TRUE(store.IsDatabaseFile(both));
    store.CloseFile();
    EXPECT_TRUE(store.IsDatabaseFile(both));
  }
}

// Each case damages one thing in a copy of a good file and expects one exact code. 11289 covers
// files not recognised as a database at all, while 10478 covers a recognised header whose sizes or
// counts do not fit together or do not fit the file.
TEST(DatabaseFormatTest, DamagedFilesGiveClearErrors) {
  ScratchDir dir;
  const std::string good = dir.File("good.adb");
  CreateDatabase(good, 512, 8);
  const auto original = ReadAll(good);
  using Patch = std::function<void(std::vector<uint8_t>&)>;
  // These helpers return a patch that runs later, so it captures offset and value by copy. The
  // width must match the field: header size is 2 bytes at 4, version 8 bytes at 6, page size 2 at
  // 14, extent 2 at 16 and page count 4 at 18. A wider write would spill into the next field and
  // test something else.
  auto u16 = [](int off, uint16_t v) -> Patch { return [=](auto& b) { StoreLE16(&b[off], v); }; };
  auto i32 = [](int off, int32_t v) -> Patch { return [=](auto& b) { StoreLE32(&b[off], v); }; };
  auto f64 = [](int off, double v) -> Patch { return [=](auto& b) { StoreLEDouble(&b[off], v); }; };
  struct Case {
    const char* what;
    Patch patch;
    int32_t code;
  };
  // The numbers are chosen against the 1834-byte file. 1000 pages of 512 bytes cannot fit in it, 2
  // pages are fewer than the three map pages, and a page size of 40 leaves room for the page
  // header but no data. Cutting 100 bytes leaves 1734, so page 2 is incomplete.
  const Case cases[] = {
      {"empty file", [](auto& b) { b.clear(); }, 11289},
      {"cut inside the header", [](auto& b) { b.resize(100); }, 11289},
      {"wrong signature", [](auto& b) { b[3] = '3'; }, 11289},
      {"version 0.5", f64(6, 0.5), 11289},
      {"version 150", f64(6, 150.0), 11289},
      {"header size 200", u16(4, 200), 10478},
      {"header size 60000", u16(4, 60000), 10478},
      {"page size 0", u16(14, 0), 10478},
      {"page size 40", u16(14, 40), 10478},
      {"extent 3", u16(16, 3), 10478},
      {"extent 0", u16(16, 0), 10478},
      {"extent not dividing the map", u16(16, 7), 10478},
      {"page count beyond the file", i32(18, 1000), 10478},
      {"negative page count", i32(18, -5), 10478},
      {"page count 2", i32(18, 2), 10478},
      {"last page cut short", [](auto& b) { b.resize(b.size() - 100); }, 10478},
      {"reserved length beyond the file", u16(294, 60000), 10478},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto bytes = original;
    c.patch(bytes);
    const std::string bad = dir.File("bad.adb");
    WriteAll(bad, bytes);
    TZYRDiskPageManager store({10, 10});
    bool readOnly = false;
    EXPECT_EQ(NativeErrorOf([&] { store.OpenFile(bad, readOnly, false, false); }), c.code);
    // Cutting the database off such a file leaves it as it was.
    TZYRDiskPageManager cutter({10, 10});
    // The returned code is ignored on purpose: the cut may fail or do nothing, and only the
    // unchanged bytes count.
    NativeErrorOf([&] { cutter.RemoveFromFile(bad); });
    EXPECT_EQ(ReadAll(bad), bytes);
  }
}

TEST(DatabaseFormatTest, RemoveFromFileCutsAtTheBase) {
  ScratchDir dir;
  const std::string db = dir.File("db.adb");
  CreateDatabase(db);
  TZYRDiskPageManager store({10, 10});
  store.RemoveFromFile(dir.File("none.adb"));  // quietly nothing
  // Without a host the base is 0, so the cut leaves an empty file.
  store.RemoveFromFile(db);
  EXPECT_EQ(ReadAll(db).size(), 0u);

  CreateDatabase(db);
  std::vector<uint8_t> host(1000, 'x');
  auto bytes = host;
  auto dbBytes = ReadAll(db);
  bytes.insert(bytes.end(), dbBytes.begin(), dbBytes.end());
  WriteAll(dir.File("exe"), bytes);
  store.RemoveFromFile(dir.File("exe"));
  // The cut falls at offset 1000, which leaves the host bytes exactly as they were.
  EXPECT_EQ(ReadAll(dir.File("exe")), host);
  store.RemoveFromFile(dir.File("exe"));  // no database left: unchanged
  EXPECT_EQ(ReadAll(dir.File("exe")), host);
  EXPECT_FALSE(store.IsDatabaseFile(dir.File("exe")));

  bool readOnly = false;
  CreateDatabase(db);
  store.OpenFile(db, readOnly, true, false);
  // While the store has a file open, it refuses each of these three calls with its own code.
  EXPECT_EQ(NativeErrorOf([&] { store.IsDatabaseFile(dir.File("exe")); }), 11296);
  EXPECT_EQ(NativeErrorOf([&] { store.CreateFile(db, 512, 8); }), 10461);
  EXPECT_EQ(NativeErrorOf([&] { store.OpenFile(db, readOnly, true, false); }), 10462);
}

TEST(DatabaseFormatTest, BadGeometryIsRefusedBeforeTheFileIsTouched) {
  ScratchDir dir;
  const std::string name = dir.File("keep.adb");
  // Three known bytes act as a marker. Had CreateFile truncated the file before checking its
  // arguments, they would be gone.
  WriteAll(name, {1, 2, 3});
  struct Case {
    int32_t pageSize, extent, code;
  };
  // Creation reports bad geometry with more specific codes than opening does. 70000 does not fit
  // the 2-byte page size field of the header.
  for (Case c : {Case{512, 3, 50028}, Case{40, 8, 10717}, Case{512, 7, 50037}, Case{70000, 8, 10717}}) {
    TZYRDiskPageManager store({10, 10});
    EXPECT_EQ(NativeErrorOf([&] { store.CreateFile(name, c.pageSize, c.extent); }), c.code);
    EXPECT_EQ(ReadAll(name), (std::vector<uint8_t>{1, 2, 3}));
  }
}

TEST(DatabaseFormatTest, PageAddressingIsRangeChecked) {
  ScratchDir dir;
  const std::string name = dir.File("r.adb");
  TZYRDiskPageManager store({10, 10});
  store.CreateFile(name, 512, 8);
  uint8_t buf[512] = {};
  struct Case {
    const char* what;
    std::function<void()> op;
    int32_t code;
  };
  // Part offsets count from the start of the page data, so with 512-byte pages the valid range
  // runs from -40, the start of the page header, to 472. 400 + 100 = 500 and 0 + 473 both pass the
  // end. The file has pages 0 to 2, so page 3 is the first one refused. In 32 bits, INT32_MAX +
  // INT32_MAX wraps to -2, which a plain check against 472 would let through.
  const Case cases[] = {
      {"offset of page -1", [&] { store.PageOffset(-1); }, 10471},
      {"read part past the page", [&] { store.ReadPagePart(buf, 0, 400, 100); }, 10476},
      {"write part past the page", [&] { store.WritePagePart(buf, 0, 0, 473); }, 10477},
      {"read part before the header", [&] { store.ReadPagePart(buf, 0, -41, 1); }, 10476},
      {"read page beyond the count", [&] { store.GetPage(1, 3); }, 10730},
      {"read page from a bad chain", [&] { store.GetPage(1, 1 << 30); }, 10730},
      // Sums that wrap in 32 bits must not pass as small ones.
      {"read part at an offset near 2^31", [&] { store.ReadPagePart(buf, 0, INT32_MAX - 10, 20); }, 10476},
      {"write part of a count near 2^31", [&] { store.WritePagePart(buf, 0, 100, INT32_MAX - 50); }, 10477},
      {"read part with both near 2^31", [&] { store.ReadPagePart(buf, 0, INT32_MAX, INT32_MAX); }, 10476},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(NativeErrorOf(c.op), c.code);
  }
  // Neither creating the file nor the refused calls leave a page in the cache.
  EXPECT_EQ(store.GetCacheCount(), 0u);
  // This is the lowest valid offset and reads exactly the page header, whose bytes 8 and 9 hold
  // the page type.
  store.ReadPagePart(buf, 0, -40, 40);
  EXPECT_EQ(LoadLE16(buf + 8), PageTypeIDPFS);
  store.WritePagePart("abc", 2, 469, 3);  // the very last bytes of a page
}

// A store whose flush fails, as a failing disk makes it.
class TFailingFlushStore : public TZYRDiskPageManager {
 public:
  using TZYRDiskPageManager::TZYRDiskPageManager;
  // CloseFile reaches this override through the virtual call, so the error arises in the middle of
  // closing.
  void Flush() override { throw EZYRException(30379, "flush failed"); }
};

TEST(DatabaseFormatTest, AFailedFlushStillClosesTheFile) {
  ScratchDir dir;
  const std::string name = dir.File("f.adb");
  CreateDatabase(name);
  TFailingFlushStore store({10, 10});
  bool readOnly = false;
  store.OpenFile(name, readOnly, true, false);
  // The flush error must reach the caller, yet the handle and the free space manager must be gone
  // by then.
  EXPECT_EQ(NativeErrorOf([&] { store.CloseFile(); }), 30379);
  EXPECT_FALSE(store.GetDatabaseFile().IsOpened());
  EXPECT_EQ(store.GetFreeSpaceManager(), nullptr);
  TZYRDiskPageManager next({10, 10});
  EXPECT_EQ(NativeErrorOf([&] { next.OpenFile(name, readOnly, true, false); }), 0);  // nobody holds it
}

TEST(DatabaseFormatTest, LockBytesAndTheStoreLockAreGivenBackOnEveryPath) {
  // A state byte refused by a closed file leaves the store lock free.
  TZYRDiskPageManager closed({1, 1});
  EXPECT_EQ(NativeErrorOf([&] { closed.IncrementStateCounter(); }), 30376);
  bool free = false;
  // Another thread makes the attempt, because a reentrant lock would let its owner in again and
  // hide a leak. It leaves the lock itself if it got in, and the join comes before the result is
  // read.
  std::thread([&] {
    free = closed.GetLock().TryEnter();
    if (free) closed.GetLock().Leave();
  }).join();
  EXPECT_TRUE(free);

  ScratchDir dir;
  const std::string name = dir.File("g.adb");
  CreateDatabase(name);
  // Both stores open the same file within one process, so the locks have to conflict between
  // stores and not just between processes.
  TZYRDiskPageManager a({10, 10}), b({10, 10});
  bool readOnly = false;
  a.OpenFile(name, readOnly, false, false);
  b.OpenFile(name, readOnly, false, false);
  const TZYRLockParams once{1, 1};
  {
    TZYRStateLockGuard state(a, once);
    ASSERT_TRUE(state.Held());
    // The temporary guard lives until the end of this statement, so a byte it did obtain would be
    // given back at once.
    EXPECT_FALSE(TZYRStateLockGuard(b, once).Held());
    try {
      TZYRTableListLockGuard tables(a, once);
      ASSERT_TRUE(tables.Held());
      EXPECT_FALSE(TZYRTableListLockGuard(b, once).Held());
      // Unwinding destroys the table list guard before the handler runs. The state guard belongs
      // to the outer block and stays held.
      throw std::runtime_error("a failure while the byte is held");
    } catch (const std::runtime_error&) {
    }
    // The state byte is still held by the first store here, which shows that the two bytes are
    // locked independently.
    EXPECT_TRUE(TZYRTableListLockGuard(b, once).Held());
  }
  EXPECT_TRUE(TZYRStateLockGuard(b, once).Held());
}

// The header fields must be readable in plain form, while opening with the wrong cipher or none
// fails with 10712 unless the key check is switched off.
TEST(DatabaseFormatTest, EncryptedHeaderStaysReadableWithoutTheKey) {
  ScratchDir dir;
  const std::string name = dir.File("enc.adb");
  CreateDatabase(name, 512, 8, std::make_unique<TAddCipherDouble>(42));
  auto r = RunReader(name);
  EXPECT_EQ(r.fields["signature"], "ZYS2");
  EXPECT_EQ(r.fields["page_size"], "512");
  EXPECT_EQ(r.fields["crypto_algorithm"], "1");
  EXPECT_EQ(r.fields["password_flag"], "1");
  // Map pages are enciphered on disk, so the reader sees no page signature.
  EXPECT_NE(r.pages[0][1], "ZYSP");

  struct Case {
    std::unique_ptr<TZYRPageCipher> cipher;
    bool noKeyCheck;
    int32_t code;
  };
  // The array is not const because each cipher is moved out of its case when that case runs. The
  // last case repeats the wrong key of the second, so only the flag explains the different result.
  Case cases[4] = {{std::make_unique<TAddCipherDouble>(42), false, 0},
                   {std::make_unique<TAddCipherDouble>(43), false, 10712},
                   {nullptr, false, 10712},
                   {std::make_unique<TAddCipherDouble>(43), true, 0}};
  for (Case& c : cases) {
    TZYRDiskPageManager store({10, 10});
    store.SetCipher(std::move(c.cipher));
    bool readOnly = true;
    EXPECT_EQ(NativeErrorOf([&] { store.OpenFile(name, readOnly, false, c.noKeyCheck); }), c.code);
  }
}

}  // namespace
}  // namespace kv::engine
