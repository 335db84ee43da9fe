// Disk tables: created, opened, altered and dropped with their definitions in
// the metadata and most-updated files, on plain and encrypted databases;
// the file reopened, another process at work on it, and the independent
// reader's view of what was written.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/Endian.h"
#include "engine/base/runtime/ZYRBitRoutines.h"
#include "engine/storage/database/ZYRDiskDatabaseData.h"
#include "engine/base/streams/ZYRMemoryStream.h"
#include "engine/storage/catalogue/ZYRInternalFileFormat.h"
#include "engine/storage/definitions/ZYRBLOBData.h"
#include "engine/storage/index/ZYRBTreeIndex.h"
#include "engine/storage/index/ZYRKeyPath.h"
#include "engine/storage/journal/ZYRRollbackJournal.h"
#include "engine/storage/disktable/ZYRDiskTableData.h"
#include "engine/storage/managers/ZYRBaseIndexManager.h"
#include "engine/storage/rows/ZYRDiskRecordManager.h"
#include "engine/storage/tables/ZYRTableMetadataFile.h"
#include "tests/support/DbFileReaderSupport.h"
#include "tests/support/doubles/CursorDouble.h"
#include "tests/support/doubles/SQLServicesDouble.h"
#include "tests/support/CrashHook.h"
#include "tests/support/StorageTestSupport.h"
#include "tests/support/DiskTableTestSupport.h"

