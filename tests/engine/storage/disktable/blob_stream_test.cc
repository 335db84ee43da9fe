// BLOB values through a disk table: written with the table's BLOB stream,
// stored by the record manager, read back with the stored BLOB stream, from
// empty to 50 MB, compressed and not, on plain and encrypted databases.
// While a large value is open on an encrypted database, nothing in the
// temporary folder (the files in it and the nameless ones open there) holds
// a run of its bytes in clear; and a stream outlives its table only to fail.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/base/compression/ZYRCompression.h"
#include "engine/base/runtime/ZYRBitRoutines.h"
#include "engine/base/streams/ZYRStreamRoutines.h"
#include "engine/storage/database/ZYRDiskDatabaseData.h"
#include "engine/storage/definitions/ZYRBLOBData.h"
#include "engine/storage/disktable/ZYRDiskTableData.h"
#include "engine/storage/rows/ZYRDiskRecordManager.h"
#include "engine/storage/sqlapi/ZYRLocalBLOBStream.h"
#include "tests/support/doubles/CursorDouble.h"
#include "tests/support/doubles/SQLServicesDouble.h"
#include "tests/support/StorageTestSupport.h"

namespace kv::engine {
namespace {

using testing::NativeErrorOf;
using testing::ScratchDir;
using testing::TCursorDouble;

// This program's temporary folder is a private one, made before anything
// asks for it, so the scan below sees the files of this program only (the
// databases of the tests lie there too).
struct TPrivateTempFolder {
  TPrivateTempFolder() {
    std::string t = (std::filesystem::temp_directory_path() / "kvspill.XXXXXX").string();
    if (::mkdtemp(t.data()) == nullptr) std::abort();
    ::setenv("TMPDIR", t.c_str(), 1);
    Path = t;
  }
  ~TPrivateTempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(Path, ec);
  }
  std::string Path;
};
const TPrivateTempFolder gTemp;

const std::string kMarker = "Kelvorin private note";

// Size bytes of text with kMarker every 40 bytes and a counter between.
// Size bytes of lines holding kMarker and a number, repeating every 30011
// lines (no multiple of a block or page size).
std::string Secret(size_t Size) {
  std::string period;
  for (size_t n = 0; n < 30011; ++n) {
    char line[48];
    std::snprintf(line, sizeof line, "%s %08zu ~~~~~~~~~\n", kMarker.c_str(), n * 2654435761u % 100000000);
    period += line;
  }
  std::string s(Size, '\0');
  for (size_t at = 0; at < Size; at += period.size())
    std::memcpy(s.data() + at, period.data(), std::min(period.size(), Size - at));
  return s;
}

class TBLOBSession : public testing::TSessionDouble {
 public:
  TBLOBSession(const std::string& FileName, bool Encrypted) {
    SetDatabaseFileName(FileName);
    SetLockParams({3, 5});
    GetDatabaseOptions() = {4, 16384, 64, 7};  // big pages and extents: big values stay quick
    if (Encrypted) {
      GetCryptoInfo().CryptoAlgorithm = craRijndael_128;
      GetCryptoInfo().Password = "k3lv0rin";
    }
  }
};

// One database with a table of an integer key and a BLOB field compressed as asked.
struct TBLOBTable {
  TBLOBTable(bool Encrypted, uint8_t Algorithm, uint8_t Mode)
      : File(Create(Dir.File("organizer.adb"), Encrypted)), Data(Services, File), Session(File, Encrypted) {
    Data.ConnectSession(Session);
    Cursor = std::make_unique<TCursorDouble>();
    Cursor->SetSession(&Session);
    Cursor->SetTableName("Notes");
    Table = static_cast<TZYRDiskTableData*>(Data.OpenTableData(*Cursor));
    TZYRFieldDefs fields;
    TZYRFieldDef* id = fields.AddFieldDef();
    id->SetName("ID");
    id->SetFieldType(aftInteger, 0);
    TZYRFieldDef* body = fields.AddFieldDef();
    body->SetName("Body");
    body->SetFieldType(aftBLOB, 0);
    body->SetBLOBCompressionAlgorithm(Algorithm);
    body->SetBLOBCompressionMode(Mode);
    Table->CreateTable(Cursor.get(), fields, TZYRIndexDefs(), TZYRConstraintDefs());
    Table->OpenTable(Cursor.get());
    Cursor->Setup(Table->TZYRTableData::GetFieldDefs());
  }
  ~TBLOBTable() {
    Table->CloseTable(Cursor.get());  // nothing when the test closed it
    Data.DisconnectSession(Session);
  }

  static std::string Create(const std::string& File, bool Encrypted) {
    testing::TSQLServicesDouble services;
    TZYRDiskDatabaseData data(services, File);
    TBLOBSession creator(File, Encrypted);
    data.CreateDatabase(creator);
    return File;
  }

  uint8_t* Record() { return Cursor->GetRecordBuffer().Data(); }

