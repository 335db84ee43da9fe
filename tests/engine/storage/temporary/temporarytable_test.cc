// Temporary tables of the "TEMP" database: rows and index pages spilled past
// small memory limits, BLOBs appended and replaced, an index over the rows,
// saving and loading, emptying, and the table's life with its cursors; the
// temporary folder holds no name and no clear byte of what the tables keep.
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/base/streams/ZYRMemoryStream.h"
#include "engine/base/streams/ZYRStreamRoutines.h"
#include "engine/storage/definitions/ZYRConstraintDefForeignKey.h"
#include "engine/storage/managers/ZYRBaseIndexManager.h"
#include "engine/storage/temporary/ZYRTemporaryDatabaseData.h"
#include "engine/storage/temporary/ZYRTemporaryRecordManager.h"
#include "engine/storage/temporary/ZYRTemporaryTableData.h"
#include "tests/support/TableDataTestSupport.h"
#include "tests/support/TemporaryTableTestSupport.h"
#include "tests/support/StorageTestSupport.h"

namespace kv::engine {
namespace {

using testing::GetInt;
using testing::NativeErrorOf;
using testing::SetInt;
using testing::SetText;
using testing::TCursorDouble;
using namespace temptest;

std::unique_ptr<TZYRFieldDefs> Fields() { return WorkFields(40, 4096); }


// Since 7 and 23 share no factor, 23 rows in a row get 23 different names, and then the names
// repeat: rows 0, 23 and 46 are all "secret name 100". The number runs from 100 to 122, so it has
// three digits throughout and text order equals number order.
std::string NameOf(int R) { return "secret name " + std::to_string((R * 7) % 23 + 100); }
// A run of 1 to 3000 equal letters, then a tail with the row number. Row 1 gives 98 times 'b';
// Version 5 turns that into 98 times 'g', so versions differ in content but not in length.
std::string BodyOf(int R, int Version = 0) {
  return std::string(size_t(R * 97 % 3000 + 1), char('a' + (R + Version) % 26)) + "secret body " + std::to_string(R);
}

// Creates the table through Cursor and attaches Cursor to it.
TZYRTemporaryTableData& CreateWork(TTempDatabase& Db, TCursorDouble& Cursor, bool WithIndex = true) {
  TZYRTemporaryTableData& t = Db.Table(Cursor);
  // The definitions made here are temporaries that live until the call returns. Without an index
  // the table gets an empty set of index definitions.
  t.CreateTable(&Cursor, *Fields(), WithIndex ? *ByName() : *std::make_unique<TZYRIndexDefs>(), TZYRConstraintDefs());
  // The cursor takes its record layout from the created table, so this has to follow CreateTable
  // and come before the cursor is used on rows.
  Cursor.Setup(t.GetFieldDefs());
  t.OpenTable(&Cursor);
  return t;
}

// Inserts the rows From up to, but not including, To. From must equal the number of rows the table
// already has, because each new row is expected at record number r + 1. A failed assertion leaves
// only this helper, not the calling test.
void InsertRows(TZYRTemporaryTableData& T, TCursorDouble& C, int From, int To) {
  for (int r = From; r < To; ++r) {
    uint8_t* record = C.GetRecordBuffer().Data();
    C.InitRecord(record, false);
    SetInt(T.GetFieldDefs(), record, kID, r);
    SetText(T.GetFieldDefs(), record, kName, NameOf(r));
    // Every third row (0, 3, 6, ...) gets no body, which Walk later expects to read as an empty
    // string. The body is written before the insert because the record has to hold the place of
    // its BLOB when it is stored.
    if (r % 3 != 0) WriteBody(T, C, BodyOf(r));
    T.InsertRecord(&C);
    ASSERT_EQ(T.GetPhysicalRecNo(&C), r + 1);
  }
}

// The IDs the cursor reaches stepping forward from the start, each row's
// name and body checked on the way.
std::vector<int> Walk(TZYRTemporaryTableData& T, TCursorDouble& C) {
  std::vector<int> ids;
  C.SetToBegin();
  // Any status other than nsRead ends the walk, so a walk that stops too early shows up as a
  // shorter list in the caller's comparison. The order is that of the index the cursor has
  // selected at the time.
  while (T.GetNextRecord(&C, nmNext) == nsRead) {
    const uint8_t* record = C.GetRecordBuffer().Data();
    const int r = GetInt(T.GetFieldDefs(), record, kID);
    // The name is read as a zero-terminated string straight from the field's offset in the record
    // buffer.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record + T.GetFieldDefs().GetItem(kName)->GetMemoryOffset())),
              NameOf(r));
    EXPECT_EQ(ReadBody(T, C), r % 3 != 0 ? BodyOf(r) : "") << r;
    ids.push_back(r);
  }
  return ids;
}

std::vector<int> Sequence(int Count) {
  std::vector<int> v(static_cast<size_t>(Count));
  for (int i = 0; i < Count; ++i) v[size_t(i)] = i;
  return v;
}

// The IDs in name order, as the index should give them.
std::vector<int> InNameOrder(int Count) {
  std::vector<int> v = Sequence(Count);
  // Names repeat, so the sort must be stable: equal names keep their insertion order, and the
  // index is expected to do the same. For 75 rows the list starts 0, 23, 46, 69 (name 100), then
  // 10, 33, 56 (name 101).
  std::stable_sort(v.begin(), v.end(), [](int a, int b) { return NameOf(a) < NameOf(b); });
  return v;
}

void UseIndex(TZYRTemporaryTableData& T, TCursorDouble& C) {
  // The cursor works from its own set of index definitions, so this has to be called again after
  // the table gains an index. Once they are assigned, changing the name alone switches the index.
  C.GetCursorIndexDefs().Assign(T.GetIndexDefs());
  C.SetIndexName("ByName");
}

TEST(TemporaryTable, RowsBLOBsAndIndexAcrossTheMemoryLimits) {
  TTempDatabase db;
  auto c = db.Cursor("Work");
  TZYRTemporaryTableData& t = CreateWork(db, *c);
  EXPECT_TRUE(t.IsTemporaryTable());
  EXPECT_EQ(t.GetTableRecordCount(), 0);
  EXPECT_EQ(t.GetNextRecord(c.get(), nmNext), nsAfterLast);
  EXPECT_TRUE(Walk(t, *c).empty());

  InsertRows(t, *c, 0, 60);
  EXPECT_EQ(t.GetTableRecordCount(), 60);
  // With three rows held in memory, the other 57 are on file, so the walk below crosses from one
  // to the other.
  EXPECT_EQ(t.GetTemporaryRecordManager()->GetRecordsInMemory(), 3);
  EXPECT_NE(t.GetTemporaryRecordManager()->GetRecordFile(), nullptr);
  EXPECT_EQ(Walk(t, *c), Sequence(60));

  // Positions and record numbers.
  t.SetRecNo(c.get(), 42);
  EXPECT_EQ(t.GetRecNo(c.get()), 42);
  EXPECT_EQ(t.GetNextRecord(c.get(), nmCurrent), nsRead);
  // Record numbers start at 1 and IDs at 0, so record 42 holds ID 41. The nmCurrent read before
  // this brings that row into the buffer, which the last walk left on another row.
  EXPECT_EQ(GetInt(t.GetFieldDefs(), c->GetRecordBuffer().Data(), kID), 41);
  EXPECT_TRUE(t.RecordExists(c.get()));
  EXPECT_EQ(t.CompareRecordIDs(t.PositionToRecordID(5), t.PositionToRecordID(40)), -1);

  // An index built over rows on file, then kept in step with new ones.
  TZYRIndexDefs more;
  TZYRIndexDef* byID = more.AddIndexDef();
  byID->SetName("ByID");
  byID->SetColumnCount(1);
  byID->GetColumn(0).SetFieldName("ID");
  t.AddIndex(*byID, c.get());
  // These 15 rows arrive after the second index was built, so both indexes must take them in for
  // the two walks below to give all 75 rows.
  InsertRows(t, *c, 60, 75);
  EXPECT_GT(t.GetTemporaryPageManager().GetTemporaryFileSize(), 0);
  UseIndex(t, *c);
  EXPECT_EQ(Walk(t, *c), InNameOrder(75));
  c->SetIndexName("ByID");
  EXPECT_EQ(Walk(t, *c), Sequence(75));
  t.CloseTable(c.get());
}

TEST(TemporaryTable, FilteredCursorSeesItsNewRows) {
  TTempDatabase db;
  auto c = db.Cursor("Work");
  TZYRTemporaryTableData& t = CreateWork(db, *c);
  InsertRows(t, *c, 0, 10);
  auto filter = std::make_unique<testing::TExpressionDouble>(&t.GetFieldDefs());
  filter->Compare("ID", testing::opGreater, 5);
  // The cursor takes ownership of the filter; the local pointer is empty afterwards.
  c->SetSecondFilterExpression(std::move(filter));
  // Of the IDs 0 to 9, only 6, 7, 8 and 9 are greater than 5. Adding 10 and 11 below raises the
  // filtered count to 6.
  EXPECT_EQ(t.GetRecordCount(c.get(), true), 4);
  InsertRows(t, *c, 10, 12);
  EXPECT_EQ(GetInt(t.GetFieldDefs(), c->GetRecordBuffer().Data(), kID), 11);
  EXPECT_EQ(t.GetRecordCount(c.get(), true), 6);
  // A row the filter hides leaves the cursor where it was.
  c->InitRecord(c->GetRecordBuffer().Data(), false);
  SetInt(t.GetFieldDefs(), c->GetRecordBuffer().Data(), kID, 3);
  SetText(t.GetFieldDefs(), c->GetRecordBuffer().Data(), kName, NameOf(3));
  t.InsertRecord(c.get());
  // The buffer held ID 3 for the insert, so finding 11 here shows that the cursor's previous row
  // was read back into it.
  EXPECT_EQ(GetInt(t.GetFieldDefs(), c->GetRecordBuffer().Data(), kID), 11);
  EXPECT_EQ(t.GetRecordCount(c.get(), true), 6);
  EXPECT_EQ(Walk(t, *c), (std::vector<int>{6, 7, 8, 9, 10, 11}));
  // The hidden row is stored all the same: 10 + 2 + 1 rows, while the filter shows 6.
  EXPECT_EQ(t.GetTableRecordCount(), 13);
  t.CloseTable(c.get());
}

TEST(TemporaryTable, BLOBsReplacedAreAppendedAnew) {
  TTempDatabase db;
  auto c = db.Cursor("Work");
  TZYRTemporaryTableData& t = CreateWork(db, *c, false);
  uint8_t* record = c->GetRecordBuffer().Data();
  c->InitRecord(record, false);
  SetInt(t.GetFieldDefs(), record, kID, 1);
  WriteBody(t, *c, BodyOf(1));
  const int64_t first = t.GetBLOBFile()->Size();
  WriteBody(t, *c, BodyOf(1, 5));
  // Both copies stay in the file; the record names the later one.
  EXPECT_GT(t.GetBLOBFile()->Size(), first);
  t.InsertRecord(c.get());
  // Reads the stored row back, so the body below is found through the record in the table and not
  // through what WriteBody left in the buffer.
  EXPECT_EQ(t.GetNextRecord(c.get(), nmCurrent), nsRead);
  EXPECT_EQ(ReadBody(t, *c), BodyOf(1, 5));
  // A stream not written changes nothing; an empty one makes the field NULL.
  auto unchanged = t.OpenBLOBStream(c.get(), false, kBody, TZYRLocalBLOBStream::bmReadWrite);
  t.CloseBLOBStream(c.get(), kBody, *unchanged);
  EXPECT_EQ(ReadBody(t, *c), BodyOf(1, 5));
  auto emptied = t.OpenBLOBStream(c.get(), true, kBody, TZYRLocalBLOBStream::bmWrite);
  // Nothing is written to this stream, so the flag is what sets it apart from the unchanged stream
  // above, whose closing left the field alone.
  emptied->SetModified(true);
  t.CloseBLOBStream(c.get(), kBody, *emptied);
  EXPECT_TRUE(IsBitSet(kBody, record));
  EXPECT_EQ(ReadBody(t, *c), "");
  // A field that is no BLOB, and a record that points past the file, are refused.
  EXPECT_EQ(NativeErrorOf([&] { t.OpenBLOBStream(c.get(), false, kID, TZYRLocalBLOBStream::bmRead); }), 10000);
  SetBitValue(false, kBody, record);
  // The NULL bit is cleared first so that the field counts as holding a value. Its stored position
  // then points four bytes before the end of the BLOB file.
  StoreLE64(record + t.GetFieldDefs().GetItem(kBody)->GetMemoryOffset(), uint64_t(t.GetBLOBFile()->Size()) - 4);
  EXPECT_EQ(NativeErrorOf([&] { t.OpenBLOBStream(c.get(), false, kBody, TZYRLocalBLOBStream::bmRead); }), 10142);
  t.CloseTable(c.get());
}

TEST(TemporaryTable, SavedAndLoadedWhole) {
  TTempDatabase db;
  auto c = db.Cursor("Work");
  TZYRTemporaryTableData& t = CreateWork(db, *c);
  InsertRows(t, *c, 0, 40);
  TZYRMemoryStream saved;
  // Six foreign bytes in front make sure that saving and loading work from the stream's current
  // position and not from its start.
  saved.Write("prefix", 6);
  t.SaveToStream(saved);
  EXPECT_EQ(saved.Position(), saved.Size());

  std::vector<std::string> names;
  for (int copy = 0; copy < 2; ++copy) {
    // This cursor only serves to obtain a table object. Loading gives the table a generated name,
    // so the rows are read through a second cursor opened under that name.
    auto loader = db.Cursor("Import" + std::to_string(copy));
    TZYRTemporaryTableData& loaded = db.Table(*loader);
    saved.Seek(6, os::soBeginning);
    loaded.LoadFromStream(saved);
    EXPECT_EQ(saved.Position(), saved.Size());
    EXPECT_EQ(loaded.GetTableName().rfind(TZYRTemporaryTableData::LoadedTableNamePrefix, 0), 0u);
    names.push_back(loaded.GetTableName());
    auto reader = db.Cursor(loaded.GetTableName());
    reader->Setup(loaded.GetFieldDefs());
    loaded.OpenTable(reader.get());
    EXPECT_EQ(Walk(loaded, *reader), Sequence(40));
    UseIndex(loaded, *reader);
    EXPECT_EQ(Walk(loaded, *reader), InNameOrder(40));
    // The loaded table takes rows as the original did.
    reader->SetIndexName("");
    InsertRows(loaded, *reader, 40, 45);
    EXPECT_EQ(Walk(loaded, *reader), Sequence(45));
    loaded.CloseTable(reader.get());
  }
  EXPECT_NE(names[0], names[1]);

  // A damaged stream is refused and the table keeps what it had.
  for (int64_t cut : {int64_t(20), saved.Size() / 2, saved.Size() - 3}) {
    // The cut counts from the start of the whole stream, prefix included, so the damaged copy
    // holds cut - 6 bytes: a cut at 20 leaves 14.
    std::vector<uint8_t> bytes(static_cast<size_t>(cut));
    saved.Seek(6, os::soBeginning);
    saved.Read(bytes.data(), cut - 6);
    TZYRMemoryStream damaged;
    damaged.Write(bytes.data(), cut - 6);
    damaged.Seek(0, os::soBeginning);
    EXPECT_NE(NativeErrorOf([&] { t.LoadFromStream(damaged); }), 0) << cut;
    EXPECT_EQ(t.GetTableName(), "Work");
    EXPECT_EQ(Walk(t, *c), Sequence(40));
  }
  t.CloseTable(c.get());
}

TEST(TemporaryTable, EmptiedOnlyWithoutCursorsThenUsedAgain) {
  TTempDatabase db;
  auto c = db.Cursor("Work");
  TZYRTemporaryTableData& t = CreateWork(db, *c);
  InsertRows(t, *c, 0, 20);
  // Refused while a cursor is attached, with nothing lost.
  EXPECT_EQ(NativeErrorOf([&] { t.EmptyTable(c.get()); }), 10072);
  EXPECT_EQ(Walk(t, *c), Sequence(20));
  // Without this, closing the last cursor would free the table, and the reference used below would
  // dangle.
  c->SetKeepTable(1);
  t.CloseTable(c.get());
  ASSERT_TRUE(db.Holds(&t));
  t.EmptyTable(nullptr);
  EXPECT_EQ(t.GetTableRecordCount(), 0);
  // The stores are emptied differently: the record file is gone altogether, while the BLOB file
  // object remains with size 0 and the page manager remains with no pages.
  EXPECT_EQ(t.GetTemporaryRecordManager()->GetRecordFile(), nullptr);
  EXPECT_EQ(t.GetBLOBFile()->Size(), 0);
  EXPECT_EQ(t.GetTemporaryPageManager().GetPageCount(), 0);
  t.OpenTable(c.get());
  InsertRows(t, *c, 0, 10);
  EXPECT_EQ(Walk(t, *c), Sequence(10));
  UseIndex(t, *c);
  EXPECT_EQ(Walk(t, *c), InNameOrder(10));
  c->SetKeepTable(0);
  t.CloseTable(c.get());
}

TEST(TemporaryTable, FreedWhenItsLastCursorClosesUnlessKept) {
  TTempDatabase db;
  auto a = db.Cursor("Work");
  auto b = db.Cursor("Work");
  TZYRTemporaryTableData& t = CreateWork(db, *a);
  b->Setup(t.GetFieldDefs());
  t.OpenTable(b.get());
  InsertRows(t, *a, 0, 5);
  t.CloseTable(a.get());
  t.CloseTable(a.get());  // not attached any more: changes nothing
  ASSERT_TRUE(db.Holds(&t));
  t.CloseTable(b.get());
  // From here on the reference to the table is dead; only its address is compared.
  EXPECT_FALSE(db.Holds(&t));

  auto k = db.Cursor("Kept");
  TZYRTemporaryTableData& kept = CreateWork(db, *k);
  k->SetKeepTable(1);
  kept.CloseTable(k.get());
  ASSERT_TRUE(db.Holds(&kept));
  // The keep flag holds the table only against the closing of its last cursor; an explicit delete
  // still removes it.
  kept.DeleteTable(&db.Session, true, false);
  EXPECT_FALSE(db.Holds(&kept));

  // A forced drop detaches the cursors and keeps the emptied object for them.
  auto f = db.Cursor("Forced");
  TZYRTemporaryTableData& forced = CreateWork(db, *f);
  InsertRows(forced, *f, 0, 8);
  forced.DeleteTable(&db.Session, true, true);
  ASSERT_TRUE(db.Holds(&forced));
  EXPECT_TRUE(forced.IsDropped());
  EXPECT_FALSE(f->GetIsOpen());
  EXPECT_EQ(forced.GetTableRecordCount(), 0);
  EXPECT_EQ(NativeErrorOf([&] { forced.GetNextRecord(f.get(), nmNext); }), 20016);
}

TEST(TemporaryTable, RefusedOperations) {
  TTempDatabase db;
  auto c = db.Cursor("Work");
  // The object exists before its table is created, which is what lets the calls below meet a table
  // without fields or record storage.
  TZYRTemporaryTableData& t = *static_cast<TZYRTemporaryTableData*>(db.Data.OpenTableData(*c));
  EXPECT_EQ(NativeErrorOf([&] { t.CreateTable(c.get(), TZYRFieldDefs(), *ByName(), TZYRConstraintDefs()); }), 10132);
  TZYRConstraintDefs keys;
  TZYRConstraintDefForeignKey* key = keys.AddForeignKey();
  key->SetName("ToParent");
  EXPECT_EQ(NativeErrorOf([&] { t.CreateTable(c.get(), *Fields(), *ByName(), keys); }), 11426);
  // A refused creation leaves nothing half built, so the same object can still be created properly
  // further down.
  EXPECT_EQ(t.GetFieldManager(), nullptr);
  EXPECT_EQ(NativeErrorOf([&] { t.GetTableRecordCount(); }), 10133);
  EXPECT_EQ(NativeErrorOf([&] { t.InsertRecord(c.get()); }), 10134);

  CreateWork(db, *c);
  InsertRows(t, *c, 0, 2);
  EXPECT_EQ(NativeErrorOf([&] { t.DeleteRecord(c.get()); }), 11392);
  EXPECT_EQ(NativeErrorOf([&] { t.UpdateRecord(c.get()); }), 11392);
  EXPECT_EQ(NativeErrorOf([&] { t.DeleteAllRecords(c.get()); }), 11301);
  EXPECT_EQ(Walk(t, *c), Sequence(2));
  t.CloseTable(c.get());
}

// Every temporary file the process holds open in the engine's folder, by
// the contents it has.
std::vector<std::string> OpenTemporaryFiles() {
  std::vector<std::string> contents;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    // On Linux the link of a deleted but still open file keeps its old path at the front, so the
    // folder can be recognized although the file no longer has a name there.
    const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    if (error || target.rfind(TestTempFolder(), 0) != 0) continue;
    // Opening through the /proc entry reaches a file even without a name and gives a separate read
    // position, so the engine's own position in the file does not move.
    const int fd = ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    std::string bytes;
    char chunk[65536];
    for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;) bytes.append(chunk, size_t(n));
    ::close(fd);
    contents.push_back(std::move(bytes));
  }
  return contents;
}

