// Calculated fields, changes to every record a data set shows, floats and
// dates through the fields, the engine's version text and data sets that
// follow a renamed database component.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/sql/services/DatabaseError.h"
#include "tests/engine/sql/dataset/DataSetTestSupport.h"
#include "tests/support/NativeError.h"

namespace kv::engine::sql::datasettest {
namespace {

using kv::test::NativeErrorOf;

// LABEL is computed by OnCalcFields from NAME and AGE. The test follows when the handler runs:
// once for a record read, after a change while editing, and after Post.
TEST(DataSetRecords, CalculatedFields) {
  TFixture f;
  f.Set->AddCalculatedField("LABEL", aftVarchar, 20);
  // Field names are compared without regard to case, so "label" is a duplicate.
  EXPECT_THROW(f.Set->AddCalculatedField("label", aftVarchar, 20), EDatabaseError);
  int runs = 0;
  // While the handler runs, the data set is in the CalcFields state, in which LABEL accepts a
  // value; the same assignment after Post fails with 10007.
  f.Set->OnCalcFields = [&](TZYRDataSet& S) {
    ++runs;
    EXPECT_EQ(S.GetState(), TZYRDataSetState::CalcFields);
    const std::string label = S.GetField(kName).GetAsString() + "/" + std::to_string(S.GetField(kAge).GetAsInteger());
    S.FieldByName("LABEL").SetAsString(label);
  };
  f.Set->Open();
  f.Fill(3);
  TZYRField& label = f.Set->FieldByName("LABEL");
  EXPECT_TRUE(label.IsCalculated());
  // Four stored fields and LABEL.
  EXPECT_EQ(f.Set->GetFieldCount(), 5);

  std::vector<std::string> seen;
  for (f.Set->First(); !f.Set->GetEof(); f.Set->Next()) seen.push_back(label.GetAsString());
  EXPECT_EQ(seen, (std::vector<std::string>{"N1/1", "N2/2", "N3/3"}));
  // Remembers the count after the scan; reading the label again on the same record must not raise
  // it.
  const int afterScan = runs;
  EXPECT_EQ(label.GetAsString(), "N3/3");
  EXPECT_EQ(runs, afterScan) << "computed once per record";

  // Editing recalculates after each change of a data field.
  f.Set->Edit();
  f.Set->GetField(kAge).SetAsInteger(30);
  EXPECT_EQ(label.GetAsString(), "N3/30");
  // The age becomes 31 while the label keeps 30 until Post brings the two together again.
  f.Set->SetAutoCalcFields(false);
  f.Set->GetField(kAge).SetAsInteger(31);
  EXPECT_EQ(label.GetAsString(), "N3/30") << "without AutoCalcFields only a new record recalculates";
  f.Set->Post();
  EXPECT_EQ(label.GetAsString(), "N3/31");
  EXPECT_EQ(NativeErrorOf([&] { label.SetAsString("x"); }), 10007);

  // Lookup computes the calculated fields of the record it found.
  TZYRVariant two;
  two.SetAsInteger(2);
  f.Set->First();
  // The values come back in the order of the field list, LABEL first. The data set stays on N1, as
  // its own label shows.
  const auto found = f.Set->Lookup("AGE", {&two}, "LABEL;NAME");
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0]->GetAsString(), "N2/2");
  EXPECT_EQ(label.GetAsString(), "N1/1");

  // The definitions outlive a close.
  f.Set->Close();
  f.Set->Open();
  // The field is looked up anew, because the earlier reference dates from before the close.
  EXPECT_EQ(f.Set->FieldByName("LABEL").GetAsString(), "N1/1");
}

