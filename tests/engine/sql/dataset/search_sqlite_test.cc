// Locate, Lookup and FindRecord find the rows SQLite's queries find on the
// same data: one, two and three key fields, exact, partial and
// case-insensitive keys, NULL keys, through an index and without one.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tests/engine/sql/dataset/DataSetTestSupport.h"

namespace kv::engine::sql::datasettest {
namespace {

using Text = std::optional<std::string>;

// A missing value stands for NULL.
struct TRow {
  int32_t Id;
  Text Name, City;
  std::optional<int32_t> Age;
};

// The names share prefixes and differ in case, so the search options give different answers: the
// partial key "an" matches ann and anne, and when case is ignored also Ann, ANNA and Andrew.
const std::vector<Text> kNames = {"Ann", "ann", "ANNA", "anne", "Andrew", "bob", "Bob", "bobby", "Carl", "carla",
                                  std::nullopt};
const std::vector<Text> kCities = {"Oslo", "oslo", "OSLO", "Bergen", "bergen", "Molde", std::nullopt};
// Key values beyond the stored ones: prefixes and values no row has.
const std::vector<Text> kNameKeys = {"an", "AN", "Bo", "b", "carl", "Zed", "Andrew", std::nullopt};
// "m" reaches Molde only with both options on, and "Tromso" matches no row.
const std::vector<Text> kCityKeys = {"os", "OS", "Ber", "m", "Tromso", std::nullopt};

// T(ID, NAME, CITY, AGE) ordered by its primary key; NAME has an index,
// CITY a case-insensitive one, AGE none.
struct TTable {
  TFixture F;  // its database; the people table goes unused
  // Declared after F, so it is destroyed before the engine and database it uses.
  std::unique_ptr<TTableDataSet> Set;
  // An in-memory SQLite database holding the same rows, closed by the destructor.
  sqlite3* Lite = nullptr;
  std::vector<TRow> Rows;

  TTable() {
    TZYRFieldDefs fields;
    TZYRIndexDefs indexes;
    TZYRConstraintDefs constraints;
    kv::engine::testing::AddFieldList(
        fields, {{"ID", aftInteger, 0}, {"NAME", aftVarchar, 12}, {"CITY", aftVarchar, 12}, {"AGE", aftInteger, 0}});
    kv::engine::testing::AddPrimaryKey(indexes, constraints, "PK_T", "ID");
    TZYRIndexDef* name = indexes.AddIndexDef();
    name->SetName("IX_NAME");
    name->SetColumnCount(1);
    name->GetColumn(0).SetFieldName("NAME");
    TZYRIndexDef* city = indexes.AddIndexDef();
    city->SetName("IX_CITY");
    city->SetColumnCount(1);
    city->GetColumn(0).SetFieldName("CITY");
    // Makes this index order differ from plain comparison, so an exact search on CITY still has to
    // tell Oslo from OSLO.
    city->GetColumn(0).SetCaseInsensitive(true);
    TZYRLocalCursor c;
    c.SetSession(F.Db->GetHandle().get());
    c.SetTableName("T");
    c.CreateTable(fields, indexes, constraints);
    // Ordering by PK_T makes the first record found the one with the lowest ID, which is what the
    // SQLite queries ask for with ORDER BY ID.
    Set = std::make_unique<TTableDataSet>(*F.Engine, "T", "PK_T");
    Set->SetDatabaseName("db");
    Set->Open();

    sqlite3_open(":memory:", &Lite);
    sqlite3_exec(Lite, "CREATE TABLE T (ID INTEGER, NAME TEXT, CITY TEXT, AGE INTEGER)", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(Lite, "INSERT INTO T VALUES (?1, ?2, ?3, ?4)", -1, &insert, nullptr);
    // The fixed seed gives the same number sequence on each run, so a failing case can be
    // repeated.
    std::mt19937 r(20261217);
    // Inserted in a shuffled order, so the table's physical order is not the key's.
    std::vector<int32_t> ids(180);
    for (size_t i = 0; i < ids.size(); ++i) ids[i] = int32_t(i + 1);
    std::shuffle(ids.begin(), ids.end(), r);
    for (int32_t id : ids) {
      TRow row{id, kNames[r() % kNames.size()], kCities[r() % kCities.size()], std::nullopt};
      // About one row in six has no age; the others get 0 to 7.
      if (r() % 6) row.Age = int32_t(r() % 8);
      Rows.push_back(row);
      Set->Append();
      Set->FieldByName("ID").SetAsInteger(id);
      // A NULL value is simply not assigned, which leaves the field of the appended record empty.
      if (row.Name) Set->FieldByName("NAME").SetAsString(*row.Name);
      if (row.City) Set->FieldByName("CITY").SetAsString(*row.City);
      if (row.Age) Set->FieldByName("AGE").SetAsInteger(*row.Age);
      Set->Post();
      sqlite3_bind_int(insert, 1, id);
      BindText(insert, 2, row.Name);
      BindText(insert, 3, row.City);
      row.Age ? sqlite3_bind_int(insert, 4, *row.Age) : sqlite3_bind_null(insert, 4);
      sqlite3_step(insert);
      // A reset keeps the bound values, so NULLs are bound explicitly too; otherwise a row would
      // inherit the previous one's text or age.
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Set->First();
  }
  ~TTable() { sqlite3_close(Lite); }

  static void BindText(sqlite3_stmt* S, int N, const Text& V) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so V need not outlive the call.
    V ? sqlite3_bind_text(S, N, V->c_str(), int(V->size()), SQLITE_TRANSIENT) : sqlite3_bind_null(S, N);
  }

  // SQLite's rows for the SQL, values bound in order: ID, NAME, CITY, AGE as text ("-" for NULL).
  std::vector<std::string> Query(const std::string& Sql, const std::vector<Text>& Values) {
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(Lite, Sql.c_str(), -1, &st, nullptr), SQLITE_OK) << Sql;
    // SQLite numbers parameters from 1, the vector from 0.
    for (size_t i = 0; i < Values.size(); ++i) BindText(st, int(i + 1), Values[i]);
    std::vector<std::string> out;
    while (sqlite3_step(st) == SQLITE_ROW) {
      std::string line;
      for (int c = 0; c < 4; ++c) {
        // SQLite returns numbers as text here and a null pointer for NULL, which becomes "-".
        const auto* t = sqlite3_column_text(st, c);
        line += (c ? "|" : "") + (t ? std::string(reinterpret_cast<const char*>(t)) : std::string("-"));
      }
      out.push_back(line);
    }
    sqlite3_finalize(st);
    return out;
  }

