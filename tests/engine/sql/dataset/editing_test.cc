// Editing through a data set: every state against every call, defaults and
// AUTOINC values of new records, field values written at their own size,
// failed posts that leave the data set consistent, the database component's
// record events, and BLOB fields of many sizes with and without compression.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/base/runtime/ZYRException.h"
#include "engine/sql/services/DatabaseError.h"
#include "tests/engine/sql/dataset/DataSetTestSupport.h"

namespace kv::engine::sql::datasettest {
namespace {

// The state's number is the index into the array, so the names must stand in the order of the
// TZYRDataSetState values, with browse at 1 and edit at 2. A state added to the enumeration needs
// its name at the same place, or the lookup reads a wrong entry or runs past the end.
const char* StateName(TZYRDataSetState S) {
  static const char* names[] = {"inactive", "browse", "edit", "insert", "setkey", "calc", "filter"};
  return names[int(S)];
}

// The state after F, or the error it raised: "E<code>" for the engine's,
// "D" for the access layer's misuse errors.
std::string Outcome(TZYRDataSet& S, const std::function<void()>& F) {
  // Only the two expected exception types become a result. Any other exception leaves through here
  // and fails the test that called.
  try {
    F();
  } catch (const EZYRException& e) {
    return "E" + std::to_string(e.NativeError());
  } catch (const EDatabaseError&) {
    return "D";
  }
  // The state is read only when F returned, so an "E" or "D" result says nothing about the state a
  // refused call left behind.
  return StateName(S.GetState());
}

TEST(DataSetEditing, StateMachine) {
  // Empty is no state of the data set: it is browse without rows, kept apart because Edit then
  // begins a new record and Delete is refused.
  enum From { Inactive, Empty, Browse, Edit, Insert, SetKey };
  // The position in this list is the column in the table below. A call added here needs a result
  // at the same position in every row, since Results is indexed without a range check.
  const std::vector<std::pair<const char*, std::function<void(TZYRDataSet&)>>> calls = {
      {"Open", [](TZYRDataSet& s) { s.Open(); }},       {"Close", [](TZYRDataSet& s) { s.Close(); }},
      {"Edit", [](TZYRDataSet& s) { s.Edit(); }},       {"Insert", [](TZYRDataSet& s) { s.Insert(); }},
      {"Post", [](TZYRDataSet& s) { s.Post(); }},       {"Cancel", [](TZYRDataSet& s) { s.Cancel(); }},
      {"Delete", [](TZYRDataSet& s) { s.Delete(); }},   {"SetKey", [](TZYRDataSet& s) { s.SetKey(); }},
      {"SetAge", [](TZYRDataSet& s) { s.GetField(kAge).SetAsInteger(7); }},
      {"Next", [](TZYRDataSet& s) { s.Next(); }},
  };
  // One row per starting state, one column per call above.
  const struct {
    From Start;
    std::vector<const char*> Results;
  } table[] = {
      {Inactive, {"browse", "inactive", "D", "D", "E10029", "D", "E10068", "E10286", "D", "D"}},
      {Empty, {"browse", "inactive", "insert", "insert", "E10030", "browse", "D", "setkey", "E10007", "browse"}},
      {Browse, {"browse", "inactive", "edit", "insert", "E10030", "browse", "browse", "setkey", "E10007", "browse"}},
      {Edit, {"edit", "inactive", "edit", "insert", "browse", "browse", "browse", "setkey", "edit", "browse"}},
      {Insert, {"insert", "inactive", "insert", "insert", "browse", "browse", "browse", "setkey", "insert", "browse"}},
      // AGE is not in the current index (the primary key on ID).
      {SetKey, {"setkey", "inactive", "edit", "insert", "E10030", "browse", "browse", "setkey", "E20019", "browse"}},
  };
  // One fixture serves all 60 combinations, so each has to start from a closed data set and an
  // empty table.
  TFixture f;
  for (const auto& row : table) {
    for (size_t c = 0; c < calls.size(); ++c) {
      // Close works from every starting state and drops a pending edit, insert or key left by the
      // previous combination. Only then are the rows removed.
      f.Set->Close();
      f.EmptyTable();
      if (row.Start != Inactive) {
        f.Set->Open();
        // The rows must be there before the state is entered: on an empty set Edit would lead to
        // insert, and the Edit row would test the wrong state.
        if (row.Start != Empty) f.Fill(2);
        if (row.Start == Edit) f.Set->Edit();
        if (row.Start == Insert) f.Set->Insert();
        if (row.Start == SetKey) f.Set->SetKey();
      }
      // The trace takes the state actually reached, so a wrong setup shows in the message. Empty
      // reports browse as well and needs the suffix.
      SCOPED_TRACE(std::string(StateName(f.Set->GetState())) + (row.Start == Empty ? " (empty)" : "") + " + " +
                   calls[c].first);
      EXPECT_EQ(Outcome(*f.Set, [&] { calls[c].second(*f.Set); }), row.Results[c]);
    }
  }
}

TEST(DataSetEditing, NewRecordsTakeDefaultsAndAutoIncValues) {
  TFixture f;
  // The handler runs inside Insert, so its value is there before the caller sets any field and can
  // still be overwritten, as the second record does.
  f.Set->OnNewRecord = [](TZYRDataSet& s) { s.GetField(kName).SetAsString("new"); };
  f.Set->Open();
  f.Set->Insert();
  EXPECT_EQ(f.Set->GetField(kAge).GetAsInteger(), kDefaultAge);
  EXPECT_EQ(f.Set->GetField(kName).GetAsString(), "new");
  // A record not yet posted has no number.
  EXPECT_EQ(f.Set->GetRecNo(), -1);
  f.Set->Post();
  EXPECT_EQ(f.Set->GetField(kId).GetAsInteger(), 1);
  f.Set->Insert();
  // The handler has named this record "new" too, and the unique index UX_NAME already holds that
  // name, so Post needs another one.
  f.Set->GetField(kName).SetAsString("other");
  f.Set->Post();
  EXPECT_EQ(f.Set->GetField(kId).GetAsInteger(), 2) << "the posted insert's AUTOINC value is the current record's";
  EXPECT_EQ(f.Set->GetRecordCount(), 2);

  // A shorter value replaces a longer one whole.
  f.Set->Edit();
  // Both values go into the same pending record. If the length of the first survived, the tail
  // "cdefghij" would follow "ab".
  f.Set->GetField(kName).SetAsString("abcdefghij");
  f.Set->GetField(kName).SetAsString("ab");
  f.Set->Post();
  // Opening again makes the check read the stored row and not the record the data set still held.
  // Last finds it because ID 2 is the highest key.
  f.Set->Close();
  f.Set->Open();
  f.Set->Last();
  EXPECT_EQ(f.Set->GetField(kName).GetAsString(), "ab");

  // Cancel of an edit brings the old values back.
  f.Set->Edit();
  f.Set->GetField(kAge).SetAsInteger(99);
  f.Set->Cancel();
  EXPECT_EQ(f.Set->GetField(kAge).GetAsInteger(), kDefaultAge);
}

TEST(DataSetEditing, FailedPostLeavesTheDataSetConsistent) {
  TFixture f;
  f.Set->Open();
  f.Fill(2);
  f.Set->Insert();
  f.Set->GetField(kName).SetAsString("N1");  // taken
  // The error text is checked as well as its type: it has to name the violated index.
  try {
    f.Set->Post();
    FAIL() << "a duplicate name was posted";
  } catch (const EDatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("UX_NAME"), std::string::npos) << e.what();
  }
  EXPECT_EQ(f.Set->GetState(), TZYRDataSetState::Insert) << "the pending record stays to be fixed";
  EXPECT_EQ(f.Set->GetField(kName).GetAsString(), "N1");
  // The same pending record is corrected and posted again, without a second Insert. The two filled
  // rows and this one make 3.
  f.Set->GetField(kName).SetAsString("N3");
  f.Set->Post();
  EXPECT_EQ(f.Set->GetRecordCount(), 3);