// Both operations touch only the records the filter shows, and are refused on a closed or
// read-only data set with different error numbers.
TEST(DataSetRecords, EmptyAndUpdateEveryShownRecord) {
  TFixture f;
  EXPECT_EQ(NativeErrorOf([&] { f.Set->EmptyDataSet(); }), 11304);
  EXPECT_EQ(NativeErrorOf([&] { f.Set->UpdateAllRecords({"AGE"}, {nullptr}); }), 11463);
  f.Set->Open();
  f.Fill(6);
  // Of the ages 1 to 6 this shows 5 and 6, so N5 and N6 become 7 and the other four keep their
  // ages.
  f.Set->SetFilterText("AGE > 4");
  f.Set->SetFiltered(true);
  TZYRVariant seven;
  seven.SetAsInteger(7);
  f.Set->UpdateAllRecords({"AGE"}, {&seven});
  f.Set->SetFilterText("AGE = 7");
  EXPECT_EQ(f.Set->GetRecordCount(), 2);
  EXPECT_EQ(f.Set->GetField(kName).GetAsString(), "N5");

  f.Set->SetFilterText("AGE < 3");
  // Returns the number deleted. N1 and N2 go, which leaves N3 to N6 once the filter is off.
  EXPECT_EQ(f.Set->EmptyDataSet(), 2);
  EXPECT_TRUE(f.Set->IsEmpty());
  f.Set->SetFiltered(false);
  EXPECT_EQ(f.Set->GetRecordCount(), 4);
  EXPECT_EQ(f.Set->GetField(kName).GetAsString(), "N3");

  f.Set->SetReadOnly(true);
  EXPECT_EQ(NativeErrorOf([&] { f.Set->EmptyDataSet(); }), 11305);
  EXPECT_EQ(NativeErrorOf([&] { f.Set->UpdateAllRecords({"AGE"}, {nullptr}); }), 11464);
  // The refused calls left the four rows in place.
  EXPECT_EQ(f.Set->GetRecordCount(), 4);
}

TEST(DataSetRecords, FloatsAndDates) {
  TFixture f;
  f.CreateTable("V", {{"ID", aftInteger, 0},
                      {"S", aftSingle, 0},
                      {"D", aftDouble, 0},
                      {"DA", aftDate, 0},
                      {"TI", aftTime, 0},
                      {"DT", aftDateTime, 0},
                      {"TS", aftTimeStamp, 0}});
  TTableDataSet set(*f.Engine, "V", "PK_V");
  set.SetDatabaseName("db");
  set.Open();
  // 17/12/2026 14:30:15.250 as days since 30/12/1899.
  const TDateTime when = 46373.0 + (14 * 3600 + 30 * 60 + 15.25) / 86400.0;
  set.Append();
  set.FieldByName("ID").SetAsInteger(1);
  set.FieldByName("S").SetAsFloat(0.1);
  set.FieldByName("D").SetAsFloat(0.1);
  // One value goes into four types: the date field keeps 46373 alone, the time field only the
  // fraction of a day, and the other two keep both.
  for (const char* n : {"DA", "TI", "DT", "TS"}) set.FieldByName(n).SetAsDateTime(when);
  set.Post();
  // Closing and reopening makes the checks read the stored row, not the values just assigned.
  set.Close();
  set.Open();

  TZYRVariant stored;
  set.FieldByName("S").GetValue(stored);
  // 0.1 has no exact binary form, so a single must equal 0.1f and not the double 0.1, which the D
  // field returns unchanged.
  EXPECT_EQ(stored.GetAsSingle(), 0.1f);
  EXPECT_EQ(set.FieldByName("D").GetAsFloat(), 0.1);
  const struct {
    const char* Field;
    TDateTime Expected;
  } dates[] = {{"DA", 46373.0}, {"TI", when - 46373.0}, {"DT", when}, {"TS", when}};
  // The tolerance of 1e-8 day is about 0.86 milliseconds.
  for (const auto& d : dates) EXPECT_NEAR(set.FieldByName(d.Field).GetAsDateTime(), d.Expected, 1e-8) << d.Field;
  // The native form counts milliseconds from 01/01/0001.
  EXPECT_NEAR(DateTimeToNativeMSecs(set.FieldByName("DT").GetAsDateTime()), (when + 693594.0) * 86400000.0, 0.5);
  EXPECT_NEAR(NativeMSecsToDateTime(DateTimeToNativeMSecs(when)), when, 1e-9);
  EXPECT_EQ(TZYRDataSet::GetCurrentVersion(), "4.06 ");
}

// A data set refers to its component by name, and renaming the component rewrites that name where
// it matches exactly.
TEST(DataSetRecords, DataSetsFollowARenamedComponent) {
  TFixture f;
  TTableDataSet same(*f.Engine, "PEOPLE"), otherCase(*f.Engine, "PEOPLE");
  same.SetDatabaseName("Notes");
  otherCase.SetDatabaseName("notes");
  TZYRDatabase component(*f.Engine);
  component.SetDatabaseName("Notes");
  // This is the rename under test, so the data sets must already carry "Notes" by now. "notes"
  // differs in case and stays, as does the unrelated "db".
  component.SetDatabaseName("Journal");
  EXPECT_EQ(same.GetDatabaseName(), "Journal");
  EXPECT_EQ(otherCase.GetDatabaseName(), "notes");
  EXPECT_EQ(f.Set->GetDatabaseName(), "db");
}

}  // namespace
}  // namespace kv::engine::sql::datasettest
