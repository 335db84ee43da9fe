// Foreign keys of the table data: a table of delete and update actions
// (refusal, NO ACTION, CASCADE, SET NULL, SET DEFAULT) on a parent and its
// children, child rows checked against their parent, cascades over
// self-references and cycles that end, the depth limit, the match types and
// the two sides of a key kept together.
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/storage/managers/ZYRBaseConstraintManager.h"
#include "tests/support/TableChangesTestSupport.h"
#include "tests/support/PythonLines.h"

namespace kv::engine::testing {
namespace {

using TRows = std::map<int64_t, std::optional<int64_t>>;  // ID -> the other column

// Creates a table (ID primary key, Ref, Code) and fills it.
void CreateTable(TClient& C, const TRows& Rows, std::optional<int64_t> RefDefault = std::nullopt) {
  // The primary index and its constraint get the same name, PK_ and the table's name. The test
  // that deletes constraint PK_P later expects the index to be gone too.
  TZYRIndexDefs indexes;
  AddIndex(indexes, "PK_" + C.Cursor.GetTableName(), {"ID"}, true, true);
  TZYRConstraintDefs constraints;
  AddKeyConstraint(constraints, "PK_" + C.Cursor.GetTableName(), {"ID"}, true);
  // RefDefault becomes the default of column Ref, which SET DEFAULT falls back on. Code is never
  // filled here; it is there so that a row can be changed without touching a key.
  C.Create({{"ID", aftInteger}, {"Ref", aftInteger, 0, RefDefault}, {"Code", aftInteger}}, indexes, constraints);
  // The rows go in before any foreign key exists, so a test can set up references to missing
  // parents, or cycles that no order of checked inserts would allow.
  for (const auto& [id, ref] : Rows) {
    C.New();
    C.Set("ID", id);
    C.Set("Ref", ref);
    C.Table->InsertRecord(&C.Cursor);
  }
}

// Describes a key from column Ref to the primary key of Parent. Reference 1 names the parent
// table, with 0 in place of an ID because only the name is known here. The caller owns the result;
// tests that pass *Key(...) rely on it living until the call returns.
std::unique_ptr<TZYRConstraintDefForeignKey> Key(const std::string& Name, const std::string& Parent,
                                                 TZYRForeignKeyAction OnDelete, TZYRForeignKeyAction OnUpdate) {
  auto fk = std::make_unique<TZYRConstraintDefForeignKey>();
  fk->SetName(Name);
  fk->SetReference(1, Parent, 0);
  fk->GetColumns().Add("Ref");
  fk->SetOnDelete(OnDelete);
  fk->SetOnUpdate(OnUpdate);
  return fk;
}

// Reads the whole table into a map and also expects every index to hold one entry per row, so a
// cascade that leaves a stale entry fails here. Two rows with the same ID would fold into one map
// entry and show up in the same way. ID must not be NULL, since it is dereferenced.
TRows Contents(TClient& C) {
  TRows rows;
  for (const TZYRRecordID& id : C.RowIDs()) {
    EXPECT_TRUE(C.Read(id));
    rows[*C.Get("ID")] = C.Get("Ref");
  }
  for (int64_t n : C.IndexEntryCounts()) EXPECT_EQ(n, int64_t(rows.size()));
  return rows;
}

// Scans for the row because tests know IDs, not record positions. As a side effect the row found
// is left in the client's record buffer. A missing row fails the test and gives a default record
// ID.
TZYRRecordID RowOf(TClient& C, int64_t ID) {
  for (const TZYRRecordID& id : C.RowIDs())
    if (C.Read(id) && C.Get("ID") == ID) return id;
  ADD_FAILURE() << "no row " << ID;
  return {};
}

// Two clients of one database that see both tables.
struct TPair {
  // Declared first because both clients are built on it; members are constructed in this order and
  // destroyed in reverse.
  TChangesDatabase Db;
  TClient Parent{Db, "P"};
  TClient Child{Db, "C"};
  TPair() {
    for (TClient* c : {&Parent, &Child}) c->Session.Tables = {"P", "C"};
  }
};

// What is done to parent row 1: deleting it, changing its key from 1 to 5, or changing Code, which
// no key uses.
enum TOp { opDeleteParent1, opMoveParent1To5, opRecodeParent1 };

// One line of the action table. Action is used for both ON DELETE and ON UPDATE, Fault is 0 when
// the change should go through, and Parents and Children are the contents expected afterwards.
struct TActionCase {
  const char* Name;
  TZYRForeignKeyAction Action;
  TOp Op;
  std::optional<int64_t> RefDefault;
  int32_t Fault;
  TRows Parents;
  TRows Children;
};

// Writes rows as "10:1,13:,", with nothing after the colon for NULL. The format and the order by
// ID must match what the Python function rows prints, because the two are compared as text.
std::string Text(const TRows& Rows) {
  std::string s;
  for (const auto& [id, ref] : Rows) s += std::to_string(id) + ":" + (ref ? std::to_string(*ref) : "") + ",";
  return s;
}

// The outcome of each case in SQLite with foreign keys on: "parents|children|refused" per line.
std::vector<std::string> SQLiteOutcomes(const std::vector<TActionCase>& Cases, const TRows& Parents,
                                        const TRows& Children) {
  // Indexed by the numeric value of the action, so the order must follow TZYRForeignKeyAction. An
  // unspecified action is written as NO ACTION, which in SQLite refuses a change that leaves rows
  // without their parent.
  static const char* const clauses[] = {"NO ACTION", "CASCADE", "SET NULL", "SET DEFAULT", "NO ACTION"};
  auto values = [](const TRows& Rows) {
    std::string s;
    for (const auto& [id, ref] : Rows) s += "(" + std::to_string(id) + "," + (ref ? std::to_string(*ref) : "NULL") + "),";
    // Drops the comma after the last row, so Rows must not be empty. Three parents without
    // references give "(0,NULL),(1,NULL),(2,NULL)".
    s.pop_back();
    return s;
  };
  std::ostringstream py;
  py << "import sqlite3\n"
     << "def rows(db, t):\n"
     << "  return ''.join('%d:%s,' % (i, '' if r is None else r) for i, r in db.execute('SELECT ID, Ref FROM ' + t + "
        "' ORDER BY ID'))\n";
  for (const TActionCase& t : Cases) {
    const char* clause = clauses[t.Action];
    py << "db = sqlite3.connect(':memory:', isolation_level=None)\n"
       << "db.execute('PRAGMA foreign_keys = ON')\n"
       << "db.execute('CREATE TABLE P (ID INTEGER PRIMARY KEY, Ref INTEGER, Code INTEGER)')\n"
       << "db.execute('CREATE TABLE C (ID INTEGER PRIMARY KEY, Ref INTEGER DEFAULT " << t.RefDefault.value_or(0)
       << " REFERENCES P(ID) ON DELETE " << clause << " ON UPDATE " << clause << ", Code INTEGER)')\n"
       << "db.execute('INSERT INTO P (ID, Ref) VALUES " << values(Parents) << "')\n"
       << "db.execute('INSERT INTO C (ID, Ref) VALUES " << values(Children) << "')\n"
       << "try:\n"
       << "  db.execute('"
       << (t.Op == opDeleteParent1    ? "DELETE FROM P WHERE ID = 1"
           : t.Op == opMoveParent1To5 ? "UPDATE P SET ID = 5 WHERE ID = 1"
                                      : "UPDATE P SET Code = 99 WHERE ID = 1")
       << "')\n  refused = 0\n"
       << "except sqlite3.IntegrityError:\n  refused = 1\n"
       << "print(rows(db, 'P') + '|' + rows(db, 'C') + '|' + str(refused))\n";
  }
  // One script runs all the cases in a single Python process and prints one line for each, in the
  // order of Cases.
  return kv::test::RunPythonLines(py.str());
}

// Every expected outcome is checked twice: against SQLite, to show that the table of cases is
// right, and against the engine. The engine runs each case on its own pair of tables.
TEST(TableForeignKeys, ActionsOfParentChanges) {
  // Parent 0 is there as the target of SET DEFAULT. Children 10 and 11 refer to the row that
  // changes, while 12 refers to another parent and 13 to none, so both must come through every
  // action untouched.
  const TRows parents{{0, {}}, {1, {}}, {2, {}}};
  const TRows children{{10, 1}, {11, 1}, {12, 2}, {13, {}}};
  const TRows moved{{0, {}}, {5, {}}, {2, {}}};
  const TRows gone{{0, {}}, {2, {}}};
  // With default 0, deleting parent 1 turns children 10 and 11 into references to 0. With default
  // 7 there is no such parent, so the delete fails with 11420, the code of a child without a
  // parent, and both tables must be as they were.
  const std::vector<TActionCase> cases = {
      {"delete refused", fkaNotSpecified, opDeleteParent1, 0, 11455, parents, children},
      {"delete no action", fkaNoAction, opDeleteParent1, 0, 0, gone, children},
      {"delete cascade", fkaCascade, opDeleteParent1, 0, 0, gone, {{12, 2}, {13, {}}}},
      {"delete set null", fkaSetNull, opDeleteParent1, 0, 0, gone, {{10, {}}, {11, {}}, {12, 2}, {13, {}}}},
      {"delete set default", fkaSetDefault, opDeleteParent1, 0, 0, gone, {{10, 0}, {11, 0}, {12, 2}, {13, {}}}},
      {"delete set default without parent", fkaSetDefault, opDeleteParent1, 7, 11420, parents, children},
      {"update refused", fkaNotSpecified, opMoveParent1To5, 0, 11454, parents, children},
      {"update of other columns", fkaNotSpecified, opRecodeParent1, 0, 0, parents, children},
      {"update cascade", fkaCascade, opMoveParent1To5, 0, 0, moved, {{10, 5}, {11, 5}, {12, 2}, {13, {}}}},
      {"update set null", fkaSetNull, opMoveParent1To5, 0, 0, moved, {{10, {}}, {11, {}}, {12, 2}, {13, {}}}},
      {"update no action", fkaNoAction, opMoveParent1To5, 0, 0, moved, children},
  };
  // SQLite gives the same outcome, except for NO ACTION: the engine's makes
  // the change without looking at referencing rows, SQLite's refuses it.
  const std::vector<std::string> sqlite = SQLiteOutcomes(cases, parents, children);
  // Stops the test if the script printed too few lines, since the loop reads sqlite[i] for each
  // case.
  ASSERT_EQ(sqlite.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    const TActionCase& t = cases[i];
    SCOPED_TRACE(t.Name);
    if (t.Action != fkaNoAction) {
      EXPECT_EQ(sqlite[i], Text(t.Parents) + "|" + Text(t.Children) + "|" + (t.Fault ? "1" : "0"));
    }
    TPair p;
    CreateTable(p.Parent, parents);
    CreateTable(p.Child, children, t.RefDefault);
    p.Child.Table->AddForeignKey(&p.Child.Cursor, *Key("FK_C", "P", t.Action, t.Action));
    // The row is looked up inside the wrapped call, and the change goes through the parent's
    // client alone. Whatever happens to the children is the work of the key.
    const int32_t fault = NativeErrorOf([&] {
      const TZYRRecordID row = RowOf(p.Parent, 1);
      if (t.Op == opDeleteParent1)
        p.Parent.Delete(row);
      else
        p.Parent.Update(row, [&] {
          if (t.Op == opMoveParent1To5)
            p.Parent.Set("ID", 5);
          else
            p.Parent.Set("Code", 99);
        });
    });
    EXPECT_EQ(fault, t.Fault);
    // Compared after refusals as well, where the expected contents equal the starting ones: a
    // change that fails half-way must leave nothing behind in either table.
    EXPECT_EQ(Contents(p.Parent), t.Parents);
    EXPECT_EQ(Contents(p.Child), t.Children);
  }
}

TEST(TableForeignKeys, ChildRowsNeedTheirParent) {
  TPair p;
  CreateTable(p.Parent, {{1, {}}});
  // Row 10 refers to parent 2, which does not exist. It can be stored because the key is not there
  // yet.
  CreateTable(p.Child, {{10, 2}});
  // A key the rows there already break is refused, and nothing is added.
  EXPECT_EQ(NativeErrorOf([&] {
              p.Child.Table->AddForeignKey(&p.Child.Cursor, *Key("FK_C", "P", fkaCascade, fkaCascade));
            }),
            11586);
  // The parent must not keep its half of a key that was refused on the child's side.
  EXPECT_FALSE(p.Parent.Table->GetConstraintManager()->GetConstraintDefs().GetIsReferenced());
  p.Child.Delete(RowOf(p.Child, 10));
  p.Child.Table->AddForeignKey(&p.Child.Cursor, *Key("FK_C", "P", fkaCascade, fkaCascade));
  // The two sides name each other.
  const TZYRConstraintDefs& childDefs = p.Child.Table->GetConstraintManager()->GetConstraintDefs();
  const TZYRConstraintDefs& parentDefs = p.Parent.Table->GetConstraintManager()->GetConstraintDefs();
  // Adding a key to the child gives the parent a partner named after it with "_Action" at the end.
  // Reference 2 of the key names the partner, and reference 1 of the partner names the child
  // table.
  ASSERT_NE(parentDefs.FindByName("FK_C_Action"), nullptr);
  EXPECT_EQ(childDefs.FindByName("FK_C")->GetReference(2).Name, "FK_C_Action");
  EXPECT_EQ(parentDefs.FindByName("FK_C_Action")->GetReference(1).Name, "C");
  EXPECT_EQ(NativeErrorOf([&] {
              p.Child.Table->AddForeignKey(&p.Child.Cursor, *Key("FK_C", "P", fkaCascade, fkaCascade));
            }),
            11588);
  // Gives the error code of inserting one child row, or 0 when it is accepted.
  auto insert = [&](int64_t ID, std::optional<int64_t> Ref) {
    return NativeErrorOf([&] {
      p.Child.New();
      p.Child.Set("ID", ID);
      p.Child.Set("Ref", Ref);
      p.Child.Insert();
    });
  };
  EXPECT_EQ(insert(11, 2), 11420);
  // Uses ID 11 again after the refusal. ID is a unique key, so this also shows that the refused
  // insert left no index entry behind. A NULL reference needs no parent.
  EXPECT_EQ(insert(11, std::nullopt), 0);
  EXPECT_EQ(insert(12, 1), 0);
  EXPECT_EQ(Contents(p.Child), (TRows{{11, {}}, {12, 1}}));
  // The referenced primary key goes only when forced, with the key in the child.
  const std::string pk = "PK_P";
  EXPECT_EQ(NativeErrorOf([&] { p.Parent.Table->DeleteConstraint(&p.Parent.Cursor, pk, false, false); }), 11483);
  // The third argument forces the delete. It has to clear up on both sides: the key in the child,
  // its partner in the parent, and the index that shares the constraint's name.
  p.Parent.Table->DeleteConstraint(&p.Parent.Cursor, pk, true, false);
  EXPECT_EQ(childDefs.FindByName("FK_C"), nullptr);
  EXPECT_FALSE(parentDefs.GetIsReferenced());
  EXPECT_EQ(p.Parent.Table->GetIndexDefs().GetCount(), 0);
}

// A child key is found in its parent whatever the key columns' types: of
// the parent's own type (looked up as a bound on the primary index) or of
// another one the value is compared as (through the key's expression).
TEST(TableForeignKeys, ChildKeysOfEveryColumnTypeFindTheirParent) {
  struct TCase {
    const char* Name;
    TColumn ParentID, ChildRef;
    std::vector<std::string> Parents;
    std::string Value;
    int32_t Code;  // of the child insert
  };
  // The missing values are chosen close to real ones: "ab" is a prefix of both parents, and "abcd"
  // extends "abc" while still fitting the five characters of the child's column. Neither may count
  // as a match.
  const TCase cases[] = {
      {"same integer", {"ID", aftInteger}, {"Ref", aftInteger}, {"1", "2", "3"}, "2", 0},
      {"same integer, missing", {"ID", aftInteger}, {"Ref", aftInteger}, {"1", "2", "3"}, "4", 11420},
      {"wider child", {"ID", aftInteger}, {"Ref", aftLargeInt}, {"1", "2", "3"}, "3", 0},
      {"wider child, missing", {"ID", aftInteger}, {"Ref", aftLargeInt}, {"1", "2", "3"}, "7", 11420},
      {"same text", {"ID", aftChar, 10}, {"Ref", aftChar, 10}, {"abc", "abd"}, "abd", 0},
      {"same text, missing", {"ID", aftChar, 10}, {"Ref", aftChar, 10}, {"abc", "abd"}, "ab", 11420},
      {"shorter child text", {"ID", aftChar, 10}, {"Ref", aftChar, 5}, {"abc", "abd"}, "abc", 0},
      {"shorter child text, missing", {"ID", aftChar, 10}, {"Ref", aftChar, 5}, {"abc"}, "abcd", 11420},
  };
  for (const TCase& k : cases) {
    SCOPED_TRACE(k.Name);
    TPair p;
    // The parent's column type decides for both tables, as in each case the child's column is text
    // exactly when the parent's is.
    const bool text = k.ParentID.Type == aftChar;
    const auto set = [&](TClient& C, const std::string& Field, const std::string& V) {
      if (text)
        C.SetText(Field, V);
      else
        C.Set(Field, std::stoll(V));
    };
    TZYRIndexDefs indexes;
    AddIndex(indexes, "PK_P", {"ID"}, true, true);
    TZYRConstraintDefs constraints;
    AddKeyConstraint(constraints, "PK_P", {"ID"}, true);
    p.Parent.Create({k.ParentID}, indexes, constraints);
    for (const std::string& v : k.Parents) {
      p.Parent.New();
      set(p.Parent, "ID", v);
      p.Parent.Insert();
    }
    // The child has no index and the key no actions, so the outcome depends only on the search for
    // the parent.
    p.Child.Create({{"ID", aftInteger}, k.ChildRef}, {}, {});
    p.Child.Table->AddForeignKey(&p.Child.Cursor, *Key("FK_C", "P", fkaNoAction, fkaNoAction));
    EXPECT_EQ(NativeErrorOf([&] {
                p.Child.New();
                p.Child.Set("ID", 1);
                set(p.Child, "Ref", k.Value);
                p.Child.Insert();
              }),
              k.Code);
    EXPECT_EQ(p.Child.RowIDs().size(), k.Code == 0 ? 1u : 0u);
  }
}

// Dropping either table of a key takes the key's other side out of the
// table that stays, so it neither refuses its own drop (11481) nor checks
// rows against a table that is gone.
TEST(TableForeignKeys, ADroppedTableTakesItsKeysPartnersWithIt) {
  for (bool dropParent : {false, true}) {
    SCOPED_TRACE(dropParent ? "drop the parent" : "drop the child");
    TPair p;
    CreateTable(p.Parent, {{1, {}}});
    CreateTable(p.Child, {{1, 1}});
    p.Child.Table->AddForeignKey(&p.Child.Cursor, *Key("FK_C", "P", fkaNotSpecified, fkaNotSpecified));
    // A self-reference of the table dropped needs no other table.
    TClient& dropped = dropParent ? p.Parent : p.Child;
    TClient& kept = dropParent ? p.Child : p.Parent;
    // Adds a second key, from the table to itself, so the drop has to deal with one key whose two
    // sides are both in the table that goes and one whose other side is elsewhere.
    auto self = Key("FK_Self", dropped.Cursor.GetTableName(), fkaNoAction, fkaNoAction);
    dropped.Table->AddForeignKey(&dropped.Cursor, *self);
    // Forcing past cursors alone does not force past keys; the next call sets both arguments.
    EXPECT_EQ(NativeErrorOf([&] { dropped.Table->DeleteTable(&dropped.Session, false, true); }), 11481);
    dropped.Table->DeleteTable(&dropped.Session, true, true);
    const TZYRConstraintDefs& defs = kept.Table->GetConstraintManager()->GetConstraintDefs();
    // What could be left over depends on the side dropped: the child would still hold FK_C, the
    // parent its partner FK_C_Action.
    EXPECT_EQ(defs.FindByName(dropParent ? "FK_C" : "FK_C_Action"), nullptr);
    EXPECT_FALSE(defs.GetHasForeignKeys());
    EXPECT_FALSE(defs.GetIsReferenced());
    // Runs without permission to drop over foreign keys and is not wrapped, so a leftover side of
    // the key would make it throw and fail the test.
    kept.Table->DeleteTable(&kept.Session, false, true);
  }
}

TEST(TableForeignKeys, CascadesOverSelfReferencesAndCyclesEnd) {
  TChangesDatabase db;
  TClient t(db, "T");
  t.Session.Tables = {"T", "A", "B"};
  // 1 -> 3 -> 2 -> 1 is a cycle, 4 refers to itself.
  CreateTable(t, {{1, 3}, {2, 1}, {3, 2}, {4, 4}, {5, {}}});
  t.Table->AddForeignKey(&t.Cursor, *Key("FK_T", "T", fkaCascade, fkaCascade));
  // Deleting 1 takes row 2, which refers to 1, then row 3, which refers to 2. Row 3 is in turn
  // referred to by row 1, whose delete is already under way, and there the cascade has to end.
  t.Delete(RowOf(t, 1));
  EXPECT_EQ(Contents(t), (TRows{{4, 4}, {5, {}}}));
  t.Delete(RowOf(t, 4));
  EXPECT_EQ(Contents(t), (TRows{{5, {}}}));

  // A row that only refers to itself does not refuse its own delete.
  TClient r(db, "R");
  r.Session.Tables = {"R"};
  CreateTable(r, {{1, 1}, {2, 1}});
  r.Table->AddForeignKey(&r.Cursor, *Key("FK_R", "R", fkaNotSpecified, fkaNotSpecified));
  // Row 2 still refers to row 1, so the delete is refused. Once row 2 is gone, only row 1's
  // reference to itself is left, and that does not count.
  EXPECT_EQ(NativeErrorOf([&] { r.Delete(RowOf(r, 1)); }), 11455);
  r.Delete(RowOf(r, 2));
  r.Delete(RowOf(r, 1));
  EXPECT_TRUE(Contents(r).empty());

  // Two tables that refer to each other.
  TClient a(db, "A"), b(db, "B");
  for (TClient* c : {&a, &b}) c->Session.Tables = {"A", "B"};
  CreateTable(a, {{1, 1}, {2, 2}});
  CreateTable(b, {{1, 1}, {2, 2}});
  a.Table->AddForeignKey(&a.Cursor, *Key("FK_A", "B", fkaCascade, fkaCascade));
  b.Table->AddForeignKey(&b.Cursor, *Key("FK_B", "A", fkaCascade, fkaCascade));
  // A's row 1 takes B's row 1 with it, which points back at the row being deleted. The rows with
  // ID 2 refer to each other in the same way and must stay.
  a.Delete(RowOf(a, 1));
  EXPECT_EQ(Contents(a), (TRows{{2, 2}}));
  EXPECT_EQ(Contents(b), (TRows{{2, 2}}));
  // A key moved round the cycle stops once it no longer changes.
  a.Update(RowOf(a, 2), [&] { a.Set("ID", 7); });
  // The new ID 7 reaches B as a new Ref. B's own ID stays 2, so there is nothing to pass back, and
  // A's Ref stays 2.
  EXPECT_EQ(Contents(a), (TRows{{7, 2}}));
  EXPECT_EQ(Contents(b), (TRows{{2, 7}}));
}

TEST(TableForeignKeys, CascadeDeeperThanTheLimitChangesNothing) {
  TChangesDatabase db;
  TClient t(db, "Chain");
  t.Session.Tables = {"Chain"};
  TRows chain{{1, {}}};
  // Row i refers to row i - 1, so deleting row 1 would have to go down 229 levels, to row 230.
  for (int64_t i = 2; i <= 230; ++i) chain[i] = i - 1;
  CreateTable(t, chain);
  t.Table->AddForeignKey(&t.Cursor, *Key("FK_Chain", "Chain", fkaCascade, fkaCascade));
  EXPECT_EQ(NativeErrorOf([&] { t.Delete(RowOf(t, 1)); }), 11459);
  // By the time the limit is met many levels have been entered, so this checks that all of them
  // are undone.
  EXPECT_EQ(Contents(t), chain);
  // A shorter chain goes whole.
  t.Delete(RowOf(t, 100));
  // Deleting row 100 cascades through rows 101 to 230, which is 130 levels and within the limit.
  // Rows 1 to 99 remain.
  EXPECT_EQ(Contents(t).size(), 99u);
}

// Calls the NULL check directly on a record buffer. The key is never added to the table, so no
// parent is needed.
TEST(TableForeignKeys, MatchTypesAndNulls) {
  TChangesDatabase db;
  TClient c(db, "M");
  c.Create({{"A", aftInteger}, {"B", aftInteger}}, TZYRIndexDefs(), TZYRConstraintDefs());
  TZYRConstraintDefForeignKey fk;
  fk.SetName("FK_M");
  // The object IDs are passed by hand because this key does not go through AddForeignKey, where
  // the other tests leave names to be resolved.
  for (const char* col : {"A", "B"}) fk.GetColumns().Add(col, c.Fields().FindByName(col)->GetObjectID());
  // Satisfied is the expected return value: true when the NULLs alone settle that no parent is
  // needed. Always is the expected value of the output argument, set just for a FULL key with one
  // NULL and one value.
  struct TCase {
    TZYRForeignKeyMatch Match;
    bool ANull, BNull;
    bool Satisfied, Always;
  };
  const std::vector<TCase> cases = {
      {fkmNotSpecified, false, false, false, false}, {fkmNotSpecified, true, false, true, false},
      {fkmFull, true, true, true, false},            {fkmFull, true, false, false, true},
      {fkmFull, false, false, false, false},         {fkmPartial, true, true, true, false},
      {fkmPartial, true, false, false, false},
  };
  for (const TCase& t : cases) {
    fk.SetMatch(t.Match);
    c.New();
    c.Set("A", t.ANull ? std::nullopt : std::optional<int64_t>(1));
    c.Set("B", t.BNull ? std::nullopt : std::optional<int64_t>(1));
    // Starts as false for every case, so a true from the case before cannot carry over.
    bool always = false;
    EXPECT_EQ(c.Table->CheckForeignKeyNulls(c.Record(), fk, always), t.Satisfied) << int(t.Match);
    EXPECT_EQ(always, t.Always) << int(t.Match);
  }
  // 9 is not one of the match types used here. The check must refuse it with an error rather than
  // treat it like one of them.
  fk.SetMatch(TZYRForeignKeyMatch(9));
  bool always = false;
  EXPECT_EQ(NativeErrorOf([&] { c.Table->CheckForeignKeyNulls(c.Record(), fk, always); }), 11421);
}

// A two-column key under each match type, the child's key columns indexed
// or not: which child rows a parent's delete sets to NULL, and which new
// child rows find a parent, against the rule written out row by row.
TEST(TableForeignKeys, TwoColumnKeysFindTheirRowsByTheKeysExpression) {
  using TPairKey = std::pair<std::optional<int64_t>, std::optional<int64_t>>;
  // The position in this list serves as the child row's ID. It mixes full keys, keys with one NULL
  // and one with both NULL; (2, 1) at position 5 is the one without a parent under either type.
  const std::vector<TPairKey> children = {{1, 1}, {1, 2}, {1, {}}, {{}, 1}, {{}, {}}, {2, 1}, {2, {}}};
  // Whether child key (X, Y) refers to parent key (A, B) under the match type.
  auto refers = [](TZYRForeignKeyMatch Match, const TPairKey& C, int64_t A, int64_t B) {
    // A key that is NULL throughout refers to nothing. Outside PARTIAL one NULL is enough for
    // that; under PARTIAL a NULL column fits any value, so (1, NULL) refers to both (1, 1) and (1,
    // 2).
    if (!C.first && !C.second) return false;
    if (Match != fkmPartial && (!C.first || !C.second)) return false;
    return (!C.first || *C.first == A) && (!C.second || *C.second == B);
  };
  for (TZYRForeignKeyMatch match : {fkmNotSpecified, fkmPartial})
    for (bool indexed : {false, true}) {
      SCOPED_TRACE(std::to_string(int(match)) + (indexed ? " indexed" : ""));
      TChangesDatabase db;
      TClient parent(db, "P2"), child(db, "C2");
      for (TClient* c : {&parent, &child}) c->Session.Tables = {"P2", "C2"};
      TZYRIndexDefs pk;
      AddIndex(pk, "PK_P2", {"A", "B"}, true, true);
      TZYRConstraintDefs pkc;
      AddKeyConstraint(pkc, "PK_P2", {"A", "B"}, true);
      parent.Create({{"A", aftInteger}, {"B", aftInteger}}, pk, pkc);
      for (auto [a, b] : {std::pair{1, 1}, std::pair{1, 2}, std::pair{2, 2}}) {
        parent.New();
        parent.Set("A", a);
        parent.Set("B", b);
        parent.Insert();
      }
      TZYRIndexDefs ci;
      AddIndex(ci, "PK_C2", {"ID"}, true, true);
      // Optional, and the expectations below do not depend on it: finding the rows through an
      // index and finding them without one must agree.
      if (indexed) AddIndex(ci, "IX", {"X", "Y"}, false, false);
      TZYRConstraintDefs cc;
      AddKeyConstraint(cc, "PK_C2", {"ID"}, true);
      child.Create({{"ID", aftInteger}, {"X", aftInteger}, {"Y", aftInteger}}, ci, cc);
      // Built by hand because Key makes only single-column keys on Ref.
      TZYRConstraintDefForeignKey fk;
      fk.SetName("FK_C2");
      fk.SetReference(1, "P2", 0);
      fk.GetColumns().Add("X");
      fk.GetColumns().Add("Y");
      fk.SetMatch(match);
      fk.SetOnDelete(fkaSetNull);
      fk.SetOnUpdate(fkaNoAction);
      child.Table->AddForeignKey(&child.Cursor, fk);
      auto insert = [&](int64_t ID, const TPairKey& K) {
        return NativeErrorOf([&] {
          child.New();
          child.Set("ID", ID);
          child.Set("X", K.first);
          child.Set("Y", K.second);
          child.Insert();
        });
      };
      // (2, 1) has no parent: refused under either type; (2, NULL) only
      // under PARTIAL finds one (2, 2).
      for (size_t i = 0; i < children.size(); ++i) EXPECT_EQ(insert(int64_t(i), children[i]), i == 5 ? 11420 : 0) << i;
      // No parent has 3 as its A, so PARTIAL refuses (3, NULL), while the other type accepts it
      // because of the NULL. An accepted row is removed again, so that the child holds just the
      // rows of the list.
      EXPECT_EQ(insert(99, {3, {}}), match == fkmPartial ? 11420 : 0);
      if (match != fkmPartial) child.Delete(RowOf(child, 99));
      // Deleting parent (1, 1) sets the key of exactly the rows that refer to it.
      for (const TZYRRecordID& id : parent.RowIDs())
        if (parent.Read(id) && parent.Get("A") == 1 && parent.Get("B") == 1) parent.Table->DeleteRecord(&parent.Cursor);
      for (size_t i = 0; i < children.size(); ++i) {
        // Row 5 was refused on insert, so there is nothing to read.
        if (i == 5) continue;
        ASSERT_TRUE(child.Read(RowOf(child, int64_t(i))));
        const TPairKey now{child.Get("X"), child.Get("Y")};
        // Without PARTIAL only row 0, (1, 1), is set to NULL. With it, rows 2 and 3, (1, NULL) and
        // (NULL, 1), are set as well, although (1, NULL) would still fit parent (1, 2). Both
        // columns become NULL, not just those that held a value.
        EXPECT_EQ(now, refers(match, children[i], 1, 1) ? TPairKey{} : children[i]) << i;
      }
    }
}

TEST(TableForeignKeys, KeysOfANewTableAreLinkedAndFollowRenames) {
  TPair p;
  CreateTable(p.Parent, {{1, {}}});
  TZYRIndexDefs indexes;
  AddIndex(indexes, "PK_C", {"ID"}, true, true);
  TZYRConstraintDefs constraints;
  AddKeyConstraint(constraints, "PK_C", {"ID"}, true);
  auto key = Key("ZYRFKTNP_FK_C", "P", fkaCascade, fkaCascade);
  // The key comes with the new table's constraints instead of through AddForeignKey, and it still
  // has to get its partner in the parent.
  constraints.AddForeignKey()->Assign(*key);
  p.Child.Create({{"ID", aftInteger}, {"Ref", aftInteger}, {"Code", aftInteger}}, indexes, constraints, true);
  const TZYRConstraintDefs& parentDefs = p.Parent.Table->GetConstraintManager()->GetConstraintDefs();
  const TZYRConstraintDefs& childDefs = p.Child.Table->GetConstraintManager()->GetConstraintDefs();
  ASSERT_NE(parentDefs.FindByName("ZYRFKTNP_FK_C_Action"), nullptr);
  EXPECT_EQ(childDefs.FindByName("ZYRFKTNP_FK_C")->GetReference(2).Name, "ZYRFKTNP_FK_C_Action");
  // Renaming the parent reaches the child's key; temporary names lose their prefix.
  p.Parent.Table->RenameReferencedTable(&p.Parent.Cursor, "P", "P2");
  ASSERT_NE(childDefs.FindByName("FK_C"), nullptr);
  // The key's link to its partner has to follow the shorter name too, since the two sides find
  // each other by name.
  EXPECT_EQ(childDefs.FindByName("FK_C")->GetReference(1).Name, "P2");
  EXPECT_EQ(childDefs.FindByName("FK_C")->GetReference(2).Name, "FK_C_Action");
  EXPECT_NE(parentDefs.FindByName("FK_C_Action"), nullptr);
  // A key to a table with no primary key is refused when linked.
  TClient n(p.Db, "N");
  n.Session.Tables = {"N", "P"};
  // Lets the parent's session see N, so that what is refused is the lack of a primary key there.
  p.Parent.Session.Tables.insert("N");
  n.Create({{"ID", aftInteger}, {"Ref", aftInteger}}, TZYRIndexDefs(), TZYRConstraintDefs());
  EXPECT_EQ(NativeErrorOf([&] {
              p.Parent.Table->AddForeignKey(&p.Parent.Cursor, *Key("FK_PN", "N", fkaCascade, fkaCascade));
            }),
            11442);
}

TEST(TableForeignKeys, TemporaryNames) {
  // The prefix is recognised in any letter case and the rest is returned as written. A name
  // without it comes back unchanged, and a name that is nothing but the prefix is an error,
  // because no name would be left.
  EXPECT_EQ(TZYRTableData::StripForeignKeyTempName("ZYRFKTNP_ab"), "ab");
  EXPECT_EQ(TZYRTableData::StripForeignKeyTempName("zyrfktnp_K1"), "K1");
  EXPECT_EQ(TZYRTableData::StripForeignKeyTempName("FK_Other"), "FK_Other");
  EXPECT_EQ(NativeErrorOf([] { TZYRTableData::StripForeignKeyTempName("ZYRFKTNP_"); }), 11585);
}

}  // namespace
}  // namespace kv::engine::testing
