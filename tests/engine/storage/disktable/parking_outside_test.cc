// Outside review of long transactions on disk tables: what the tables keep
// between calls must not outlive a cancelled transaction, whether its pages
// stayed in memory or left it for the file and the parking file.
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/CrashHook.h"
#include "tests/support/DiskRowsTestSupport.h"

namespace kv::engine {
namespace disk_parking_outside_test {
namespace {

using namespace disktest;

// The record number of the row titled Name in title order.
int64_t TitleRecNo(TZYRDiskTableData& T, TCursorDouble& C, const std::string& Name) {
  C.SetIndexID(T.GetIndexDefs().FindByName("ByTitle")->GetObjectID());
  if (!Find(T, C, Name)) return -1;
  return T.GetRecNo(&C);
}

// A transaction inserts a row that sorts first and reads record numbers
// through the title index, then is cancelled; the next reads (after more
// changes of another table that leave the session as many pages in memory
// as before, or with its pages out of memory) count without the row.
TEST(DiskParkingOutside, RecordNumbersForgetACancelledTransaction) {
  struct TCase {
    const char* Name;
    int64_t MemoryLimit;  // 0: the default
    bool OtherChanges;    // the next transaction changes the other table first
  };
  for (const TCase& c : {TCase{"pages in memory, same count after", 0, true},
                         TCase{"pages out of memory", 1024, false},
                         TCase{"pages out of memory, other changes", 1024, true}}) {
    SCOPED_TRACE(c.Name);
    ScratchDir dir;
    const std::string file = NewDatabase(dir, {"Rows", "Other"});
    TOpened rows(file, "Rows");
    auto otherCursor = rows.Connection.Cursor("Other");
    TZYRDiskTableData& other = rows.Connection.Table(*otherCursor);
    other.OpenTable(otherCursor.get());
    otherCursor->Setup(other.TZYRTableData::GetFieldDefs());
    TZYRDiskPageManager& store = *rows.Connection.Data.GetDiskPageManager();
    if (c.MemoryLimit > 0) store.SetDirtyMemoryLimit(c.MemoryLimit);
    const int32_t session = rows.C().GetSessionID();
    for (int r = 1; r <= 6; ++r) Insert(rows.T(), rows.C(), Title(r), Body(r, 0));
    ASSERT_EQ(TitleRecNo(rows.T(), rows.C(), Title(4)), 4);

    rows.Connection.Session.StartTransaction();
    Insert(rows.T(), rows.C(), Title(0), Body(0, 0));
    EXPECT_EQ(TitleRecNo(rows.T(), rows.C(), Title(4)), 5);
    const size_t dirty = store.GetDirtyPageCount(session);
    rows.Connection.Session.Rollback();
    EXPECT_EQ(TitleRecNo(rows.T(), rows.C(), Title(4)), 4);

    rows.Connection.Session.StartTransaction();
    if (c.OtherChanges)
      for (int r = 0; r < 40 && store.GetDirtyPageCount(session) < dirty; ++r)
        Insert(other, *otherCursor, Title(r), Body(r, 1));
    if (c.MemoryLimit == 0) EXPECT_EQ(store.GetDirtyPageCount(session), dirty);
    EXPECT_EQ(TitleRecNo(rows.T(), rows.C(), Title(4)), 4);
    EXPECT_EQ(TitleRecNo(rows.T(), rows.C(), Title(0)), -1);
    rows.Connection.Session.Rollback();
    EXPECT_EQ(Contents(rows.T(), rows.C()).size(), 6u);
    other.CloseTable(otherCursor.get());
  }
}


// Small pages and many rows: a transaction changing every row changes many
// more committed pages (rows, items, both indexes) than its memory holds.
constexpr int kParkedRows = 70;
constexpr int32_t kSmallPage = 512;

std::string ParkedTitle(int R, int Version) { return Title(R) + (Version == 0 ? "" : " v" + std::to_string(Version)); }
std::string ParkedBody(int R, int Version) { return std::string(size_t(12 + (R + Version) % 20), char('a' + (R * 3 + Version) % 26)); }

TContents ParkedRowsAt(int Version) {
  TContents rows;
  for (int r = 0; r < kParkedRows; ++r)
    if (Version == 0 || r % 10 != 0) rows[ParkedTitle(r, Version)] = ParkedBody(r, Version);
  if (Version != 0)
    for (int r = 1000; r < 1010; ++r) rows[ParkedTitle(r, Version)] = ParkedBody(r, Version);
  return rows;
}

// One transaction: every row gets a new title and body in one walk, every
// tenth goes, ten come; Commit false cancels it, End false leaves it open.
void ChangeEveryRow(TOpened& O, bool Commit, bool End = true) {
  const int version = Commit ? 2 : 1;
  TZYRDiskTableData& t = O.T();
  TCursorDouble& c = O.C();
  const int32_t session = c.GetSessionID();
  O.Connection.Session.StartTransaction();
  c.SetIndexID(-1);
  c.SetToBegin();
  const std::string suffix = " v" + std::to_string(version);
  while (t.GetNextRecord(&c, nmNext) == nsRead) {
    const std::string title = ReadValue(t, c.GetRecordBuffer().Data(), kTitle, session);
    if (title.ends_with(suffix)) continue;  // a row moved by its change
    const int r = std::stoi(title.substr(4));
    t.LockRecordForEdit(&c);
    std::memcpy(c.GetOldRecordBuffer().Data(), c.GetRecordBuffer().Data(), size_t(t.GetRecordBufferSize()));
    SetTitle(t, c.GetRecordBuffer().Data(), ParkedTitle(r, version));
    SetBLOB(t, c.GetRecordBuffer().Data(), kBody, ParkedBody(r, version));
    t.UpdateRecord(&c);
  }
  if (Commit) {
    // A row repeating the primary key of the first: refused after its body
    // and title went in, and taken back with every page it touched, parked
    // ones among them.
    c.SetIndexID(-1);
    c.SetToBegin();
    if (t.GetNextRecord(&c, nmNext) != nsRead) ::_exit(5);
    uint8_t* record = c.GetRecordBuffer().Data();
    const TZYRFieldDef& id = *t.TZYRTableData::GetFieldDefs().GetItem(0);
    const std::vector<uint8_t> key(record + id.GetMemoryOffset(), record + id.GetMemoryOffset() + id.GetMemoryDataSize());
    c.InitRecord(record, false);
    t.ApplyDefaultValues(&c, record, true);
    SetTitle(t, record, "duplicate");
    SetBLOB(t, record, kBody, std::string(5000, 'd'));
    std::memcpy(record + id.GetMemoryOffset(), key.data(), key.size());
    if (testing::NativeErrorOf([&] { t.InsertRecord(&c); }) == 0) ::_exit(6);
  }
  for (int r = 0; r < kParkedRows; r += 10) {
    if (!Find(t, c, ParkedTitle(r, version))) ::_exit(4);
    t.DeleteRecord(&c);
  }
  for (int r = 1000; r < 1010; ++r) Insert(t, c, ParkedTitle(r, version), ParkedBody(r, version));
  const size_t parked = O.Connection.Data.GetDiskPageManager()->GetParkedPageCount(session);
  if (!End) return;
  if (Commit)
    O.Connection.Session.Commit(true);
  else
    O.Connection.Session.Rollback();
  if (parked < 20) ::_exit(3);  // the work must park: else it tests nothing here
}

// A database of small pages holding the rows at version 0.
void MakeSmallPageRows(const std::string& File) {
  {
    testing::TSQLServicesDouble services;
    TZYRDiskDatabaseData data(services, File);
    TSession creator(File, "");
    creator.GetDatabaseOptions()[TZYRDiskDatabaseData::OptPageSize] = kSmallPage;
    data.CreateDatabase(creator);
  }
  {
    TConnection c(File, "");
    CreateRowsTableWithKey(c, "Rows");
  }
  TOpened o(File, "Rows");
  for (int r = 0; r < kParkedRows; ++r) Insert(o.T(), o.C(), ParkedTitle(r, 0), ParkedBody(r, 0));
}

// The files of a crash state, to pass over states that repeat the one
// before (a write to the parking file, which lies elsewhere).
std::string StateBytes(const kv::test::TCrashState& State) {
  std::string all;
  for (const auto& e : std::filesystem::directory_iterator(State.Files)) {
    std::ifstream in(e.path(), std::ios::binary);
    all += e.path().filename().string() + ":" + std::string(std::istreambuf_iterator<char>(in), {}) + "|";
  }
  return all;
}

// A process killed at every write, size change and sync of large
// transactions whose committed pages parked (one cancelled, then one
// committed after a statement refused in it) leaves the rows before or
// after the commit, never a mix, with whole indexes and every page owned
// once.
TEST(DiskParkingOutside, KilledAtEveryEventOfATransactionWithParkedPages) {
  ScratchDir dir, work, states;
  const std::string file = work.File("rows.adb");
  MakeSmallPageRows(file);
  int total = 0;
  kv::test::TCrashState end{};
  const std::vector<kv::test::TCrashState> kills = kv::test::RecordCrashStates(
      work.Path(), states.Path(),
      [&](int Progress) {
        TOpened o(file, "Rows");
        o.Connection.Data.GetDiskPageManager()->SetDirtyMemoryLimit(8 * kSmallPage);
        for (const bool commit : {false, true}) {
          (void)!::write(Progress, "b", 1);
          ChangeEveryRow(o, commit);
          (void)!::write(Progress, "e", 1);
        }
      },
      &total, &end);
  ASSERT_GT(total, 0);
  ASSERT_EQ(int(kills.size()), total);
  ASSERT_EQ(end.Ended, 2);
  std::string previous;
  int checked = 0;
  for (const kv::test::TCrashState& kill : kills) {
    SCOPED_TRACE("killed at event " + std::to_string(kill.Event) + " of " + std::to_string(total));
    std::string bytes = StateBytes(kill);
    if (bytes == previous) continue;
    previous = std::move(bytes);
    ++checked;
    kv::test::RestoreCrashState(kill, work.Path());
    TOpened o(file, "Rows");  // rolls a dead writer's journal back
    const TContents found = Contents(o.T(), o.C());
    const bool committed = kill.Ended == 2 || (kill.Begun == 2 && found == ParkedRowsAt(2));
    EXPECT_EQ(found, ParkedRowsAt(committed ? 2 : 0)) << "ended " << kill.Ended << ", begun " << kill.Begun;
    CheckIndexes(o.T(), o.C());
    EXPECT_EQ(o.Connection.Data.CheckPages(), std::vector<std::string>());
    if (::testing::Test::HasFailure()) break;
  }
  std::printf("%d events, %d states checked\n", total, checked);
}
// Another process changes every row in a transaction whose pages park,
// then commits it: this process, its pages of the table cached, reads the
// rows before the commit until it returns and every row after it then.
TEST(DiskParkingOutside, AReaderInAnotherProcessSeesAParkedCommitWhole) {
  ScratchDir dir;
  const std::string file = dir.File("rows.adb");
  MakeSmallPageRows(file);
  TOpened reader(file, "Rows");
  auto batch = [&] {
    reader.T().BeginBatch(&reader.C());
    TContents seen = Contents(reader.T(), reader.C());
    reader.T().EndBatch(&reader.C());
    return seen;
  };
  ASSERT_EQ(batch(), ParkedRowsAt(0));
  kv::test::ChildServer writer(1, [&]() -> kv::test::ChildServer::Handler {
    auto o = std::make_shared<TOpened>(file, "Rows");
    o->Connection.Data.GetDiskPageManager()->SetDirtyMemoryLimit(8 * kSmallPage);
    return [o](const int32_t* Command) -> int32_t {
      if (Command[0] == 0) {
        ChangeEveryRow(*o, true, false);
        return int32_t(o->Connection.Data.GetDiskPageManager()->GetParkedPageCount(o->C().GetSessionID()));
      }
      o->Connection.Session.Commit(true);
      return 1;
    };
  });
  EXPECT_GT(writer.Ask({0}), 20);
  EXPECT_EQ(batch(), ParkedRowsAt(0));
  EXPECT_EQ(Contents(reader.T(), reader.C()), ParkedRowsAt(0));
  ASSERT_EQ(writer.Ask({1}), 1);
  EXPECT_EQ(batch(), ParkedRowsAt(2));
  EXPECT_EQ(Contents(reader.T(), reader.C()), ParkedRowsAt(2));
  CheckIndexes(reader.T(), reader.C());
}
}  // namespace
}  // namespace disk_parking_outside_test
}  // namespace kv::engine
