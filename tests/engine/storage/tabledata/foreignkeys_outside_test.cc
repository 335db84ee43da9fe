// Outside review of foreign keys and constraints: schemas of up to four
// tables (chains, self-references, cycles, NOT NULL and UNIQUE key columns)
// and one delete or update each, run on every kind that changes rows
// (temporary tables take no deletes or updates) and in SQLite with foreign
// keys on; the rows left and whether the statement was refused must agree.
// A refusal anywhere in a cascade leaves every table as it was.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/storage/managers/ZYRBaseConstraintManager.h"
#include "tests/support/TableKindsTestSupport.h"
#include "tests/support/PythonLines.h"

namespace kv::engine::testing {
namespace {

// ID and Ref; in a two-column case also ID2 and Ref2, the second columns
// of the primary key and of the foreign key.
struct TRow {
  int64_t ID;
  std::optional<int64_t> Ref;
  int64_t ID2 = 0;
  std::optional<int64_t> Ref2 = std::nullopt;
  auto operator<=>(const TRow&) const = default;
};

struct TTableShape {
  std::string Name;
  std::vector<TRow> Rows;
  std::optional<int64_t> RefDefault = std::nullopt;
  bool RefNotNull = false;
  bool RefUnique = false;
  bool RefIndexed = false;  // a plain index on Ref serves the search for referencing rows
};

// Table Child's Ref refers to Parent's ID.
struct TKeyShape {
  std::string Child, Parent;
  TZYRForeignKeyAction OnDelete, OnUpdate;
};

struct TOpShape {
  std::string Table;
  int64_t ID;
  std::string Field;  // empty: delete the row
  std::optional<int64_t> Value = std::nullopt;
  // Every row with an ID from ID on, through a filtered cursor's bulk delete or update.
  bool All = false;
};

struct TFKCase {
  std::string Name;
  std::vector<TTableShape> Tables;
  std::vector<TKeyShape> Keys;
  TOpShape Op;
  // Refused below the first level of actions, after other rows changed.
  bool DeepRefusal = false;
  // The engine's own rule where it differs from SQLite's (then its outcome).
  std::optional<std::string> Engine = std::nullopt;
  // Keys of two columns: (ID, ID2) and (Ref, Ref2).
  bool Wide = false;
};

std::string RowsText(std::vector<TRow> Rows, bool Wide) {
  std::sort(Rows.begin(), Rows.end());
  auto text = [](const std::optional<int64_t>& V) { return V ? std::to_string(*V) : ""; };
  std::string s;
  for (const TRow& r : Rows)
    s += Wide ? std::to_string(r.ID) + "." + std::to_string(r.ID2) + ":" + text(r.Ref) + "." + text(r.Ref2) + ","
              : std::to_string(r.ID) + ":" + text(r.Ref) + ",";
  return s;
}

// ---- SQLite ----

std::string SQLiteClause(TZYRForeignKeyAction A) {
  static const char* const clauses[] = {"NO ACTION", "CASCADE", "SET NULL", "SET DEFAULT", "NO ACTION"};
  return clauses[A];
}

std::string Literal(const std::optional<int64_t>& V) { return V ? std::to_string(*V) : "NULL"; }

// One line per case: every table's rows ("ID:Ref," or "ID.ID2:Ref.Ref2,",
// sorted) joined by ";", then "|" and 1 when the statement was refused.
std::vector<std::string> SQLiteOutcomes(const std::vector<TFKCase>& Cases) {
  std::ostringstream py;
  py << "import sqlite3\n"
     << "def text(v):\n  return '' if v is None else str(v)\n"
     << "def rows(db, t):\n"
     << "  return ''.join('%d:%s,' % (i, text(r)) for i, r in db.execute('SELECT ID, Ref FROM ' + t + "
        "' ORDER BY ID'))\n"
     << "def wide(db, t):\n"
     << "  return ''.join('%d.%d:%s.%s,' % (i, j, text(r), text(q)) for i, j, r, q in "
        "db.execute('SELECT ID, ID2, Ref, Ref2 FROM ' + t + ' ORDER BY ID, ID2'))\n";
  for (const TFKCase& c : Cases) {
    py << "db = sqlite3.connect(':memory:', isolation_level=None)\n";
    for (const TTableShape& t : c.Tables) {
      const std::string column = " INTEGER DEFAULT " + Literal(t.RefDefault) + (t.RefNotNull ? " NOT NULL" : "");
      std::string columns = c.Wide ? "ID INTEGER, ID2 INTEGER, Ref" + column + ", Ref2" + column +
                                         ", PRIMARY KEY (ID, ID2)" + (t.RefUnique ? ", UNIQUE (Ref, Ref2)" : "")
                                   : "ID INTEGER PRIMARY KEY, Ref" + column + (t.RefUnique ? " UNIQUE" : "");
      for (const TKeyShape& k : c.Keys)
        if (k.Child == t.Name)
          columns += std::string(c.Wide ? ", FOREIGN KEY (Ref, Ref2) REFERENCES " + k.Parent + "(ID, ID2)"
                                        : " REFERENCES " + k.Parent + "(ID)") +
                     " ON DELETE " + SQLiteClause(k.OnDelete) + " ON UPDATE " + SQLiteClause(k.OnUpdate);
      py << "db.execute('CREATE TABLE " << t.Name << " (" << columns << ")')\n";
      for (const TRow& r : t.Rows)
        py << "db.execute('INSERT INTO " << t.Name << " VALUES (" << r.ID << ", "
           << (c.Wide ? std::to_string(r.ID2) + ", " + Literal(r.Ref) + ", " + Literal(r.Ref2) : Literal(r.Ref))
           << ")')\n";
    }
    py << "db.execute('PRAGMA foreign_keys = ON')\n"
       << "try:\n  db.execute('"
       << (c.Op.Field.empty() ? "DELETE FROM " + c.Op.Table
                              : "UPDATE " + c.Op.Table + " SET " + c.Op.Field + " = " + Literal(c.Op.Value))
       << " WHERE ID " << (c.Op.All ? ">= " : "= ") << c.Op.ID << "')\n  refused = 0\n"
       << "except sqlite3.IntegrityError:\n  refused = 1\n"
       << "print(';'.join(" << (c.Wide ? "wide" : "rows") << "(db, t) for t in [";
    for (const TTableShape& t : c.Tables) py << "'" << t.Name << "',";
    py << "]) + '|' + str(refused))\n";
  }
  return kv::test::RunPythonLines(py.str());
}

// ---- The engine, on each kind ----

// The kinds that change rows (temporary tables only append).
std::vector<TKind> ChangingKinds() {
  std::vector<TKind> kinds;
  for (const TKind& k : AllKinds())
    if (k.Changes) kinds.push_back(k);
  return kinds;
}

// The tables of a case, filled and keyed, on one kind.
class TEngineSchema {
 public:
  TEngineSchema(TKindDatabase& Db, const TFKCase& Case) : FCase(Case) {
    std::set<std::string> names;
    for (const TTableShape& t : Case.Tables) names.insert(t.Name);
    for (const TTableShape& t : Case.Tables) {
      std::unique_ptr<TAnyClient> c = Db.Client(t.Name);
      c->Session.Tables = names;
      using TNames = std::vector<std::string>;
      const TNames id = Case.Wide ? TNames{"ID", "ID2"} : TNames{"ID"};
      const TNames ref = Case.Wide ? TNames{"Ref", "Ref2"} : TNames{"Ref"};
      TZYRIndexDefs indexes;
      AddIndex(indexes, "PK_" + t.Name, id, true, true);
      if (t.RefUnique) AddIndex(indexes, "UQ_" + t.Name, ref, true, false);
      // On Ref alone: a two-column key's search is served by its first column.
      if (t.RefIndexed && !t.RefUnique) AddIndex(indexes, "IX_" + t.Name, {"Ref"}, false, false);
      TZYRConstraintDefs constraints;
      AddKeyConstraint(constraints, "PK_" + t.Name, id, true);
      if (t.RefUnique) AddKeyConstraint(constraints, "UQ_" + t.Name, ref, false);
      if (t.RefNotNull) {
        TZYRConstraintDefNotNull* n = constraints.AddNotNull();
        n->SetName("NN_" + t.Name);
        n->SetTableName(t.Name);
        n->SetField("Ref");
      }
      std::vector<TColumn> columns{{"ID", aftInteger}, {"Ref", aftInteger, 0, t.RefDefault}};
      if (Case.Wide) {
        columns.push_back({"ID2", aftInteger});
        columns.push_back({"Ref2", aftInteger, 0, t.RefDefault});
      }
      c->Create(columns, indexes, constraints);
      for (const TRow& r : t.Rows) {
        c->New();
        c->Set("ID", r.ID);
        c->Set("Ref", r.Ref);
        if (Case.Wide) {
          c->Set("ID2", r.ID2);
          c->Set("Ref2", r.Ref2);
        }
        c->Table->InsertRecord(&c->Cursor);
      }
      FClients[t.Name] = std::move(c);
    }
    for (const TKeyShape& k : Case.Keys) {
      TZYRConstraintDefForeignKey fk;
      fk.SetName("FK_" + k.Child);
      fk.SetReference(1, k.Parent, 0);
      fk.GetColumns().Add("Ref");
      if (Case.Wide) fk.GetColumns().Add("Ref2");
      fk.SetOnDelete(k.OnDelete);
      fk.SetOnUpdate(k.OnUpdate);
      FClients[k.Child]->Table->AddForeignKey(&FClients[k.Child]->Cursor, fk);
    }
  }