  // Writes Value through the table's BLOB stream in pieces, then stores the row.
  void Insert(int32_t Key, const std::string& Value) {
    const int32_t s = Cursor->GetSessionID();
    std::memset(Record(), 0, size_t(Table->TZYRTableData::GetFieldDefs().GetMemoryRecordSize()));
    SetBitValue(true, kBody, Record());
    std::memcpy(Record() + Table->TZYRTableData::GetFieldDefs().GetItem(0)->GetMemoryOffset(), &Key, 4);
    {
      auto stream = Table->TZYRTableData::OpenBLOBStream(Cursor.get(), false, kBody, TZYRLocalBLOBStream::bmWrite);
      for (size_t at = 0; at < Value.size(); at += 1 << 20)
        WriteStreamBuffer(Value.data() + at, int64_t(std::min<size_t>(1 << 20, Value.size() - at)), *stream, 1);
      stream->SetModified(true);
      if (OnWritten) OnWritten();
      Table->TZYRTableData::CloseBLOBStream(Cursor.get(), kBody, *stream);
    }
    Table->LoadPFSMap(s);
    TZYRRecordID id;
    Table->GetRecordManager()->InsertRecord(Record(), id, s);
    Table->SavePFSMap(s);
    Table->SaveMostUpdated(s);
    Table->GetPageManager()->ApplyChanges(s);
  }

  // Reads every row into the cursor's buffer in turn and hands it its key.
  template <class F>
  void ForEachRow(F&& Body) {
    TZYRNavigationInfo info;
    info.SessionID = Cursor->GetSessionID();
    info.Mode = nmNext;
    info.BeforeFirst = true;
    info.RecordBuffer = Record();
    Table->LoadPFSMap(info.SessionID);
    for (Table->GetRecordManager()->GetNextRecord(info); info.Status == nsRead;
         Table->GetRecordManager()->GetNextRecord(info)) {
      Cursor->SetRecordID(info.RecordID);
      int32_t key;
      std::memcpy(&key, Record() + Table->TZYRTableData::GetFieldDefs().GetItem(0)->GetMemoryOffset(), 4);
      Body(key);
    }
  }

  // The stream a reader gets for the current row: the stored item's, or an
  // empty one for NULL (an empty value is stored as NULL).
  std::unique_ptr<TZYRLocalBLOBStream> OpenRead() {
    if (IsBitSet(kBody, Record()))
      return Table->TZYRTableData::OpenBLOBStream(Cursor.get(), false, kBody, TZYRLocalBLOBStream::bmRead);
    return Table->OpenStoredBLOBStream(Cursor.get(), kBody, TZYRLocalBLOBStream::bmRead);
  }