  // Line and CurrentLine use the same "|" and "-" format as Query, so the two engines' rows
  // compare as strings.
  std::string Line(const std::vector<std::unique_ptr<TZYRVariant>>& V) {
    std::string line;
    for (size_t c = 0; c < V.size(); ++c) line += (c ? "|" : "") + (V[c]->IsNull() ? "-" : V[c]->GetAsString());
    return line;
  }
  // Takes the first four fields by position, in the table's order ID, NAME, CITY, AGE.
  std::string CurrentLine() {
    std::string line;
    for (int32_t c = 0; c < 4; ++c) {
      TZYRField& f = Set->GetField(c);
      line += (c ? "|" : "") + (f.IsNull() ? std::string("-") : f.GetAsString());
    }
    return line;
  }
};

// One key field: its name, whether it holds text, and the keys to try.
struct TKey {
  const char* Field;
  // Age keys run one past the stored 0 to 7, so 8 finds nothing.
  const std::vector<Text>* Keys;  // nil: ages 0..8 and NULL
};

// For 6 field sets, 4 option pairs and 12 rounds, 288 searches in total, the loop builds the key
// values and an equivalent WHERE clause side by side and compares the rows they reach.
TEST(DataSetSearchAgainstSQLite, LocateAndLookup) {
  TTable t;
  const TKey name{"NAME", &kNameKeys}, city{"CITY", &kCityKeys}, age{"AGE", nullptr};
  // The sets vary whether the leading field has an index, and list the fields in an order other
  // than the table's.
  const std::vector<std::vector<TKey>> fieldSets = {{name}, {city}, {age}, {name, age}, {city, name}, {age, city, name}};
  std::mt19937 r(7);
  auto pick = [&](const TKey& K) -> Text {
    // One age key in ten is NULL. Text keys come evenly from the extra keys and the stored values.
    if (K.Keys == nullptr) return r() % 10 == 0 ? Text() : Text(std::to_string(r() % 9));
    const std::vector<Text>& stored = K.Field == std::string("NAME") ? kNames : kCities;
    return r() % 2 ? (*K.Keys)[r() % K.Keys->size()] : stored[r() % stored.size()];
  };
  int found = 0, checked = 0;
  for (const auto& keys : fieldSets)
    for (int options = 0; options < 4; ++options)
      for (int round = 0; round < 12; ++round) {
        // Bit 0 ignores case and bit 1 allows prefixes, so 0 is the exact search and 3 has both.
        const bool ci = options & 1, partial = options & 2;
        std::string names, where;
        std::vector<Text> values;
        std::vector<std::unique_ptr<TZYRVariant>> held;
        std::vector<const TZYRVariant*> keyValues;
        for (const TKey& k : keys) {
          const Text v = pick(k);
          names += (names.empty() ? "" : ";") + std::string(k.Field);
          where += where.empty() ? "" : " AND ";
          // Numbered by the values bound so far, since a NULL key binds none: a NULL name with age
          // 5 gives "NAME IS NULL AND AGE = ?1".
          const std::string n = "?" + std::to_string(values.size() + 1);
          const std::string col = k.Field;
          if (!v) {
            where += col + " IS NULL";
            // A null pointer is how a NULL key is passed. SQL needs IS NULL for it, because "=
            // NULL" matches no row.
            keyValues.push_back(nullptr);
            continue;
          }
          values.push_back(v);
          auto value = std::make_unique<TZYRVariant>();
          if (k.Keys == nullptr) {
            // Case and prefix options don't apply to numbers, so the age is compared whole under
            // all four option values.
            value->SetAsInteger(std::stoi(*v));
            where += col + " = " + n;
          } else {
            value->SetAsString(*v);
            // A prefix match cuts the column to the key's length: for "Bo", Bob becomes "Bo" and
            // matches, while bobby becomes "bo" and needs NOCASE.
            const std::string lhs = partial ? "substr(" + col + ", 1, length(" + n + "))" : col;
            where += lhs + " = " + n + (ci ? " COLLATE NOCASE" : "");
          }
          keyValues.push_back(value.get());
          // held owns the variants while keyValues points to them. Moving the pointer into held
          // leaves the variant where it is, so the raw pointer stays good for both searches.
          held.push_back(std::move(value));
        }
        const std::vector<std::string> expected =
            t.Query("SELECT ID, NAME, CITY, AGE FROM T WHERE " + where + " ORDER BY ID LIMIT 1", values);
        const std::string what = names + " where " + where + (ci ? " ci" : "") + (partial ? " partial" : "");

        // Lookup first: it must not move the current record.
        t.Set->First();
        const std::string before = t.CurrentLine();
        const auto looked = t.Set->Lookup(names, keyValues, "ID;NAME;CITY;AGE");
        // Lookup takes no options, so its result is comparable only for the exact search; that it
        // leaves the position alone is checked for the others too.
        if (!ci && !partial) {
          EXPECT_EQ(looked.empty() ? std::vector<std::string>{} : std::vector<std::string>{t.Line(looked)}, expected)
              << what;
        }
        EXPECT_EQ(t.CurrentLine(), before) << what;

        const bool hit = t.Set->Locate(names, keyValues, {ci, partial});
        EXPECT_EQ(hit ? std::vector<std::string>{t.CurrentLine()} : std::vector<std::string>{}, expected) << what;
        // A failed search must leave the data set on the record it started from.
        if (!hit) EXPECT_EQ(t.CurrentLine(), before) << what;
        found += hit;
        ++checked;
      }
  // The cases reach both answers often enough to mean something.
  EXPECT_GT(found, checked / 4);
  // With 288 searches, between 73 and 230 of them must hit.
  EXPECT_LT(found, checked - checked / 5);
}

TEST(DataSetSearchAgainstSQLite, FindRecordSteps) {
  TTable t;
  // The same text goes to both engines, so a filter added here must mean the same in each. The
  // last one matches nothing and checks that stepping ends at once.
  const char* const filters[] = {"AGE > 3", "NAME = 'bob'", "CITY IS NULL", "AGE IN (0, 7) OR NAME = 'Carl'",
                                 "AGE >= 2 AND AGE <= 4 AND CITY = 'Oslo'", "NAME = 'zzz'"};
  for (const char* filter : filters) {
    const std::vector<std::string> expected =
        t.Query(std::string("SELECT ID, NAME, CITY, AGE FROM T WHERE ") + filter + " ORDER BY ID", {});
    // Filtering itself stays off here: the Find calls step through matching rows while the data
    // set still shows the rest.
    t.Set->SetFilterText(filter);
    std::vector<std::string> forward, backward;
    for (bool ok = t.Set->FindFirst(); ok; ok = t.Set->FindNext()) forward.push_back(t.CurrentLine());
    // Walks from the end and inserts at the front, so the result is in ascending order like the
    // expected rows.
    for (bool ok = t.Set->FindLast(); ok; ok = t.Set->FindPrior()) backward.insert(backward.begin(), t.CurrentLine());
    EXPECT_EQ(forward, expected) << filter;
    EXPECT_EQ(backward, expected) << filter;
    // Filtered, the same rows are the data set's.
    t.Set->SetFiltered(true);
    std::vector<std::string> shown;
    for (t.Set->First(); !t.Set->GetEof(); t.Set->Next()) shown.push_back(t.CurrentLine());
    EXPECT_EQ(shown, expected) << filter;
    EXPECT_EQ(t.Set->GetRecordCount(), int64_t(expected.size())) << filter;
    // Switched off again so that the next filter's Find calls start from an unfiltered data set.
    t.Set->SetFiltered(false);
  }
}

}  // namespace
}  // namespace kv::engine::sql::datasettest