  TAnyClient& Client(const std::string& Name) { return *FClients.at(Name); }

  TZYRRecordID RowOf(const std::string& Table, int64_t ID) {
    TAnyClient& c = Client(Table);
    for (const TZYRRecordID& id : c.RowIDs())
      if (c.Read(id) && c.Get("ID") == ID) return id;
    ADD_FAILURE() << "no row " << ID << " in " << Table;
    return {};
  }

  // The native error of the case's statement (0 when it went through).
  int32_t Run() {
    const TOpShape& op = FCase.Op;
    TAnyClient& c = Client(op.Table);
    if (op.All) {
      auto e = std::make_unique<TExpressionDouble>(&c.Fields());
      e->Compare("ID", opGreaterEqual, op.ID);
      c.Cursor.SetFirstFilterExpression(std::move(e));
      c.Cursor.SetRecordBitmap(nullptr);
      TZYRVariant v;
      if (op.Value) v.SetAsLargeInt(*op.Value);
      const int32_t fault = NativeErrorOf([&] {
        if (op.Field.empty())
          c.Table->DeleteAllRecords(&c.Cursor);
        else
          c.Table->UpdateAllRecords(&c.Cursor, {op.Field}, false, 0, {&v});
      });
      c.Cursor.SetFirstFilterExpression(nullptr);
      c.Cursor.SetRecordBitmap(nullptr);
      return fault;
    }
    const TZYRRecordID row = RowOf(op.Table, op.ID);
    return NativeErrorOf([&] {
      if (op.Field.empty())
        c.Delete(row);
      else
        c.Update(row, [&] { c.Set(op.Field, op.Value); });
    });
  }