namespace kv::engine {
namespace {

using testing::InChild;
using testing::NativeErrorOf;
using testing::ScratchDir;
using testing::TCursorDouble;
using namespace disktest;

// Every row in physical order, each as its fields' values.
std::vector<std::vector<std::string>> ReadRows(TZYRDiskTableData& T, TCursorDouble& C) {
  const int32_t s = C.GetSessionID();
  std::vector<std::vector<std::string>> rows;
  ForEachRow(T, C, [&](const uint8_t* Record) {
    std::vector<std::string> row;
    // The rows are read by field position, so a renamed field doesn't change what is compared.
    for (int32_t i = 0; i < T.TZYRTableData::GetFieldDefs().GetCount(); ++i) row.push_back(ReadValue(T, Record, i, s));
    rows.push_back(row);
  });
  // Physical order is the order of free room, not of insertion.
  std::sort(rows.begin(), rows.end());
  // ExpectedRows sorts the same way. The two results can be compared directly only while both use
  // this order.
  return rows;
}

// Builds the rows the table should hold from the schema alone, without touching the database. Row
// r takes its values from its number, so a match needs rows 0 to Count - 1 to have been inserted
// without a gap.
std::vector<std::vector<std::string>> ExpectedRows(const TSchema& S, int Count) {
  const auto fields = MakeFields(S);
  fields->CalcRecordLayout();
  std::vector<std::vector<std::string>> rows;
  for (int r = 0; r < Count; ++r) {
    std::vector<std::string> row;
    for (int32_t i = 0; i < fields->GetCount(); ++i) row.push_back(Value(*fields->GetItem(i), r, i));
    rows.push_back(row);
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

// Keeps the order of the definitions, which the tests compare along with the names.
std::vector<std::string> IndexNames(TZYRDiskTableData& T) {
  std::vector<std::string> names;
  for (int32_t i = 0; i < T.GetIndexDefs().GetCount(); ++i) names.push_back(T.GetIndexDefs().GetItem(i)->GetName());
  return names;
}

// The parameter is the database password; the empty string gives a plain database.
class DiskTableCycle : public ::testing::TestWithParam<std::string> {};

// Runs one table of each schema through its whole life over two connections. The first creates,
// fills, alters and renames it. The second opens it from the file, checks that the changes were
// stored, adds rows and drops it.
TEST_P(DiskTableCycle, CreateFillAlterReopenAndDrop) {
  const std::string password = GetParam();
  for (const TSchema& schema : Schemas()) {
    SCOPED_TRACE(schema.Name);
    ScratchDir dir;
    const std::string file = dir.File("organizer.adb");
    CreateDatabase(file, password);
    constexpr int kRows = 25;
    const std::string renamed = schema.Name + " Renamed";
    // Both values outlive the first connection: the page count is compared after the drop, the
    // table ID after the rename and reopen.
    int32_t usedBefore = 0;
    int32_t tableID = 0;
    {
      TConnection c(file, password);
      usedBefore = c.UsedPages();
      auto cursor = c.Cursor(schema.Name);
      TZYRDiskTableData& t = c.Table(*cursor);
      t.CreateTable(cursor.get(), *MakeFields(schema), *MakeIndexes(schema), TZYRConstraintDefs());
      EXPECT_FALSE(t.IsStructureLoaded());  // a created table is not open
      EXPECT_TRUE(c.Data.TableExists(schema.Name));
      tableID = t.GetTableListRecord().GetTableID();

      t.OpenTable(cursor.get());
      // The cursor is set up from the field definitions that the open has loaded, so this has to
      // come after OpenTable and before rows are written or read.
      cursor->Setup(t.TZYRTableData::GetFieldDefs());
      InsertRows(t, *cursor, 0, kRows);
      t.CloseTable(cursor.get());
      EXPECT_FALSE(t.IsStructureLoaded());

      // Definition changes through an exclusive cursor.
      auto exclusive = c.Cursor(schema.Name, true);
      t.OpenTable(exclusive.get());
      exclusive->Setup(t.TZYRTableData::GetFieldDefs());
      t.RenameField(exclusive.get(), schema.Fields.back().Name, "Last Field");
      // The new index is added when the 25 rows are already there, so it has to be built from
      // stored rows. It uses the first field while the rename takes the last.
      TZYRIndexDef added;
      added.SetName("Added");
      added.SetColumnCount(1);
      added.GetColumn(0).SetFieldName(schema.Fields.front().Name);
      t.AddIndex(added, exclusive.get());
      // Indexes are deleted by object ID, so the name is looked up first. The first element of a
      // schema's index entry is its name.
      t.DeleteIndex(t.GetIndexDefs().FindByName(schema.Indexes.front()[0])->GetObjectID(), exclusive.get());
      t.CloseTable(exclusive.get());
      // The rename is done with the table closed and through a cursor that isn't exclusive, unlike
      // the field and index changes above.
      auto renaming = c.Cursor(schema.Name);
      t.RenameTable(renaming.get(), renamed);
      EXPECT_FALSE(c.Data.TableExists(schema.Name));
      EXPECT_TRUE(c.Data.TableExists(renamed));
    }
    // The independent reader is given no password, so this part runs for the plain database only.
    if (password.empty()) {
      // The file as an independent reader sees it.
      auto out = testing::RunDbFileReader(file, "--catalogue --schema --rows");
      EXPECT_TRUE(out["damaged"].empty());
      EXPECT_TRUE(out["schemadamaged"].empty());
      EXPECT_TRUE(out["rowsdamaged"].empty());
      EXPECT_TRUE(out["itemsdamaged"].empty());
      EXPECT_TRUE(out["unreached"].empty());
      ASSERT_EQ(out["table"].size(), 1u);
      EXPECT_EQ(out["row"].size(), size_t(kRows));
      size_t fields = 0, sequences = 0;
      // The first column of a field or sequence line is the table ID. Each comparison adds 1 for a
      // match and 0 otherwise, so lines that belong to other tables are not counted.
      for (const auto& line : out["field"]) fields += line.at(0) == std::to_string(tableID);
      for (const auto& line : out["sequence"]) sequences += line.at(0) == std::to_string(tableID);
      EXPECT_EQ(fields, schema.Fields.size());
      size_t autoincs = 0;
      // The file should hold one sequence for each autoincrement field of the table, and none for
      // a schema without such fields.
      for (const TFieldShape& f : schema.Fields) autoincs += f.Type == aftAutoInc;
      EXPECT_EQ(sequences, autoincs);
    }
    {
      TConnection c(file, password);
      auto cursor = c.Cursor(renamed);
      TZYRDiskTableData& t = c.Table(*cursor);
      t.OpenTable(cursor.get());
      cursor->Setup(t.TZYRTableData::GetFieldDefs());
      const TZYRFieldDefs& fields = t.TZYRTableData::GetFieldDefs();
      ASSERT_EQ(fields.GetCount(), int32_t(schema.Fields.size()));
      // Stops before the last field, which was renamed and is checked separately. Writing i + 1 <
      // size instead of i < size - 1 keeps the unsigned size from wrapping at zero.
      for (size_t i = 0; i + 1 < schema.Fields.size(); ++i) EXPECT_EQ(fields.GetItem(int32_t(i))->GetName(), schema.Fields[i].Name);
      EXPECT_EQ(fields.GetItem(fields.GetCount() - 1)->GetName(), "Last Field");
      std::vector<std::string> expectedIndexes;
      // Starts at 1 because the first index was deleted. The added one comes after the survivors,
      // so the order of the definitions is checked too.
      for (size_t i = 1; i < schema.Indexes.size(); ++i) expectedIndexes.push_back(schema.Indexes[i][0]);
      expectedIndexes.push_back("Added");
      EXPECT_EQ(IndexNames(t), expectedIndexes);
      // Renaming changes the name only; the table keeps its ID.
      EXPECT_EQ(t.GetTableListRecord().GetTableID(), tableID);
      EXPECT_EQ(ReadRows(t, *cursor), ExpectedRows(schema, kRows));
      EXPECT_EQ(t.GetTableRecordCount(), kRows);
      // More rows after the reopen keep the index built when it was added.
      InsertRows(t, *cursor, kRows, kRows + 5);
      EXPECT_EQ(ReadRows(t, *cursor), ExpectedRows(schema, kRows + 5));
      t.CloseTable(cursor.get());

      t.DeleteTable(&c.Session, false, false);
      EXPECT_FALSE(c.Data.TableExists(renamed));
      // The cursor still carries the dropped table's name, and the open has to fail on the missing
      // table, with the same code as for a name that never existed.
      EXPECT_EQ(NativeErrorOf([&] { t.OpenTable(cursor.get()); }), 10797);
      // Every page of the table went back to the free list.
      EXPECT_EQ(c.UsedPages(), usedBefore);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(PlainAndEncrypted, DiskTableCycle, ::testing::Values(std::string(), std::string("k3lv0rin")));

// Each refused call is checked by its native error code, and the checks in between show that it
// left the table usable. The order matters: the first group runs with the table closed, the next
// while cursor a has it open.
TEST(DiskTable, RefusalsLeaveTablesAsTheyWere) {
  ScratchDir dir;
  const std::string file = dir.File("organizer.adb");
  CreateDatabase(file, "");
  TConnection c(file, "");
  const TSchema notes = Schemas()[0];
  auto a = c.Cursor("Notes");
  TZYRDiskTableData& t = c.Table(*a);
  t.CreateTable(a.get(), *MakeFields(notes), *MakeIndexes(notes), TZYRConstraintDefs());
  auto other = c.Cursor("Other");
  c.Table(*other).CreateTable(other.get(), *MakeFields(notes), {}, TZYRConstraintDefs());
  // Measured with both tables created and still without rows. The count has to come back to this
  // figure once Notes is replaced further down.
  const int32_t usedEmpty = c.UsedPages();

  auto missing = c.Cursor("Missing");
  // A missing table gives different codes for opening and for deleting.
  EXPECT_EQ(NativeErrorOf([&] { c.Table(*missing).OpenTable(missing.get()); }), 10797);
  EXPECT_EQ(NativeErrorOf([&] { c.Table(*missing).DeleteTable(&c.Session, false, false); }), 10780);
  // The existing table is called Other, so this also shows that table names clash regardless of
  // case.
  EXPECT_EQ(NativeErrorOf([&] { t.RenameTable(a.get(), "other"); }), 11490);
  EXPECT_TRUE(c.Data.TableExists("Notes"));

  t.OpenTable(a.get());
  a->Setup(t.TZYRTableData::GetFieldDefs());
  InsertRows(t, *a, 0, 3);
  TZYRIndexDef index;
  index.SetName("ByTitle");
  index.SetColumnCount(1);
  index.GetColumn(0).SetFieldName("Title");
  // Cursor a wasn't opened exclusively, and the new index is refused. The index names checked
  // below show that nothing of it was kept.
  EXPECT_EQ(NativeErrorOf([&] { t.AddIndex(index, a.get()); }), 10609);
  // A temporary index is not stored, yet a reload of the stored indexes keeps it.
  TZYRIndexDef temporary;
  temporary.SetName("Temporary");
  temporary.SetTemporary(true);
  temporary.SetColumnCount(1);
  temporary.GetColumn(0).SetFieldName("Title");
  // Goes straight to the index manager, past the table's own AddIndex, which has just refused an
  // index on the same cursor.
  t.GetIndexManager()->AddIndex(a->GetSessionID(), temporary);
  t.LoadMostUpdated(a->GetSessionID());
  EXPECT_EQ(IndexNames(t), (std::vector<std::string>{"PK", "Temporary"}));
  // Renaming, emptying, creating over and deleting the table are each refused while a has it open,
  // with a code of their own. Emptying and creating again succeed below once it is closed.
  EXPECT_EQ(NativeErrorOf([&] { t.RenameField(a.get(), "Title", "Heading"); }), 10804);
  EXPECT_EQ(NativeErrorOf([&] { t.EmptyTable(a.get()); }), 10785);
  EXPECT_EQ(NativeErrorOf([&] { t.CreateTable(a.get(), *MakeFields(notes), {}, TZYRConstraintDefs()); }), 10779);
  EXPECT_EQ(NativeErrorOf([&] { t.DeleteTable(&c.Session, false, false); }), 10782);
  // Closing inside a batch reports an error but still closes the table. The batch itself stays to
  // be ended, which EndBatch does on the cursor that is already closed.
  t.BeginBatch(a.get());
  EXPECT_EQ(NativeErrorOf([&] { t.CloseTable(a.get()); }), 11246);  // detached and unlocked all the same
  EXPECT_FALSE(t.IsStructureLoaded());
  t.EndBatch(a.get());

  // The second cursor is refused because the first holds the table exclusively, even though both
  // belong to the same connection.
  auto first = c.Cursor("Notes", true), second = c.Cursor("Notes");
  t.OpenTable(first.get());
  EXPECT_EQ(NativeErrorOf([&] { t.OpenTable(second.get()); }), 10810);
  t.CloseTable(first.get());

  // Emptying keeps the definitions; creating again replaces the table.
  t.EmptyTable(a.get());
  t.OpenTable(a.get());
  EXPECT_EQ(ReadRows(t, *a).size(), 0u);
  // There is no second Setup: the cursor keeps the one from its first open, which still fits
  // because emptying left the field definitions alone.
  InsertRows(t, *a, 0, 2);
  t.CloseTable(a.get());
  const int32_t oldID = t.GetTableListRecord().GetTableID();
  t.CreateTable(a.get(), *MakeFields(notes), *MakeIndexes(notes), TZYRConstraintDefs());
  // A new ID shows that the table was replaced, not just emptied.
  EXPECT_NE(t.GetTableListRecord().GetTableID(), oldID);
  EXPECT_EQ(c.UsedPages(), usedEmpty);  // the old table's rows, items and files were freed
  t.OpenTable(a.get());
  EXPECT_EQ(ReadRows(t, *a).size(), 0u);
  t.CloseTable(a.get());
  std::vector<std::string> names;
  c.Data.GetTableNames(names);
  // Notes was created first but now comes last, because creating it again put it at the end of the
  // list.
  EXPECT_EQ(names, (std::vector<std::string>{"Other", "Notes"}));
}

// A failed open has to undo what it did up to the failure: no loaded structure, no counted cursor
// and no table lock may stay behind, or later opens and drops would be blocked by a cursor that
// never got in.
TEST(DiskTable, DamagedDefinitionsRefuseTheOpenAndHoldNothing) {
  ScratchDir dir;
  const std::string file = dir.File("organizer.adb");
  CreateDatabase(file, "");
  TConnection c(file, "");
  const TSchema notes = Schemas()[0];
  auto cursor = c.Cursor("Notes");
  TZYRDiskTableData& t = c.Table(*cursor);
  t.CreateTable(cursor.get(), *MakeFields(notes), *MakeIndexes(notes), TZYRConstraintDefs());
  {
    TZYRMemoryStream junk;
    const uint8_t bytes[] = {0x01, 0, 0, 0, 0x03, 'a', 'b', 'c', 0x05};  // one field, cut short
    junk.Write(bytes, sizeof bytes);
    TZYRTableMetadataFile meta(c.Data.GetDiskPageManager());
    // Overwrites the definitions at the page the table's list record points to. The record itself
    // stays as it was, so the open finds the table and fails only when it reads the definitions.
    meta.WriteFromStream(SystemSessionID, t.GetTableListRecord().GetMetadataPage(), junk);
    // The write above was made under the system session, so the changes are applied for that same
    // session.
    c.Data.GetDiskPageManager()->ApplyChanges(SystemSessionID);
  }
  // Both modes run on the same connection, so the exclusive attempt also meets whatever the shared
  // one left. The test asks for some error, without fixing which.
  for (bool exclusive : {false, true}) {
    cursor->SetExclusive(exclusive);
    EXPECT_NE(NativeErrorOf([&] { t.OpenTable(cursor.get()); }), 0);
    EXPECT_FALSE(t.IsStructureLoaded());
    EXPECT_EQ(t.GetCursorCount(), 0);
    EXPECT_EQ(c.Data.GetTableLocksManager()->GetItemCount(), 0);  // no table lock kept
  }
}

// The parent's connection stays open throughout. It has to notice tables that another process
// created or dropped after it connected, without being reopened.
TEST(DiskTable, AnotherProcessSeesTablesCreatedAndDropped) {
  ScratchDir dir;
  const std::string file = dir.File("organizer.adb");
  CreateDatabase(file, "");
  const TSchema contacts = Schemas()[1];
  TConnection c(file, "");
  auto cursor = c.Cursor(contacts.Name);
  TZYRDiskTableData& t = c.Table(*cursor);
  t.CreateTable(cursor.get(), *MakeFields(contacts), *MakeIndexes(contacts), TZYRConstraintDefs());
  t.OpenTable(cursor.get());
  cursor->Setup(t.TZYRTableData::GetFieldDefs());
  InsertRows(t, *cursor, 0, 7);
  t.CloseTable(cursor.get());

  // The child reads the parent's table and creates one of its own.
  EXPECT_EQ(InChild([&] {
              // The child opens its own connection to the file and doesn't use the parent's
              // objects.
              TConnection child(file, "");
              auto cc = child.Cursor(contacts.Name);
              TZYRDiskTableData& ct = child.Table(*cc);
              ct.OpenTable(cc.get());
              cc->Setup(ct.TZYRTableData::GetFieldDefs());
              // The comparison is made in the child and comes back as the returned number, 0 for a
              // match, which the parent then checks.
              const bool same = ReadRows(ct, *cc) == ExpectedRows(contacts, 7) &&
                                ct.GetIndexDefs().GetCount() == int32_t(contacts.Indexes.size());
              ct.CloseTable(cc.get());
              auto made = child.Cursor("Made Elsewhere");
              child.Table(*made).CreateTable(made.get(), *MakeFields(contacts), {}, TZYRConstraintDefs());
              return same ? 0 : 1;
            }),
            0);
  EXPECT_TRUE(c.Data.TableExists("Made Elsewhere"));
  auto made = c.Cursor("Made Elsewhere");
  TZYRDiskTableData& m = c.Table(*made);
  // The parent opens the table from the definitions the child stored, so more than its name has to
  // have reached this connection.
  m.OpenTable(made.get());
  EXPECT_EQ(m.TZYRTableData::GetFieldDefs().GetCount(), int32_t(contacts.Fields.size()));
  m.CloseTable(made.get());

  // A drop in the child is seen here.
  EXPECT_EQ(InChild([&] {
              TConnection child(file, "");
              auto cc = child.Cursor(contacts.Name);
              child.Table(*cc).DeleteTable(&child.Session, false, false);
              return 0;
            }),
            0);
  EXPECT_FALSE(c.Data.TableExists(contacts.Name));
  EXPECT_EQ(NativeErrorOf([&] { t.OpenTable(cursor.get()); }), 10797);
}

TEST(DiskTable, RecordPositionsOrderRowsByPageAndSlot) {
  ScratchDir dir;
  const std::string file = dir.File("organizer.adb");
  CreateDatabase(file, "");
  TConnection c(file, "");
  const TSchema schema = Schemas()[1];
  auto cursor = c.Cursor(schema.Name);
  TZYRDiskTableData& t = c.Table(*cursor);
  t.CreateTable(cursor.get(), *MakeFields(schema), *MakeIndexes(schema), TZYRConstraintDefs());
  t.OpenTable(cursor.get());
  cursor->Setup(t.TZYRTableData::GetFieldDefs());
  InsertRows(t, *cursor, 0, 40);

  // The page decides first: {4, 9} comes before {5, 0} despite its higher slot. Pages compare
  // signed, so -1 is below 0, while slot 0xFFFF counts as 65535 and comes after slot 1.
  const struct {
    TZYRRecordID A, B;
    int Expected;
  } cases[] = {{{5, 1}, {5, 1}, 0}, {{5, 2}, {5, 1}, 1}, {{4, 9}, {5, 0}, -1}, {{-1, 0}, {0, 0}, -1},
               {{7, 0xFFFF}, {7, 1}, 1}};  // slots compare unsigned
  for (const auto& k : cases) {
    EXPECT_EQ(t.CompareRecordIDs(k.A, k.B), k.Expected);
    // Swapping the operands has to flip the sign, and equal IDs have to give 0 both ways.
    EXPECT_EQ(t.CompareRecordIDs(k.B, k.A), -k.Expected);
  }

  // Rows in physical order have rising positions below the maximum, each
  // position leads back to its row, and physical numbers count from 1.
  std::vector<TZYRRecordID> ids;
  // The same info goes back into each GetNextRecord call and carries the position from one row to
  // the next. BeforeFirst makes the first call start at the first row, and a status other than
  // nsRead ends the walk.
  TZYRNavigationInfo info;
  info.SessionID = cursor->GetSessionID();
  info.Mode = nmNext;
  info.BeforeFirst = true;
  info.RecordBuffer = cursor->GetRecordBuffer().Data();
  for (t.GetRecordManager()->GetNextRecord(info); info.Status == nsRead; t.GetRecordManager()->GetNextRecord(info))
    ids.push_back(info.RecordID);
  ASSERT_EQ(ids.size(), 40u);
  const int64_t max = t.GetMaxRecordPosition();
  // Starting below zero lets the first row have position 0.
  int64_t previous = -1;
  for (size_t i = 0; i < ids.size(); ++i) {
    const int64_t position = t.RecordIDToPosition(ids[i]);
    EXPECT_GT(position, previous);
    EXPECT_LT(position, max);
    EXPECT_EQ(t.PositionToRecordID(position), ids[i]);
    previous = position;
    // The index counts from 0 and physical numbers from 1, so ids[0] is number 1 and ids[39] is
    // number 40.
    t.GotoPhysicalRecNo(cursor.get(), int64_t(i + 1));
    EXPECT_EQ(cursor->GetRecordID(), ids[i]);
    EXPECT_EQ(t.GetPhysicalRecNo(cursor.get()), int64_t(i + 1));
    EXPECT_TRUE(t.RecordExists(cursor.get()));
  }
  // One past the 40 rows is refused with an error.
  EXPECT_EQ(NativeErrorOf([&] { t.GotoPhysicalRecNo(cursor.get(), 41); }), 10580);
  // A page 1000 beyond the last row's page holds no row of this table. RecordExists has to answer
  // false for it and not raise an error.
  cursor->SetRecordID({ids.back().PageNo + 1000, 0});
  EXPECT_FALSE(t.RecordExists(cursor.get()));
  t.CloseTable(cursor.get());
}

// Opens one stream per row and keeps them all open together, then checks their contents against
// the values read during the walk, and finally what they do once the table is closed.
TEST(DiskTable, StoredBLOBStreamsReadTheItemAndEndWithTheTable) {
  ScratchDir dir;
  const std::string file = dir.File("organizer.adb");
  CreateDatabase(file, "");
  TConnection c(file, "");
  const TSchema notes = Schemas()[0];
  auto cursor = c.Cursor("Notes");
  TZYRDiskTableData& t = c.Table(*cursor);
  t.CreateTable(cursor.get(), *MakeFields(notes), *MakeIndexes(notes), TZYRConstraintDefs());
  t.OpenTable(cursor.get());
  cursor->Setup(t.TZYRTableData::GetFieldDefs());
  InsertRows(t, *cursor, 0, 8);
  const int32_t body = 3;
  std::vector<std::unique_ptr<TZYRLocalBLOBStream>> streams;
  std::vector<std::string> expected;
  TZYRNavigationInfo info;
  info.SessionID = cursor->GetSessionID();
  info.Mode = nmNext;
  info.BeforeFirst = true;
  info.RecordBuffer = cursor->GetRecordBuffer().Data();
  // The walk reads into the cursor's own record buffer, so the stream is opened for the row just
  // read. The expected value has to be taken in the same step, before the next row overwrites the
  // buffer.
  for (t.GetRecordManager()->GetNextRecord(info); info.Status == nsRead; t.GetRecordManager()->GetNextRecord(info)) {
    expected.push_back(ReadValue(t, info.RecordBuffer, body, info.SessionID));
    streams.push_back(t.OpenStoredBLOBStream(cursor.get(), body, TZYRLocalBLOBStream::bmRead));
  }
  ASSERT_EQ(streams.size(), 8u);
  for (size_t i = 0; i < streams.size(); ++i) {
    TZYRLocalBLOBStream& s = *streams[i];
    // This check stops the test on a mismatch, because the read below uses the expected length.
    ASSERT_EQ(s.Size(), int64_t(expected[i].size()));  // the item header's uncompressed size
    std::string read(expected[i].size(), '\0');
    s.Seek(0, os::soBeginning);
    EXPECT_EQ(s.Read(read.data(), int64_t(read.size())), int64_t(read.size()));
    EXPECT_EQ(read, expected[i]);
  }
  EXPECT_EQ(c.Data.GetTableLocksManager()->GetItemCount(), 1);  // the cursor's lock only
  EXPECT_EQ(NativeErrorOf([&] { t.OpenStoredBLOBStream(cursor.get(), 9, TZYRLocalBLOBStream::bmRead); }), 10317);
  t.CloseTable(cursor.get());
  // Closing the table detached every stream it handed out.
  for (auto& s : streams) {
    char byte;
    EXPECT_EQ(NativeErrorOf([&] {
                s->Seek(0, os::soBeginning);
                s->Read(&byte, 1);
              }),
              10632);
  }
}

// Tables created and rows inserted through the disk table data, one commit
// each, the process killed at every write: the next open finds every
// committed table with its definitions, every committed row with its index
// entries, and of the interrupted commit all or nothing.
constexpr int kCrashTables = 2;
// Each table takes one commit to create and one per row, so the whole workload makes 2 * (2 + 1) =
// 6 commits.
constexpr int kCrashRows = 2;

// Names number the tables from 1 in order of creation, which CrashReadBack relies on to match
// counts to tables.
std::string CrashTableName(int K) { return "T" + std::to_string(K); }

// The progress pipe gets 'b' before and 'e' after every commit.
void CrashWorkload(const std::string& File, int Progress) {
  TConnection c(File, "");
  // A killed process leaves its page cache to the kernel: syncs change
  // nothing here (the commit protocol's syncs have their own crash test).
  c.Data.GetDiskPageManager()->SetSyncCommits(false);
  const TSchema schema = Schemas()[1];
  // Marks go out through write directly, so no buffer in the process can lose them when it is
  // killed. The result is deliberately ignored.
  auto mark = [&](const char* C) { (void)!::write(Progress, C, 1); };
  for (int k = 1; k <= kCrashTables; ++k) {
    auto cursor = c.Cursor(CrashTableName(k));
    TZYRDiskTableData& t = c.Table(*cursor);
    // The mark comes before the commit starts, so a kill inside it shows one more commit begun
    // than ended. Opening and closing the table lie outside the marks and must not change what
    // CrashStateAfter predicts.
    mark("b");
    t.CreateTable(cursor.get(), *MakeFields(schema), *MakeIndexes(schema), TZYRConstraintDefs());
    mark("e");
    t.OpenTable(cursor.get());
    cursor->Setup(t.TZYRTableData::GetFieldDefs());
    for (int r = 0; r < kCrashRows; ++r) {
      mark("b");
      // One row per call makes each row a commit of its own.
      InsertRows(t, *cursor, r, r + 1);
      mark("e");
    }
    t.CloseTable(cursor.get());
  }
}

// Rows per table after the first N commits; a table not created is absent.
std::vector<int> CrashStateAfter(int N) {
  std::vector<int> rows;
  for (int k = 0; k < kCrashTables; ++k) {
    // Commits left for this table once the earlier ones took three each. With N = 4 the first
    // table has 4, giving min(3, 2) = 2 rows, and the second has 1, its creation, giving 0 rows:
    // the result is {2, 0}.
    const int done = N - k * (kCrashRows + 1);
    // No commit left means the table was never created. That is not the same as a created table
    // without rows, which is listed with 0.
    if (done <= 0) break;
    rows.push_back(std::min(done - 1, kCrashRows));
  }
  return rows;
}

// Every table read back whole; its rows per table.
std::vector<int> CrashReadBack(const std::string& File) {
  TConnection c(File, "");
  std::vector<std::string> names;
  c.Data.GetTableNames(names);
  const TSchema schema = Schemas()[1];
  std::vector<int> found;
  for (size_t k = 1; k <= names.size(); ++k) {
    SCOPED_TRACE(names[k - 1]);
    // The list has to be in creation order, so that the counts returned line up with those of
    // CrashStateAfter.
    EXPECT_EQ(names[k - 1], CrashTableName(int(k)));
    auto cursor = c.Cursor(names[k - 1]);
    TZYRDiskTableData& t = c.Table(*cursor);
    t.OpenTable(cursor.get());
    cursor->Setup(t.TZYRTableData::GetFieldDefs());
    const auto rows = ReadRows(t, *cursor);
    // The expected count is taken from the rows found, so this checks that they are the first ones
    // inserted and are intact. Whether their number is right is left to the caller.
    EXPECT_EQ(rows, ExpectedRows(schema, int(rows.size())));
    EXPECT_EQ(IndexNames(t), (std::vector<std::string>{"ByName", "ByAgeName"}));
    for (int32_t i = 0; i < t.GetIndexDefs().GetCount(); ++i) {
      TZYRBTreeIndex& index = t.GetIndexManager()->GetIndex(t.GetIndexDefs().GetItem(i)->GetObjectID());
      // Checks the tree itself before it is walked. A sound tree could still lack a row's entry,
      // which is why the entries are counted as well.
      index.CheckIntegrity(cursor->GetSessionID());
      int entries = 0;
      TZYRKeyPath path;
      for (bool more = index.First(cursor->GetSessionID(), path); more; more = index.Next(cursor->GetSessionID(), path))
        ++entries;
      EXPECT_EQ(entries, int(rows.size()));
    }
    t.CloseTable(cursor.get());
    found.push_back(int(rows.size()));
  }
  return found;
}

TEST(DiskTableCrash, KilledAtEveryWriteKeepsEveryCommittedTableAndRow) {
  // The recorded states are kept apart from the database directory, which is written over at each
  // restore.
  ScratchDir dir, states;
  const std::string file = dir.File("work.adb");
  // The database is created before the recording starts, so the kills fall within the workload and
  // not within the creation.
  CreateDatabase(file, "");
  // What a kill at each event leaves, from one run.
  int total = 0;
  const std::vector<kv::test::TCrashState> kills =
      kv::test::RecordCrashStates(dir.Path(), states.Path(), [&](int Progress) { CrashWorkload(file, Progress); }, &total);
  // Without any recorded event the loop below would pass without checking anything.
  ASSERT_GT(total, 0);
  ASSERT_EQ(int(kills.size()), total);
  // The completed run has to hold all six commits, {2, 2}, before the interrupted states are worth
  // judging. It is read here because the first restore replaces it.
  ASSERT_EQ(CrashReadBack(file), CrashStateAfter(kCrashTables * (kCrashRows + 1)));
  for (const kv::test::TCrashState& kill : kills) {
    SCOPED_TRACE("killed at event " + std::to_string(kill.Event));
    // Restoring into the original directory keeps the path in file valid.
    kv::test::RestoreCrashState(kill, dir.Path());
    const std::vector<int> found = CrashReadBack(file);
    // With 3 commits ended and 4 begun, either {2} or {2, 0} is accepted: the fourth commit is
    // there whole or not at all. When both counts are equal no commit was under way, and only one
    // state is right.
    EXPECT_TRUE(found == CrashStateAfter(kill.Ended) || (kill.Begun > kill.Ended && found == CrashStateAfter(kill.Begun)))
        << "commits ended " << kill.Ended << ", begun " << kill.Begun;
  }
}

}  // namespace
}  // namespace kv::engine
