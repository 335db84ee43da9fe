// Table repair through the local cursor: a readable table comes back whole
// (rows, BLOBs, indexes, sequence), into its own or another database; a
// table with damaged rows, item and index pages keeps every row that
// tools/dbfile_reader.py, an independent reader, finds readable.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "engine/sql/cursor/ZYRLocalBLOBStream.h"
#include "tests/engine/sql/cursor/CursorTestSupport.h"
#include "tests/support/DbFileReaderSupport.h"
#include "tests/support/NativeError.h"

namespace kv::engine::sql::cursortest {
namespace {

using kv::test::NativeErrorOf;
constexpr int32_t kSeq = 4;

// The people table with an AUTOINC column after NOTES and an index on NAME.
struct PeopleWithSequence : TPeople {
  PeopleWithSequence() : TPeople(true, true) { kv::engine::testing::AddFieldList(Fields, {{"SEQ", aftAutoInc, 0}}); }
};

// Rows 1..Count; every third has notes, long enough to take item pages.
void Fill(TZYRLocalCursor& C, int Count) {
  for (int i = 1; i <= Count; ++i) {
    C.InitRecord(C.GetRecordBuffer().Data(), true);
    SetInt(C, 0, i);
    SetText(C, 1, "n" + std::to_string(i));
    SetInt(C, 2, i % 7);
    if (i % 3 == 0) WriteNotes(C, std::string(size_t(200 + i), char('a' + i % 26)));
    C.Post(true);
    ASSERT_EQ(C.GetStatus(), 0) << C.GetStatusMessage();
  }
}

// Every row as "id|name|age|notes-length".
std::map<int32_t, std::string> RowSummaries(TZYRLocalCursor& C) {
  std::map<int32_t, std::string> out;
  C.SetToBegin();
  while (C.GetNextRecord(TZYRCursor::gmNext) == TZYRCursor::grOK) {
    TZYRVariant id;
    C.GetFieldValue(id, 0, true, true);
    out[id.GetAsInteger()] = Row(C) + "|" + std::to_string(ReadNotes(C).size());
  }
  return out;
}

std::unique_ptr<TZYRLocalCursor> Exclusive(TDb& Db, const std::string& Table = "PEOPLE") {
  auto c = Db.Cursor(Table);
  c->SetExclusive(true);
  return c;
}

TEST(CursorRepair, AReadableTableComesBackWholeUnderItsName) {
  TDb db(wDisk);
  db.Create(PeopleWithSequence());
  std::map<int32_t, std::string> before;
  {
    auto c = db.Open();
    Fill(*c, 120);
    before = RowSummaries(*c);
  }
  std::string log = "kept\r\n";
  EXPECT_TRUE(Exclusive(db)->RepairTable(log, nullptr));
  EXPECT_EQ(log, "kept\r\n") << "nothing lost, nothing logged";

  std::vector<std::string> names;
  db.Session->GetTableNames(names);
  EXPECT_EQ(names, std::vector<std::string>{"PEOPLE"}) << "neither the old table nor a temporary one stays";
  auto c = db.Open();
  EXPECT_EQ(RowSummaries(*c), before);
  EXPECT_EQ(c->GetIndexDefs().GetCount(), 3);
  c->SetIndexName("IX_NAME");
  EXPECT_EQ(Ids(*c).front(), 1) << "the index on NAME was built anew";

  // The sequence goes on after the largest value copied.
  c->InitRecord(c->GetRecordBuffer().Data(), true);
  SetInt(*c, 0, 1000);
  c->Post(true);
  ASSERT_EQ(c->GetStatus(), 0) << c->GetStatusMessage();
  TZYRVariant seq;
  c->GetFieldValue(seq, kSeq, true, true);
  EXPECT_EQ(seq.GetAsLargeInt(), 121);
}

TEST(CursorRepair, IntoAnotherDatabaseTheSourceStaysAsItWas) {
  TDb db(wDisk);
  TDb other(wDisk, db.Dir.File("other.adb"));
  db.Create(PeopleWithSequence());
  {
    auto c = db.Open();
    Fill(*c, 30);
  }
  std::string log;
  EXPECT_TRUE(Exclusive(db)->RepairTable(log, other.Session.get()));
  EXPECT_EQ(log, "");
  auto source = db.Open();
  auto copy = other.Open();
  EXPECT_EQ(RowSummaries(*copy), RowSummaries(*source));
  std::vector<std::string> names;
  db.Session->GetTableNames(names);
  EXPECT_EQ(names, std::vector<std::string>{"PEOPLE"});
}

TEST(CursorRepair, RefusalsAndTablesThatNeedNoRepair) {
  TDb disk(wDisk);
  disk.Create(TPeople());
  TDb memory(wMemory);
  memory.Create(TPeople());
  std::string log;
  EXPECT_EQ(NativeErrorOf([&] { disk.Cursor()->RepairTable(log, nullptr); }), 11165) << "not exclusive";
  EXPECT_TRUE(Exclusive(memory)->RepairTable(log, nullptr)) << "a memory table is never damaged on disk";
  EXPECT_FALSE(Exclusive(disk, "MISSING")->RepairTable(log, nullptr));
  EXPECT_EQ(log, "") << "a table that cannot be opened gives false without a log line";

  // A table tied to another by a foreign key is left alone in its own database.
  TPeople child(false);
  kv::engine::testing::AddPrimaryKey(child.Indexes, child.Constraints, "PK_KIDS", "ID");
  TZYRConstraintDefForeignKey* fk = child.Constraints.AddForeignKey();
  fk->SetName("FK_PARENT");
  fk->SetReference(1, "PEOPLE", 0);
  fk->GetColumns().Add("AGE");
  disk.Create(child, "KIDS");
  EXPECT_FALSE(Exclusive(disk, "KIDS")->RepairTable(log, nullptr));
  EXPECT_NE(log.find("foreign keys"), std::string::npos) << log;
  std::vector<std::string> names;
  disk.Session->GetTableNames(names);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"KIDS", "PEOPLE"}));
}