  // As SQLiteOutcomes prints it, every index checked to hold each row once.
  std::string Contents() {
    std::string s;
    for (const TTableShape& t : FCase.Tables) {
      TAnyClient& c = Client(t.Name);
      std::vector<TRow> rows;
      for (const TZYRRecordID& id : c.RowIDs()) {
        EXPECT_TRUE(c.Read(id));
        rows.push_back({*c.Get("ID"), c.Get("Ref")});
        if (FCase.Wide) {
          rows.back().ID2 = *c.Get("ID2");
          rows.back().Ref2 = c.Get("Ref2");
        }
      }
      for (int64_t n : c.IndexEntryCounts()) EXPECT_EQ(n, int64_t(rows.size())) << t.Name;
      s += (&t == &FCase.Tables.front() ? "" : ";") + RowsText(rows, FCase.Wide);
    }
    return s;
  }

 private:
  const TFKCase& FCase;
  std::map<std::string, std::unique_ptr<TAnyClient>> FClients;
};

std::vector<TFKCase> Cases() {
  const auto C = fkaCascade;
  const auto R = fkaNotSpecified;  // refuse while referencing rows exist
  const auto N = fkaSetNull;
  const auto D = fkaSetDefault;
  // A chain A <- B <- C <- D: B's Ref names an A, C's a B, D's a C.
  const std::vector<TRow> a{{1, {}}, {2, {}}, {3, {}}};
  const std::vector<TRow> b{{10, 1}, {11, 1}, {12, 2}, {13, {}}};
  const std::vector<TRow> c{{20, 10}, {21, 11}, {22, 12}, {23, 10}};
  const std::vector<TRow> d{{30, 21}, {31, 22}, {32, {}}};
  auto chain = [&](TZYRForeignKeyAction AB, TZYRForeignKeyAction BC, TZYRForeignKeyAction CD) {
    return std::vector<TKeyShape>{{"B", "A", AB, AB}, {"C", "B", BC, BC}, {"D", "C", CD, CD}};
  };
  const std::vector<TTableShape> tables{{"A", a}, {"B", b, 0, false, false, true}, {"C", c}, {"D", d}};
  auto with = [&](std::vector<TTableShape> T, const std::string& Name, const std::function<void(TTableShape&)>& F) {
    for (TTableShape& t : T)
      if (t.Name == Name) F(t);
    return T;
  };
  std::vector<TFKCase> cases = {
      {"cascade through three levels", tables, chain(C, C, C), {"A", 1, ""}},
      {"cascade refused three levels down", tables, chain(C, C, R), {"A", 1, ""}, true},
      {"cascade then set null three levels down", tables, chain(C, C, N), {"A", 1, ""}},
      {"set null three levels down hits NOT NULL", with(tables, "D", [](TTableShape& t) {
                                                    t.RefNotNull = true, t.Rows = {{30, 21}, {31, 22}, {32, 23}};
                                                  }),
       chain(C, C, N), {"A", 1, ""}, true},
      {"set default three levels down without its parent", with(tables, "D", [](TTableShape& t) { t.RefDefault = 99; }),
       chain(C, C, D), {"A", 1, ""}, true},
      {"set default three levels down with its parent", with(tables, "D", [](TTableShape& t) { t.RefDefault = 22; }),
       chain(C, C, D), {"A", 1, ""}},
      {"key update cascades through three levels", tables, chain(C, C, C), {"A", 1, "ID", 7}},
      {"key update refused three levels down", tables, chain(C, C, R), {"B", 11, "ID", 17}},
      {"key update cascade refused three levels down", tables, chain(C, C, R), {"A", 1, "ID", 7}, true},
      {"key update set null three levels down hits NOT NULL", with(tables, "D", [](TTableShape& t) {
                                                               t.RefNotNull = true, t.Rows = {{30, 21}, {31, 22}, {32, 23}};
                                                             }),
       chain(C, C, N), {"A", 1, "ID", 7}, true},
      {"set default three levels down into a UNIQUE clash", with(tables, "C", [](TTableShape& t) {
                                                              t.RefUnique = true, t.RefDefault = 11;
                                                              t.Rows = {{20, 10}, {21, 11}, {22, 12}};
                                                            }),
       chain(C, D, C), {"A", 1, ""}, true},
      {"set null of a UNIQUE column", with(tables, "C", [](TTableShape& t) {
                                        t.RefUnique = true, t.Rows = {{20, 10}, {21, 11}, {22, 12}};
                                      }),
       chain(N, N, N), {"B", 10, ""}},
      {"delete set default to the deleted key", {{"A", {{0, {}}, {1, {}}}}, {"B", {{10, 0}, {11, 1}}, 0}},
       {{"B", "A", D, D}}, {"A", 0, ""}},
      {"update set default to the old key", {{"A", {{0, {}}, {1, {}}}}, {"B", {{10, 0}, {11, 1}}, 0}},
       {{"B", "A", D, D}}, {"A", 0, "ID", 5}},
      {"update set default to another key", {{"A", {{0, {}}, {1, {}}}}, {"B", {{10, 0}, {11, 1}}, 1}},
       {{"B", "A", D, D}}, {"A", 0, "ID", 5}},
      {"update set null", {{"A", {{0, {}}, {1, {}}}}, {"B", {{10, 0}, {11, 1}}, 1}}, {{"B", "A", N, N}},
       {"A", 0, "ID", 5}},
      {"self reference cascade", {{"T", {{1, {}}, {2, 1}, {3, 2}, {4, 2}, {5, {}}}}}, {{"T", "T", C, C}}, {"T", 1, ""}},
      {"self reference refused", {{"T", {{1, {}}, {2, 1}, {3, 2}}}}, {{"T", "T", R, R}}, {"T", 2, ""}},
      {"self reference set null", {{"T", {{1, {}}, {2, 1}, {3, 2}}}}, {{"T", "T", N, N}}, {"T", 1, ""}},
      {"self reference key update", {{"T", {{1, 1}, {2, 1}, {3, 2}}}}, {{"T", "T", C, C}}, {"T", 1, "ID", 9}},
      {"cycle of two, one side refusing",
       {{"X", {{1, 1}, {2, 2}}}, {"Y", {{1, 1}, {2, {}}}}},
       {{"X", "Y", C, C}, {"Y", "X", R, R}},
       {"Y", 1, ""}},
      {"cycle of three cascading", {{"X", {{1, 1}, {2, 2}}}, {"Y", {{1, 1}, {2, 2}}}, {"Z", {{1, 1}, {2, 2}}}},
       {{"X", "Z", C, C}, {"Y", "X", C, C}, {"Z", "Y", C, C}}, {"X", 1, ""}},
      {"child's own key changed to a missing parent", tables, chain(C, C, C), {"C", 22, "Ref", 99}},
      {"child's own key changed to NULL", tables, chain(C, C, C), {"C", 22, "Ref", std::nullopt}},
      // Two NULL keys are equal in a UNIQUE index here; SQLite lets them be.
      {"set null of two rows in a UNIQUE column",
       {{"A", {{1, {}}, {2, {}}}}, {"B", {{10, 1}, {11, 2}, {12, {}}}, std::nullopt, false, true}},
       {{"B", "A", N, N}},
       {"A", 1, ""},
       false,
       "1:,2:,;10:1,11:2,12:,|1"},
  };
  // Keys of two columns; a child with one NULL column refers to nothing
  // (simple matching).
  const std::vector<TRow> p2{{1, {}, 5}, {2, {}, 5}, {3, {}, 6}};
  const std::vector<TRow> c2{{10, 1, 0, 5}, {11, 2, 0, 5}, {12, 1, 0, {}}, {13, 3, 0, 6}, {14, {}, 0, 5}};
  const std::vector<TRow> d2{{20, 10, 0, 0}, {21, 11, 0, 0}, {22, 12, 0, 0}};
  auto wide = [&](const char* Name, TZYRForeignKeyAction PC, TZYRForeignKeyAction CD, TOpShape Op,
                  std::optional<int64_t> Default = std::nullopt, bool Indexed = false) {
    TFKCase w{Name,
              {{"P", p2}, {"C", c2, Default, false, false, Indexed}, {"D", d2}},
              {{"C", "P", PC, PC}, {"D", "C", CD, CD}},
              Op};
    w.Wide = true;
    return w;
  };
  // Bulk changes through a filtered cursor: every row from an ID on. A
  // refusal stops the loop at its row; the rows before it stay changed
  // (SQLite takes the whole statement back).
  auto all = [](TFKCase C) {
    C.Op.All = true;
    return C;
  };
  for (const TFKCase& b : {
           all({"bulk delete cascading three levels", tables, chain(C, C, C), {"A", 1, ""}}),
           all({"bulk delete setting NULL", tables, chain(N, N, N), {"B", 11, ""}}),
           all({"bulk delete, self reference cascading",
                {{"T", {{1, {}}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {6, {}}}}},
                {{"T", "T", C, C}},
                {"T", 3, ""}}),
           all({"bulk key update cascading", with(tables, "B", [](TTableShape& t) { t.Rows.pop_back(); }),
                chain(C, C, C), {"B", 12, "ID", 50}}),
           all({"bulk update of children to a missing parent", tables, chain(C, C, C), {"C", 22, "Ref", 99}}),
           all({"bulk update of children to an existing parent", tables, chain(C, C, C), {"C", 21, "Ref", 10}}),
           all({"bulk delete refused below", tables, chain(C, C, R), {"B", 11, ""}, true,
                "1:,2:,3:,;10:1,11:1,12:2,13:,;20:10,21:11,22:12,23:10,;30:21,31:22,32:,|1"}),
       })
    cases.push_back(b);
  for (const TFKCase& w : {
           wide("two columns: delete cascades twice", C, C, {"P", 1, ""}),
           wide("two columns: delete cascade, indexed first column", C, C, {"P", 1, ""}, std::nullopt, true),
           wide("two columns: delete refused below", C, R, {"P", 1, ""}),
           wide("two columns: delete refused", R, C, {"P", 2, ""}),
           wide("two columns: delete set null", N, C, {"P", 1, ""}),
           wide("two columns: delete set default to a parent", D, C, {"P", 1, ""}, 2),
           wide("two columns: key's second column updated, cascade", C, C, {"P", 1, "ID2", 7}),
           wide("two columns: key's second column updated, set null", N, R, {"P", 2, "ID2", 7}),
           wide("two columns: key's first column updated, refused", R, R, {"P", 3, "ID", 9}, std::nullopt, true),
           wide("two columns: child's second column to a missing parent", C, C, {"C", 10, "Ref2", 6}),
           wide("two columns: child's second column to NULL", C, C, {"C", 13, "Ref2", std::nullopt}),
       })
    cases.push_back(w);
  return cases;
}

// Runs the cases Take selects on the kinds given, each against SQLite's
// outcome (or the engine's own where its rules differ).
void RunCases(const std::vector<TKind>& Kinds, const std::function<bool(const TKind&, const TFKCase&)>& Take) {
  const std::vector<TFKCase> cases = Cases();
  const std::vector<std::string> sqlite = SQLiteOutcomes(cases);
  ASSERT_EQ(sqlite.size(), cases.size()) << "python3 with sqlite3 is needed";
  for (const TKind& kind : Kinds) {
    for (size_t i = 0; i < cases.size(); ++i) {
      const TFKCase& c = cases[i];
      if (!Take(kind, c)) continue;
      SCOPED_TRACE(std::string(kind.Name) + ": " + c.Name);
      std::unique_ptr<TKindDatabase> db = kind.Make();
      try {
        TEngineSchema schema(*db, c);
        const std::string before = schema.Contents();
        const int32_t fault = schema.Run();
        const std::string after = schema.Contents();
        EXPECT_EQ(after + "|" + (fault ? "1" : "0"), c.Engine.value_or(sqlite[i])) << "native error " << fault;
        // A refused statement changes nothing anywhere.
        if (fault != 0) {
          EXPECT_EQ(after, before);
        }
      } catch (const EZYRException& e) {
        ADD_FAILURE() << "setup: " << e.NativeError() << " " << e.what();
      }
    }
  }
}

TEST(ForeignKeysOutside, AgreeWithSQLiteOnEveryKind) {
  // Memory tables' refusals deep in a cascade: below.
  RunCases(ChangingKinds(),
           [](const TKind& K, const TFKCase& C) { return !(C.DeepRefusal && K.Name == std::string("memory")); });
}

// Memory tables keep their rows and each table's index pages apart, outside
// any statement the other tables share: the rows a cascade changed above a
// refusal deeper down must come back through the cascade's undo log.
TEST(ForeignKeysOutside, MemoryCascadeRefusedDeepDownChangesNothing) {
  RunCases({ChangingKinds().front()}, [](const TKind&, const TFKCase& C) { return C.DeepRefusal; });
}

// A key given with the child table when it is created is linked to its
// parent there and then, as one added later is: the parent's deletes and key
// changes act on the child, and a disk parent stores its side of the key.
TEST(ForeignKeysOutside, KeysGivenAtCreateAreLinkedOnEveryKind) {
  for (const TKind& kind : ChangingKinds()) {
    SCOPED_TRACE(kind.Name);
    std::unique_ptr<TKindDatabase> db = kind.Make();
    auto shape = [&](const std::string& Name, const TZYRConstraintDefForeignKey* Key) {
      std::unique_ptr<TAnyClient> c = db->Client(Name);
      c->Session.Tables = {"P", "C"};
      TZYRIndexDefs indexes;
      AddIndex(indexes, "PK_" + Name, {"ID"}, true, true);
      TZYRConstraintDefs constraints;
      AddKeyConstraint(constraints, "PK_" + Name, {"ID"}, true);
      if (Key) constraints.AddForeignKey()->Assign(*Key);
      c->Create({{"ID", aftInteger}, {"Ref", aftInteger}}, indexes, constraints, true);
      return c;
    };
    auto insert = [](TAnyClient& C, int64_t ID, std::optional<int64_t> Ref) {
      C.New();
      C.Set("ID", ID);
      C.Set("Ref", Ref);
      C.Insert();
    };
    auto rows = [](TAnyClient& C) {
      std::vector<TRow> r;
      for (const TZYRRecordID& id : C.RowIDs())
        if (C.Read(id)) r.push_back({*C.Get("ID"), C.Get("Ref")});
      return RowsText(r, false);
    };
    TZYRConstraintDefForeignKey key;
    key.SetName("FK_C");
    key.SetReference(1, "P", 0);
    key.GetColumns().Add("Ref");
    key.SetOnDelete(fkaCascade);
    key.SetOnUpdate(fkaCascade);
    std::unique_ptr<TAnyClient> parent = shape("P", nullptr);
    for (int64_t id : {1, 2, 3}) insert(*parent, id, std::nullopt);
    std::unique_ptr<TAnyClient> child = shape("C", &key);
    insert(*child, 10, 1);
    insert(*child, 11, 2);
    insert(*child, 12, 2);
    EXPECT_NE(parent->Table->GetConstraintManager()->GetConstraintDefs().FindByName("FK_C_Action"), nullptr);
    for (const TZYRRecordID& id : parent->RowIDs())
      if (parent->Read(id) && parent->Get("ID") == 1) parent->Delete(id);
    EXPECT_EQ(rows(*child), "11:2,12:2,");
    for (const TZYRRecordID& id : parent->RowIDs())
      if (parent->Read(id) && parent->Get("ID") == 2) parent->Update(id, [&] { parent->Set("ID", 5); });
    EXPECT_EQ(rows(*child), "11:5,12:5,");
    // The parent's side of the key is stored with it.
    if (auto* disk = dynamic_cast<TDiskKind*>(db.get())) {
      child.reset();
      parent.reset();
      disk->Db.reset();
      disk->Db = std::make_unique<TZYRDiskDatabaseData>(disk->Services, disk->File);
      disk->Services.SetDatabase(disk->Db.get());
      std::unique_ptr<TAnyClient> reopened = db->Client("P");
      reopened->Open();
      EXPECT_NE(reopened->Table->GetConstraintManager()->GetConstraintDefs().FindByName("FK_C_Action"), nullptr);
    }
  }
}

}  // namespace
}  // namespace kv::engine::testing