TEST(TemporaryTable, TemporaryFolderHoldsNoNameAndNoClearBytes) {
  // If the engine wrote elsewhere, the scan would miss its files and the check for an empty folder
  // would prove nothing.
  ASSERT_EQ(EngineTempPath().rfind(TestTempFolder(), 0), 0u);
  TTempDatabase db;
  auto c = db.Cursor("Work");
  TZYRTemporaryTableData& t = CreateWork(db, *c);
  InsertRows(t, *c, 0, 200);
  // A value larger than a temporary stream keeps in memory.
  c->InitRecord(c->GetRecordBuffer().Data(), false);
  SetInt(t.GetFieldDefs(), c->GetRecordBuffer().Data(), kID, 999);
  std::string large;
  while (large.size() < 1500000) large += "secret large body ";
  auto s = t.OpenBLOBStream(c.get(), false, kBody, TZYRLocalBLOBStream::bmWrite);
  s->Write(large.data(), int64_t(large.size()));
  // Taken while the BLOB stream is still open, so the stream's own temporary file is among those
  // read. The second scan, after the insert, covers the table's files.
  const std::vector<std::string> files = OpenTemporaryFiles();
  t.CloseBLOBStream(c.get(), kBody, *s);
  t.InsertRecord(c.get());
  ASSERT_GE(files.size(), 1u);
  std::vector<std::string> all = OpenTemporaryFiles();
  all.insert(all.end(), files.begin(), files.end());
  size_t bytes = 0;
  for (const std::string& f : all) {
    bytes += f.size();
    EXPECT_EQ(f.find("secret"), std::string::npos);
  }
  // Guards against passing on too little data: the large value alone has 1500012 bytes, so the
  // scans must have read more than 1500000.
  EXPECT_GT(bytes, 1500000u);
  // The files are open at this point, yet the folder lists none of them, so their names were
  // already removed.
  EXPECT_TRUE(std::filesystem::is_empty(TestTempFolder()));
  t.CloseTable(c.get());
}

}  // namespace
}  // namespace kv::engine