// ---- Damaged files ----

struct TFileLayout {
  int64_t PagesStart = 0;
  int32_t PageSize = 0;
  std::vector<int32_t> RowsPages, StringPages, BLOBPages;  // of the table, in page-map order
  int32_t IndexRoot = -1;                                   // of IX_NAME
  std::map<int32_t, std::set<int32_t>> IdsByPage;           // readable rows by page
  std::set<int32_t> Ids() const {
    std::set<int32_t> all;
    for (const auto& [page, ids] : IdsByPage) all.insert(ids.begin(), ids.end());
    return all;
  }
};

int32_t LittleEndian32(const std::string& Hex) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | uint32_t(std::stoul(Hex.substr(size_t(2 * i), 2), nullptr, 16));
  return int32_t(v);
}

TFileLayout ReadLayout(const std::string& File, const std::string& Table) {
  auto out = kv::engine::testing::RunDbFileReader(File, "--catalogue --schema --rows");
  TFileLayout l;
  l.PagesStart = std::stoll(out["pages_start"].at(0).at(0));
  l.PageSize = std::stoi(out["page_size"].at(0).at(0));
  std::string id;
  for (const auto& t : out["table"])
    if (t.at(0) == Table) id = t.at(1);
  for (const auto& t : out["tablepfs"]) {
    if (t.at(0) != id) continue;
    for (size_t i = 1; i < t.size(); ++i) {
      const size_t a = t[i].find(':'), b = t[i].rfind(':');
      const int32_t page = std::stoi(t[i].substr(0, a)), kind = std::stoi(t[i].substr(a + 1, b - a - 1));
      (kind == 0 ? l.RowsPages : kind == 2 ? l.StringPages : l.BLOBPages).push_back(page);
    }
  }
  for (const auto& ix : out["index"])
    if (ix.at(0) == id && ix.at(1) == "IX_NAME") l.IndexRoot = std::stoi(ix.at(6));
  for (const auto& r : out["row"])
    if (r.at(0) == id) l.IdsByPage[std::stoi(r.at(1))].insert(LittleEndian32(r.at(3)));
  return l;
}