  static constexpr int32_t kBody = 1;
  ScratchDir Dir;
  std::string File;
  testing::TSQLServicesDouble Services;
  TZYRDiskDatabaseData Data;
  TBLOBSession Session;
  std::unique_ptr<TCursorDouble> Cursor;
  TZYRDiskTableData* Table = nullptr;
  std::function<void()> OnWritten;  // called while the written value is still in its stream
};

std::string ReadAll(TZYRLocalBLOBStream& S) {
  std::string back(size_t(S.Size()), '\0');
  S.Seek(0, os::soBeginning);
  // Uneven pieces cross the compressed blocks and the 1 MiB of memory.
  for (size_t at = 0; at < back.size();) {
    const size_t n = std::min<size_t>(back.size() - at, 777777);
    ReadStreamBuffer(back.data() + at, int64_t(n), S, 1);
    at += n;
  }
  return back;
}

TEST(BLOBStreams, ValuesOfEverySizeComeBackWhole) {
  // Block edges (102400) and the temporary stream's 1 MiB edge, where it spills.
  const std::vector<size_t> sizes = {0, 1, 102399, 102400, 102401, 1048576, 1048577};
  const struct {
    const char* Name;
    uint8_t Algorithm, Mode;
    // PPM and bzip2 are slow under the sanitizers: smaller values only (the
    // 1 MiB edge is the temporary stream's, alike for every coder).
    size_t Largest;
  } kinds[] = {{"none", caNone, 0, SIZE_MAX}, {"zlib", caZLIB, 6, SIZE_MAX}, {"bzip2", caBZIP, 9, 102401},
               {"ppm", caPPM, 4, 102401}};
  for (bool encrypted : {false, true}) {
    for (const auto& kind : kinds) {
      SCOPED_TRACE(std::string(kind.Name) + (encrypted ? " encrypted" : " plain"));
      TBLOBTable t(encrypted, kind.Algorithm, kind.Mode);
      std::map<int32_t, std::string> expected;
      for (size_t i = 0; i < sizes.size(); ++i) {
        if (sizes[i] > kind.Largest) continue;
        expected[int32_t(i)] = Secret(sizes[i]);
        t.Insert(int32_t(i), expected[int32_t(i)]);
      }
      size_t seen = 0;
      t.ForEachRow([&](int32_t Key) {
        SCOPED_TRACE(Key);
        auto s = t.OpenRead();
        EXPECT_EQ(s->Size(), int64_t(expected[Key].size()));
        EXPECT_TRUE(ReadAll(*s) == expected[Key]);
        // A read in the middle after a seek back.
        if (expected[Key].size() > 1000) {
          const int64_t at = int64_t(expected[Key].size()) / 2 - 3;
          char piece[16];
          s->Seek(at, os::soBeginning);
          ReadStreamBuffer(piece, sizeof piece, *s, 1);
          EXPECT_EQ(std::string(piece, sizeof piece), expected[Key].substr(size_t(at), sizeof piece));
        }
        ++seen;
      });
      EXPECT_EQ(seen, expected.size());
    }
  }
}

// Every file of the temporary folder and every file this process holds open
// there (nameless ones included), with whether it holds the marker.
std::vector<std::pair<std::string, bool>> ScanTemporaryFolder() {
  std::vector<std::pair<std::string, bool>> found;
  auto scan = [&](const std::string& Path, const std::string& Label) {
    const int fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    // Each chunk lands behind the last bytes of the one before, so a marker
    // across two chunks is found too.
    const size_t keep = kMarker.size() - 1;
    std::vector<char> buffer(keep + (8 << 20));
    size_t have = 0;
    bool hit = false;
    for (ssize_t n; !hit && (n = ::read(fd, buffer.data() + have, buffer.size() - have)) > 0;) {
      have += size_t(n);
      hit = ::memmem(buffer.data(), have, kMarker.data(), kMarker.size()) != nullptr;
      const size_t tail = std::min(have, keep);
      std::memmove(buffer.data(), buffer.data() + have - tail, tail);
      have = tail;
    }
    ::close(fd);
    found.emplace_back(Label, hit);
  };
  for (const auto& entry : std::filesystem::recursive_directory_iterator(gTemp.Path))
    if (entry.is_regular_file()) scan(entry.path().string(), entry.path().string());
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const std::string target = std::filesystem::read_symlink(entry.path(), ec).string();
    if (!ec && target.rfind(gTemp.Path + "/", 0) == 0) scan(entry.path().string(), target);
  }
  return found;
}

// One value of some megabytes (its temporary stream spills past 1 MiB) on an
// encrypted database: it comes back whole, and while it is in the writing
// stream and while a reading stream holds it, the temporary folder has spill
// files (nameless) and no run of it in clear.
TEST(BLOBStreams, LargeValueOnAnEncryptedDatabaseNeverReachesTheTemporaryFolderInClear) {
  const std::string value = Secret(3 * 1000 * 1000);
  auto expectNoClearText = [](const char* When) {
    SCOPED_TRACE(When);
    const auto files = ScanTemporaryFolder();
    size_t nameless = 0;
    for (const auto& [name, hit] : files) {
      EXPECT_FALSE(hit) << name;
      nameless += name.find("(deleted)") != std::string::npos;
    }
    EXPECT_GE(nameless, 1u);  // the spill the value lives in
  };
  TBLOBTable t(true, caNone, 0);
  t.OnWritten = [&] { expectNoClearText("writing"); };
  t.Insert(1, value);
  t.OnWritten = nullptr;
  int rows = 0;
  t.ForEachRow([&](int32_t) {
    auto s = t.OpenRead();
    EXPECT_TRUE(ReadAll(*s) == value);
    expectNoClearText("reading");
    ++rows;
  });
  EXPECT_EQ(rows, 1);
}

// Streams a table handed out fail once the table closes, also for bytes
// the compressed stream still holds decompressed from before.
TEST(BLOBStreams, AStreamOutlivingItsTableFailsEvenFromItsCachedBlock) {
  for (uint8_t algorithm : {caNone, caZLIB}) {
    SCOPED_TRACE(int(algorithm));
    TBLOBTable t(false, algorithm, 6);
    const std::string value = Secret(250000);  // three compressed blocks
    t.Insert(1, value);
    std::unique_ptr<TZYRLocalBLOBStream> s;
    t.ForEachRow([&](int32_t) { s = t.OpenRead(); });
    ASSERT_NE(s, nullptr);
    char head[10];
    ReadStreamBuffer(head, sizeof head, *s, 1);  // block 0 is decompressed and kept
    EXPECT_EQ(std::string(head, sizeof head), value.substr(0, sizeof head));
    t.Table->CloseTable(t.Cursor.get());
    char more[10];
    EXPECT_EQ(NativeErrorOf([&] { s->Read(more, sizeof more); }), 10632);  // inside the kept block
    EXPECT_EQ(NativeErrorOf([&] {
                s->Seek(200000, os::soBeginning);
                s->Read(more, sizeof more);
              }),
              10632);
    s.reset();  // freeing a detached stream is safe
  }
}

}  // namespace
}  // namespace kv::engine
