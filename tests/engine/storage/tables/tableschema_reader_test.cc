// A table's definitions as the engine stores them (metadata file: fields and
// constraints; most-updated file: sequences and indexes), read back by
// tools/dbfile_reader.py, an independent reader written from the byte tables.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/base/streams/ZYRMemoryStream.h"
#include "engine/storage/pages/ZYRDiskPageManager.h"
#include "engine/storage/catalogue/ZYRInternalFileFormat.h"
#include "engine/storage/catalogue/ZYRSystemDirectory.h"
#include "engine/storage/catalogue/ZYRTableListFile.h"
#include "engine/storage/managers/ZYRBaseConstraintManager.h"
#include "engine/storage/managers/ZYRBaseFieldManager.h"
#include "engine/storage/managers/ZYRBaseIndexManager.h"
#include "engine/storage/tables/ZYRTableMetadataFile.h"
#include "engine/storage/tables/ZYRTablePFSMapFile.h"
#include "tests/support/DbFileReaderSupport.h"
#include "tests/support/StorageTestSupport.h"
#include "tests/support/TableDataTestSupport.h"

namespace kv::engine::testing {
namespace {

using TLines = TReaderLines;

// Builds one table through the engine's managers, stores its definitions in a database file, and
// compares a separate reader's output with the definitions still held in memory. Rows go in before
// the definitions are saved, so the sequence has advanced and the indexes have root pages to
// report. The test then writes the catalogue itself: a metadata file, a most-updated file and a
// table list entry per table. A second table with unreadable metadata checks that damage is
// reported without disturbing the first. Changes must be applied and the store closed before the
// reader runs on the file.
std::string S(int64_t V) { return std::to_string(V); }

TEST(TableSchemaReaderTest, ReadsTheDefinitionsTheEngineStored) {
  ScratchDir dir;
  const std::string file = dir.File("schema.adb");
  // The page manager below is opened with the same {3, 2} pair; the two must stay equal when
  // either is changed.
  CreateDatabaseFile(file, {3, 2});
  TZYRDiskPageManager store({3, 2});
  bool readOnly = false;
  store.OpenFile(file, readOnly, false, false);
  TZYRTableListFile list(&store);
  TZYRSystemDirectory directory(&store);
  directory.Load();
  list.OpenFile(directory.GetFilePageNo(SystemFileTableList));

  // Table Contacts: every kind of field stream part and of constraint.
  TZYRFieldDefs fields;
  auto add = [&](const char* Name, int Type, int32_t Size = 0) {
    TZYRFieldDef* f = fields.AddFieldDef();
    f->SetName(Name);
    f->SetFieldType(Type, Size);
    return f;
  };
  // The order of the add calls fixes the field positions, ID 0 to Score 4, which SetText and the
  // expected lines below use as plain numbers.
  TZYRFieldDef* id = add("ID", aftAutoInc);
  id->SetInitialValue(10);
  id->SetIncrement(2);
  id->SetMaximumValue(1000);
  add("Name", aftChar, 20)->GetDefaultValue().SetAsString("anon");
  add("Notes", aftVarchar, 100)->SetBLOBCompressionAlgorithm(1);
  TZYRFieldDef* photo = add("Photo", aftBLOB);
  photo->SetBLOBCompressionAlgorithm(2);
  photo->SetBLOBCompressionMode(6);
  photo->SetBLOBBlockSize(4096);
  add("Score", aftInteger)->GetDefaultValue().SetAsInteger(50);
  TZYRIndexDefs indexes;
  TZYRIndexDef* pk = indexes.AddIndexDef();
  pk->SetName("PK");
  pk->SetPrimary(true);
  pk->SetUnique(true);
  pk->SetColumnCount(1);
  pk->GetColumn(0).SetFieldName("ID");
  TZYRIndexDef* byName = indexes.AddIndexDef();
  byName->SetName("By Name");
  byName->SetColumnCount(2);
  byName->GetColumn(0).SetFieldName("Name");
  byName->GetColumn(0).SetDescending(true);
  byName->GetColumn(0).SetCaseInsensitive(true);
  byName->GetColumn(1).SetFieldName("ID");
  TZYRConstraintDefs constraints;
  TZYRConstraintDefPrimary* primary = constraints.AddPrimary();
  primary->SetName("PK");
  // Refers by name to the index defined above; the expected constraint line shows it resolved to
  // that index's object ID.
  primary->SetIndex("PK");
  primary->GetColumns().Add("ID");
  // Left without a name on purpose of the expectation below: the engine builds one from the table
  // and field, $C_NotNull$Contacts$Name.
  constraints.AddNotNull()->SetField("Name");
  TZYRConstraintDefCheck* check = constraints.AddCheck();
  check->SetName("Range");
  check->SetField("Score");
  check->GetMinValue().SetAsInteger(0);
  check->GetMaxValue().SetAsInteger(100);
  TZYRConstraintDefForeignKey* fk = constraints.AddForeignKey();
  fk->SetName("FK_Owner");
  // No table named Owners exists in this file, so the name and 77 must come back exactly as
  // stored, without being looked up.
  fk->SetReference(0, "Owners", 77);
  fk->GetColumns().Add("Name");
  fk->SetOnDelete(fkaSetNull);
  fk->SetMatch(fkmFull);

  TDatabaseDouble db;
  // The table shares the store that holds the catalogue, so its index pages land in the same file
  // and their root page numbers can be compared later.
  db.Store = &store;
  TSessionDouble session;
  session.SetSessionID(1);
  TCursorDouble cursor;
  cursor.SetSession(&session);
  cursor.SetTableName("Contacts");
  TTableDouble& t = db.Open(cursor);
  t.CreateTable(&cursor, fields, indexes, constraints);
  // Must follow CreateTable, since the cursor is laid out from the table's own field definitions
  // and the loop writes into its record buffer.
  cursor.Setup(t.GetFieldDefs());
  for (int32_t i = 0; i < 40; ++i) {
    uint8_t* r = cursor.GetRecordBuffer().Data();
    std::fill_n(r, t.GetFieldDefs().GetMemoryRecordSize(), 0);
    t.GetFieldManager()->ApplyDefaultValues(&session, r, true);
    // Replaces the default "anon" in field 1. With i % 7 the 40 rows share seven names, so the By
    // Name index holds duplicates in its first column.
    SetText(t.GetFieldDefs(), r, 1, "name" + std::to_string(i % 7));
    t.InsertRecord(&cursor);
  }
  // Applies the rows under session 1, the ID given to the session double. The catalogue files are
  // written under SystemSessionID and need their own ApplyChanges further down.
  store.ApplyChanges(1);

  const int32_t tableID = list.GetNextTableID();
  TZYRTableListRecord record;
  TZYRTableMetadataFile meta(&store);
  record.SetMetadataPage(meta.CreateFile(SystemSessionID, tableID));
  TZYRTableMostUpdatedFile most(&store);
  record.SetMostUpdatedPage(most.CreateFile(SystemSessionID, tableID));
  TZYRTablePFSMapFile pfs(&store);
  record.SetPFSMapPage(pfs.CreateFile(tableID));
  record.SetName("Contacts");
  record.SetTableID(tableID);
  list.AddTable(record);
  {
    TZYRMemoryStream stream;
    t.GetFieldManager()->SetFormatVersion(dbformat::kFormatVersion);
    // Fields go before constraints in the one metadata stream; the reader depends on that order,
    // as it does on sequences before indexes in the other file.
    t.GetFieldManager()->SaveToStream(stream);
    t.GetConstraintManager()->SaveToStream(stream);
    meta.WriteFromStream(SystemSessionID, record.GetMetadataPage(), stream);
  }
  {
    TZYRMemoryStream stream;
    t.SaveSequences(stream);
    t.GetIndexManager()->SaveToStream(stream);
    // Filled and written the way a table writes it.
    most.OpenFile(record.GetMostUpdatedPage(), false);
    // The buffer is sized before it is filled, and the stream is rewound first because saving left
    // its position at the end.
    most.SetBufferSize(int32_t(stream.Size()));
    stream.Seek(0, os::soBeginning);
    stream.Read(most.GetBuffer(), stream.Size());
    most.WriteFile(SystemSessionID);
  }
  // A second table whose metadata does not decode.
  TZYRTableListRecord broken;
  broken.SetMetadataPage(meta.CreateFile(SystemSessionID, tableID + 1));
  // Created but not filled, which gives the second of the two damage entries expected at the end.
  broken.SetMostUpdatedPage(most.CreateFile(SystemSessionID, tableID + 1));
  broken.SetName("Broken");
  broken.SetTableID(tableID + 1);
  list.AddTable(broken);
  {
    TZYRMemoryStream stream;
    const uint8_t junk[] = {0x01, 0, 0, 0, 0x03, 'a', 'b', 'c', 0x05};  // one field, cut short
    stream.Write(junk, sizeof junk);
    meta.WriteFromStream(SystemSessionID, broken.GetMetadataPage(), stream);
  }
  store.ApplyChanges(SystemSessionID);
  store.CloseFile();

  auto out = RunDbFileReader(file, "--schema");
  const TZYRFieldDefs& f = t.GetFieldDefs();
  const std::string tid = S(tableID);
  // Object IDs are assigned by the engine, so expected lines take them from the live definitions
  // instead of fixed numbers.
  auto obj = [&](int32_t N) { return S(f.GetItem(N)->GetObjectID()); };
  // Default values appear as a type and the stored bytes in hex: "anon" is 616e6f6e plus a zero
  // byte, and 50 is 0x32, low byte first, giving 32000000. Notes sets just its compression, so 0
  // and 102400 are the engine's own mode and block size.
  const TLines expectedFields = {
      {tid, "ID", obj(0), S(bftSignedInt32), S(aftAutoInc), "0", "blob=-",
       "seq=" + S(f.GetItem(0)->GetSequenceObjectID()) + ":2:10:0:1000:0", "default=-"},
      {tid, "Name", obj(1), S(bftChar), S(aftChar), "20", "blob=-", "seq=-", "default=" + S(bftString) + ":616e6f6e00"},
      {tid, "Notes", obj(2), S(bftString), S(aftVarchar), "100", "blob=1:0:102400", "seq=-", "default=null"},
      {tid, "Photo", obj(3), S(bftBLOB), S(aftBLOB), "0", "blob=2:6:4096", "seq=-", "default=null"},
      {tid, "Score", obj(4), S(bftSignedInt32), S(aftInteger), "0", "blob=-", "seq=-", "default=" + S(bftSignedInt32) + ":32000000"},
  };
  // Exact equality also proves that the broken table adds no field lines of its own.
  EXPECT_EQ(out["field"], expectedFields);

  const TZYRConstraintDefs& c = t.GetConstraintManager()->GetConstraintDefs();
  auto cobj = [&](int32_t N) { return S(c.GetItem(N)->GetObjectID()); };
  const std::string pkIndex = S(t.GetIndexDefs().FindByName("PK")->GetObjectID());
  const TLines expectedConstraints = {
      {tid, "0", "PK", cobj(0), "-:0", "Contacts:0", "PK:" + pkIndex, "cols=" + obj(0) + ":ID"},
      {tid, "3", "$C_NotNull$Contacts$Name", cobj(1), "-:0", "Contacts:0", "Name:" + obj(1)},
      {tid, "4", "Range", cobj(2), "-:0", "Contacts:0", "Score:" + obj(4), "min=" + S(bftSignedInt32) + ":00000000",
       "max=" + S(bftSignedInt32) + ":64000000"},
      {tid, "1", "FK_Owner", cobj(3), "Owners:77", "-:0", "-:0", "cols=" + obj(1) + ":Name", "actions=2:0:1"},
  };
  EXPECT_EQ(out["constraint"], expectedConstraints);

  const int32_t seqID = f.GetItem(0)->GetSequenceObjectID();
  // The next value starts at 10 and moves by 2 for each of the 40 rows, 10 + 2 * 40 = 90, still
  // below the maximum of 1000.
  const TLines expectedSequences = {
      {tid, "$S_Autoinc$Contacts$ID", S(seqID), S(bftSignedInt32), "0", "1000", S(10 + 2 * 40), "2", "0"}};
  EXPECT_EQ(out["sequence"], expectedSequences);

  const TZYRIndexDefs& ix = t.GetIndexDefs();
  // The engine stores "By Name" as By_Name. Name:1:1 carries the descending and case-insensitive
  // flags set above; ID:0:0 has neither.
  const TLines expectedIndexes = {
      {tid, "PK", pkIndex, "0", "1", "1", S(ix.GetItem(0)->GetRootPage()), "ID:0:0"},
      {tid, "By_Name", S(ix.GetItem(1)->GetObjectID()), "0", "0", "0", S(ix.GetItem(1)->GetRootPage()), "Name:1:1",
       "ID:0:0"},
  };
  EXPECT_EQ(out["index"], expectedIndexes);
  // The expected lines take root pages from the same objects that were saved, so an unset page
  // would match on both sides; this lower bound catches that.
  EXPECT_GE(ix.GetItem(0)->GetRootPage(), 3);
  EXPECT_GE(ix.GetItem(1)->GetRootPage(), 3);

  // An ASSERT, because the next line indexes the first entry and must not run on an empty list.
  ASSERT_EQ(out["schemadamaged"].size(), 2u);  // its metadata, and its empty most-updated file
  EXPECT_EQ(out["schemadamaged"][0].at(0), S(tableID + 1));
}

}  // namespace
}  // namespace kv::engine::testing