// Overwrites Size bytes at Offset of page No with Byte.
void Damage(const std::string& File, const TFileLayout& L, int32_t No, int32_t Offset, int32_t Size, char Byte) {
  std::fstream f(File, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(L.PagesStart + int64_t(No) * L.PageSize + Offset);
  const std::string bytes(size_t(Size), Byte);
  f.write(bytes.data(), Size);
}

TEST(CursorRepair, DamagedRowsItemAndIndexPagesLoseOnlyWhatCannotBeRead) {
  kv::test::TempDir dir;
  const std::string file = dir.File("damaged.adb");
  {
    TDb db(wDisk, file);
    db.Create(PeopleWithSequence());
    auto c = db.Open();
    Fill(*c, 600);
  }
  const TFileLayout clean = ReadLayout(file, "PEOPLE");
  ASSERT_GE(clean.RowsPages.size(), 6u);
  ASSERT_FALSE(clean.StringPages.empty());
  ASSERT_FALSE(clean.BLOBPages.empty());
  ASSERT_GE(clean.IndexRoot, 0);
  ASSERT_EQ(clean.Ids().size(), 600u);

  // Two rows pages apart from each other lose their type, a string and a
  // BLOB item page and the index's root page are overwritten.
  const int32_t lost1 = clean.RowsPages[1], lost2 = clean.RowsPages[clean.RowsPages.size() - 2];
  for (int32_t page : {lost1, lost2}) Damage(file, clean, page, 8, 2, '\x55');
  Damage(file, clean, clean.StringPages.front(), 0, clean.PageSize, '\x77');
  Damage(file, clean, clean.BLOBPages.front(), 8, 2, '\x66');
  Damage(file, clean, clean.IndexRoot, 0, clean.PageSize, '\x11');
  const TFileLayout damaged = ReadLayout(file, "PEOPLE");

  std::set<int32_t> expected = clean.Ids();
  for (int32_t page : {lost1, lost2})
    for (int32_t id : clean.IdsByPage.at(page)) expected.erase(id);
  std::string log;
  std::map<int32_t, std::string> repaired;
  {
    TDb db(wDisk, file, true);
    EXPECT_TRUE(Exclusive(db)->RepairTable(log, nullptr));
    auto c = db.Open();
    repaired = RowSummaries(*c);
  }
  std::set<int32_t> ids;
  for (const auto& [id, row] : repaired) ids.insert(id);
  EXPECT_EQ(ids, expected) << "every row on a readable rows page is kept\n" << log;
  for (int32_t id : damaged.Ids()) EXPECT_EQ(ids.count(id), 1u) << "a row the outside reader reads: " << id;
  EXPECT_NE(log.find("Cannot get records from first"), std::string::npos) << log;
  EXPECT_NE(log.find("Cannot read BLOB field 'NOTES'"), std::string::npos) << log;

  // The rebuilt table reads cleanly from outside, under the table's name;
  // the old one went despite its damaged index.
  const auto after = kv::engine::testing::RunDbFileReader(file, "--catalogue --rows");
  std::string newId;
  for (const auto& t : after.at("table"))
    if (t.at(0) == "PEOPLE") newId = t.at(1);
  for (const auto& d : after.count("rowsdamaged") ? after.at("rowsdamaged") : kv::engine::testing::TReaderLines{})
    EXPECT_NE(d.at(0), newId) << d.at(2);
  EXPECT_EQ(ReadLayout(file, "PEOPLE").Ids(), expected);
  EXPECT_EQ(log.find("Error - cannot delete old table"), std::string::npos) << log;
  std::vector<std::string> names;
  for (const auto& t : after.at("table")) names.push_back(t.at(0));
  EXPECT_EQ(names, std::vector<std::string>{"PEOPLE"});
}

// One flipped byte anywhere in an index page: the table still goes (its
// index pages stay unused until a compaction) and the other table of the
// file keeps every row and reads cleanly.
TEST(CursorRepair, ATableWithAFlippedIndexByteCanBeDropped) {
  kv::test::TempDir dir;
  const std::string file = dir.File("index.adb");
  std::map<int32_t, std::string> other;
  {
    TDb db(wDisk, file);
    db.Create(PeopleWithSequence());
    db.Create(PeopleWithSequence(), "OTHER");
    Fill(*db.Open(), 300);
    auto c = db.Open("OTHER");
    Fill(*c, 50);
    other = RowSummaries(*c);
  }
  const TFileLayout clean = ReadLayout(file, "PEOPLE");
  ASSERT_GE(clean.IndexRoot, 0);
  const std::string saved = dir.File("saved.adb");
  std::filesystem::copy_file(file, saved);
  for (int32_t offset : {0, 9, 40, clean.PageSize - 1}) {
    SCOPED_TRACE(offset);
    std::filesystem::copy_file(saved, file, std::filesystem::copy_options::overwrite_existing);
    {
      std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
      const int64_t at = clean.PagesStart + int64_t(clean.IndexRoot) * clean.PageSize + offset;
      f.seekg(at);
      char byte = 0;
      f.read(&byte, 1);
      byte = char(byte ^ 0x5A);
      f.seekp(at);
      f.write(&byte, 1);
    }
    TDb db(wDisk, file, true);
    Exclusive(db)->DeleteTable(false);
    std::vector<std::string> names;
    db.Session->GetTableNames(names);
    EXPECT_EQ(names, std::vector<std::string>{"OTHER"});
    EXPECT_EQ(RowSummaries(*db.Open("OTHER")), other);
  }
}

}  // namespace
}  // namespace kv::engine::sql::cursortest
