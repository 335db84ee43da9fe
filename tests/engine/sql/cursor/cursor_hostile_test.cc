// Hostile input through the local cursor: empty tables, keys that do not fit
// their field (values past the field's range, fractions, text far longer
// than the field), repeated Locates over the same fields, and database files
// with flipped bytes opened, read, searched and changed through cursors.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <variant>

#include "engine/base/runtime/ZYRException.h"
#include "tests/engine/sql/cursor/CursorTestSupport.h"
#include "tests/support/TableChangesTestSupport.h"

namespace kv::engine::sql::cursortest {
namespace {

// A key value: NULL (monostate), a 64-bit integer, a double or a text.
using TKey = std::variant<std::monostate, int64_t, double, std::string>;

// The id of the row Locate found, 0 when it found none.
int32_t LocateId(TZYRLocalCursor& C, const std::vector<std::string>& Names, const std::vector<TKey>& Keys,
                 bool CaseInsensitive = false, bool Partial = false) {
  std::vector<std::unique_ptr<TZYRVariant>> held;
  std::vector<const TZYRVariant*> values;
  for (const TKey& k : Keys) {
    if (std::holds_alternative<std::monostate>(k)) {
      values.push_back(nullptr);
      continue;
    }
    held.push_back(std::make_unique<TZYRVariant>());
    if (auto* n = std::get_if<int64_t>(&k)) held.back()->SetAsLargeInt(*n);
    else if (auto* d = std::get_if<double>(&k)) held.back()->SetAsDouble(*d);
    else held.back()->SetAsString(std::get<std::string>(k));
    values.push_back(held.back().get());
  }
  if (!C.Locate(Names, values, CaseInsensitive, Partial)) return 0;
  TZYRVariant id;
  C.GetFieldValue(id, 0, true, true);
  return id.GetAsInteger();
}

TEST(CursorHostile, LocateOnEmptyTablesAndWithKeysThatDoNotFit) {
  const std::string longText(100000, 'a');
  for (TWhere where : {wMemory, wTemporary, wDisk})
    for (bool indexed : {false, true}) {
      SCOPED_TRACE(std::to_string(int(where)) + (indexed ? " indexed" : ""));
      TDb db(where);
      db.Create(TPeople(true, indexed));
      auto c = db.Open();
      for (const TKey& k : {TKey(), TKey(int64_t(1)), TKey(std::string("a")), TKey(longText)})
        EXPECT_EQ(LocateId(*c, {"NAME"}, {k}), 0) << "an empty table";
      Insert(*c, 1, "abcdefghij", 1);
      Insert(*c, 2, "b", -1);
      Insert(*c, 3, std::nullopt, 2147483647);
      ASSERT_EQ(c->GetStatus(), 0) << c->GetStatusMessage();
      struct Case {
        const char* Field;
        TKey Key;
        bool Partial;
        int32_t Id;
      };
      const Case cases[] = {
          {"AGE", int64_t(4294967297), false, 0},  // 2^32 + 1 must not wrap to 1
          {"AGE", int64_t(-4294967297), false, 0},
          {"AGE", int64_t(2147483648), false, 0},
          {"AGE", int64_t(2147483647), false, 3},
          {"AGE", 1.0, false, 1},
          {"AGE", 1.5, false, 0},
          {"AGE", -1e300, false, 0},
          {"ID", 2.0, false, 2},
          {"NAME", std::string("abcdefghij"), false, 1},
          {"NAME", std::string("abcdefghijk"), false, 0},  // longer than the field
          {"NAME", longText, false, 0},
          {"NAME", longText, true, 0},
          {"NAME", std::string("abcde"), true, 1},
          {"NAME", TKey(), false, 3},
      };
      // Each Locate over the same field after another: the condition kept
      // from the one before takes the new value, whatever its type.
      for (const Case& k : cases)
        EXPECT_EQ(LocateId(*c, {k.Field}, {k.Key}, false, k.Partial), k.Id)
            << k.Field << " #" << (&k - cases) << (k.Partial ? " partial" : "");
      for (const Case& k : cases)
        EXPECT_EQ(LocateId(*c, {"ID", k.Field}, {int64_t(k.Id ? k.Id : 1), k.Key}, false, k.Partial), k.Id)
            << "ID and " << k.Field << " #" << (&k - cases);
    }
}

// Equalities on unique indexes of one and of two columns, descending, with
// a NULL: an equality over the whole key holds one row at most, one over
// part of it all rows with that part; each gives the rows a table without
// indexes gives.
TEST(CursorHostile, EqualitiesOnUniqueKeysWholeAndInPart) {
  using TRow = std::vector<std::optional<int32_t>>;  // A, B, C
  const std::vector<TRow> rows = {{1, 1, 5}, {1, 2, 3}, {1, 3, std::nullopt}, {2, 1, 4}, {2, 2, 9}, {3, 1, 1}};
  const std::vector<std::string> filters = {"A = 1", "A = 2 AND B = 2", "A = 1 AND B = 4", "C = 5",
                                            "C = 6",  "B = 1",           "A = 3 AND B = 1", "C = NULL"};
  for (TWhere where : {wMemory, wDisk}) {
    TDb db(where);
    for (bool indexed : {false, true}) {
      TZYRFieldDefs fields;
      kv::engine::testing::AddFieldList(fields, {{"A", aftInteger, 0}, {"B", aftInteger, 0}, {"C", aftInteger, 0}});
      TZYRIndexDefs indexes;
      TZYRConstraintDefs constraints;
      if (indexed) {
        kv::engine::testing::AddIndex(indexes, "PK_T", {"A", "B"}, true, true);
        kv::engine::testing::AddKeyConstraint(constraints, "PK_T", {"A", "B"}, true);
        kv::engine::testing::AddIndex(indexes, "UX_C", {"C"}, true, false);
        indexes.GetItem(1)->GetColumn(0).SetDescending(true);
      }
      db.Cursor(indexed ? "T" : "BARE")->CreateTable(fields, indexes, constraints);
      auto c = db.Open(indexed ? "T" : "BARE");
      for (const TRow& r : rows) {
        c->InitRecord(c->GetRecordBuffer().Data(), true);
        for (int32_t i = 0; i < 3; ++i) SetInt(*c, i, r[size_t(i)]);
        c->Post(true);
        ASSERT_EQ(c->GetStatus(), 0) << c->GetStatusMessage();
      }
    }
    auto t = db.Open("T");
    auto bare = db.Open("BARE");
    for (const std::string& f : filters) {
      SCOPED_TRACE(f + (where == wDisk ? " (disk)" : ""));
      t->SetFilter(f, false, false);
      bare->SetFilter(f, false, false);
      std::vector<std::string> expected = Rows(*bare), got = Rows(*t);
      std::sort(expected.begin(), expected.end());
      std::sort(got.begin(), got.end());
      EXPECT_EQ(got, expected);
    }
  }
}

// The bytes of a small database with two indexed tables, rows with text and
// BLOBs, a deleted row and a foreign key.
std::vector<char> SampleDatabase(const std::string& File) {
  {
    TDb db(wDisk, File);
    db.Create(TPeople(true, true));
    TPeople children(true, false);
    db.Create(children, "KIDS");
    auto c = db.Open();
    for (int32_t i = 1; i <= 40; ++i) Insert(*c, i, "n" + std::to_string(i * 7 % 13), i % 5 ? std::optional(i) : std::nullopt);
    c->SetToBegin();
    EXPECT_EQ(c->GetNextRecord(TZYRCursor::gmNext), TZYRCursor::grOK);
    c->Delete();
    auto k = db.Open("KIDS");
    for (int32_t i = 1; i <= 10; ++i) Insert(*k, i, "k", i);
  }
  std::ifstream in(File, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

// Opens File through a new engine and works on it through cursors: every
// failure must be the engine's own error. Answers how many rows were read.
size_t WorkOn(const std::string& File) {
  size_t read = 0;
  auto engine = sqltest::MakeEngine();
  auto session = std::make_unique<TZYRLocalSession>(*engine);
  session->SetDatabaseName("damaged");
  session->SetDatabaseFileName(File);
  session->SetLockParams({1, 1});
  session->SetConnected(true);
  for (const char* table : {"PEOPLE", "KIDS"}) {
    try {
      auto c = std::make_unique<TZYRLocalCursor>();
      c->SetSession(session.get());
      c->SetTableName(table);
      c->Open();
      c->InitFieldDefs();
      for (const char* index : {"", "PK_PEOPLE", "IX_NAME", "IX_AGE"}) {
        try {
          c->SetIndexName(index);
        } catch (const EZYRException&) {
          continue;
        }
        read += Rows(*c).size();
      }
      (void)c->GetRecordCount();
      (void)LocateId(*c, {"ID"}, {int64_t(7)});
      (void)LocateId(*c, {"NAME"}, {std::string("n3")}, true, true);
      c->SetFilter("AGE > 10 AND NAME <> 'x'", false, false);
      (void)Rows(*c);
      c->ClearFilter();
      Insert(*c, 1000, "new", 1);
      c->SetToBegin();
      if (c->GetNextRecord(TZYRCursor::gmNext) == TZYRCursor::grOK) {
        c->Edit();
        SetInt(*c, 2, 5);
        c->Post(false);
        c->Delete();
      }
    } catch (const EZYRException&) {
      // the damage was found and reported
    }
  }
  session->SetConnected(false);
  return read;
}

TEST(CursorHostile, DatabaseFilesWithFlippedBytes) {
  kv::test::TempDir dir;
  const std::string sample = dir.File("sample.adb");
  const std::vector<char> bytes = SampleDatabase(sample);
  ASSERT_GT(bytes.size(), 1000u);
  const std::string damaged = dir.File("damaged.adb");
  std::mt19937 random(20261217);
  int readable = 0;  // rounds whose damage left rows to read
  for (int round = 0; round < 16; ++round) {
    std::vector<char> copy = bytes;
    const int flips = 1 + int(random() % 8);
    std::string where;
    for (int i = 0; i < flips; ++i) {
      const size_t at = random() % copy.size();
      copy[at] = char(copy[at] ^ char(1 + random() % 255));
      where += " " + std::to_string(at);
    }
    std::filesystem::remove(damaged);
    {
      std::ofstream out(damaged, std::ios::binary);
      out.write(copy.data(), std::streamsize(copy.size()));
    }
    SCOPED_TRACE("bytes flipped at" + where);
    try {
      readable += WorkOn(damaged) > 0 ? 1 : 0;
    } catch (const EZYRException&) {
      // refused at connection or at its end
    }
  }
  EXPECT_GT(readable, 0) << "the damage reached the rows, not only the opening";
}

}  // namespace
}  // namespace kv::engine::sql::cursortest