  // A failed update, then Cancel: the row as it was, nothing written.
  f.Set->First();
  f.Set->Edit();
  f.Set->GetField(kName).SetAsString("N2");
  EXPECT_THROW(f.Set->Post(), EDatabaseError);
  // N1 was to become N2, which the second row holds. After Cancel both names are read again, which
  // shows that neither the row nor the position changed.
  f.Set->Cancel();
  EXPECT_EQ(f.Set->GetField(kName).GetAsString(), "N1");
  f.Set->Next();
  EXPECT_EQ(f.Set->GetField(kName).GetAsString(), "N2");

  // An After handler that fails comes after the row was written: the data
  // set is in browse and the next call does not write the row again.
  f.Db->AfterInsertRecord = [](TZYRDatabaseClient&, const std::string&, const TZYRFieldValues&) {
    throw std::runtime_error("handler failed");
  };
  f.Set->Insert();
  f.Set->GetField(kName).SetAsString("N4");
  EXPECT_THROW(f.Set->Post(), std::runtime_error);
  // Had the state stayed insert, the Next below would post the pending record a second time. In
  // browse, Post has nothing to write and raises instead.
  EXPECT_EQ(f.Set->GetState(), TZYRDataSetState::Browse);
  EXPECT_THROW(f.Set->Post(), EZYRException);
  f.Set->Next();
  EXPECT_EQ(f.Set->GetRecordCount(), 4);
}

TEST(DataSetEditing, RecordEvents) {
  TFixture f;
  std::vector<std::string> log;
  // Shows the first three values, ID, NAME and AGE, with "-" for NULL.
  auto text = [](const TZYRFieldValues& v) {
    std::string out;
    for (size_t i = 0; i < 3; ++i) out += (i ? "|" : "") + (v[i]->IsNull() ? std::string("-") : v[i]->GetAsString());
    return out;
  };
  // The Before handlers capture this by reference, so changing it between calls decides whether
  // the next write is refused. A refused write raises EDatabaseError and its After event does not
  // run.
  bool abort = true;
  f.Db->BeforeInsertRecord = [&](TZYRDatabaseClient&, const std::string& t, const TZYRFieldValues& v, bool& a) {
    log.push_back("before insert " + t + " " + text(v));
    a = abort;
  };
  f.Db->AfterInsertRecord = [&](TZYRDatabaseClient&, const std::string&, const TZYRFieldValues& v) {
    log.push_back("after insert " + text(v));
  };
  f.Db->BeforeUpdateRecord = [&](TZYRDatabaseClient&, const std::string&, const TZYRFieldValues& o,
                                 const TZYRFieldValues& n, bool& a) {
    log.push_back("before update " + text(o) + " > " + text(n));
    a = abort;
  };
  f.Db->AfterUpdateRecord = [&](TZYRDatabaseClient&, const std::string&, const TZYRFieldValues& o,
                                const TZYRFieldValues& n) { log.push_back("after update " + text(o) + " > " + text(n)); };
  f.Db->BeforeDeleteRecord = [&](TZYRDatabaseClient&, const std::string&, const TZYRFieldValues& v, bool& a) {
    log.push_back("before delete " + text(v));
    a = abort;
  };
  f.Db->AfterDeleteRecord = [&](TZYRDatabaseClient&, const std::string&, const TZYRFieldValues& v) {
    log.push_back("after delete " + text(v));
  };
  // BeforePost's changes reach the events.
  f.Set->BeforePost = [](TZYRDataSet& s) { s.GetField(kAge).SetAsInteger(s.GetField(kAge).GetAsInteger() + 1); };
  f.Set->Open();

  f.Set->Insert();
  f.Set->GetField(kName).SetAsString("a");
  EXPECT_THROW(f.Set->Post(), EDatabaseError);
  EXPECT_EQ(f.Set->GetState(), TZYRDataSetState::Insert);
  abort = false;
  // The refused attempt had already raised the default age to 43. Starting from 9, the second
  // attempt writes 10, under the same ID 1.
  f.Set->GetField(kAge).SetAsInteger(9);
  f.Set->Post();
  f.Set->Edit();
  f.Set->GetField(kName).SetAsString("b");
  abort = true;
  EXPECT_THROW(f.Set->Post(), EDatabaseError);
  abort = false;
  // The refused update left 11 in the pending record, so this attempt logs 12, while the old
  // values still read 10.
  f.Set->Post();
  abort = true;
  EXPECT_THROW(f.Set->Delete(), EDatabaseError);
  EXPECT_EQ(f.Set->GetRecordCount(), 1);
  abort = false;
  f.Set->Delete();
  EXPECT_TRUE(f.Set->IsEmpty());
  EXPECT_EQ(log, (std::vector<std::string>{
                     "before insert PEOPLE 1|a|43",  // the new record's AUTOINC value
                     "before insert PEOPLE 1|a|10",
                     "after insert 1|a|10",
                     "before update 1|a|10 > 1|b|11",
                     "before update 1|a|10 > 1|b|12",
                     "after update 1|a|10 > 1|b|12",
                     "before delete 1|b|12",
                     "before delete 1|b|12",
                     "after delete 1|b|12",
                 }));
}

TEST(DataSetEditing, BLOBFieldsRoundTrip) {
  const struct {
    uint8_t Algorithm, Mode;
  } kinds[] = {{caNone, 0}, {caZLIB, 6}};
  for (const auto& kind : kinds) {
    TFixture f(kind.Algorithm, kind.Mode);
    f.Set->Open();
    std::vector<std::string> values;
    for (size_t size : {size_t(0), size_t(1), size_t(102401), size_t(1) << 20}) {
      std::string v(size, '\0');
      // A pattern with changing bytes, zeros among them, shows data that is cut at a zero or put
      // in the wrong place. For i = 1, 7919 >> 3 is 989, whose low byte is 221.
      for (size_t i = 0; i < size; ++i) v[i] = char((i * 7919) >> 3);
      values.push_back(v);
      f.Set->Insert();
      // The size serves as the name because names must be unique.
      f.Set->GetField(kName).SetAsString(std::to_string(size));
      f.Set->GetField(kNotes).SetAsBytes(v);
      EXPECT_EQ(f.Set->GetField(kNotes).GetAsBytes().size(), size) << "readable before the post";
      f.Set->Post();
    }
    f.Set->Close();
    f.Set->Open();
    // The rows come back in the order of their AUTOINC keys, which is the order of the inserts, so
    // values and rows advance together.
    for (const std::string& v : values) {
      SCOPED_TRACE(std::to_string(kind.Algorithm) + " size " + std::to_string(v.size()));
      // Comparing inside EXPECT_TRUE keeps a failure from printing up to a megabyte of bytes.
      EXPECT_TRUE(f.Set->GetField(kNotes).GetAsBytes() == v);
      f.Set->Next();
    }
    // A shorter value replaces a longer one.
    f.Set->Last();
    f.Set->Edit();
    f.Set->GetField(kNotes).SetAsBytes("short");
    f.Set->Post();
    f.Set->Close();
    f.Set->Open();
    f.Set->Last();
    EXPECT_EQ(f.Set->GetField(kNotes).GetAsBytes(), "short");
  }
}

}  // namespace
}  // namespace kv::engine::sql::datasettest
