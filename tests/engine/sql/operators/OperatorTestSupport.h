// Operator trees over small tables of a disk database: tables made and
// filled through table components, leaves, conditions and computed items
// parsed from text, and a result read back as text rows ("a|b|NULL").
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/sql/database/ZYRDatabase.h"
#include "engine/sql/expressions/ZYRExpression.h"
#include "engine/sql/lexer/ZYRLexer.h"
#include "engine/sql/operators/ZYRAO.h"
#include "engine/sql/operators/ZYRAOSQLTopRowCount.h"
#include "engine/sql/operators/ZYRAOTable.h"
#include "engine/sql/table/ZYRTable.h"
#include "tests/engine/sql/SqlEngineTestSupport.h"
#include "tests/support/TempDir.h"

namespace kv::engine::sql::optest {

struct TColumn {
  std::string Name;
  uint8_t Type;
  int32_t Size = 0;
};

struct TIndex {
  std::string Name, Fields;
  std::string DescFields = {}, CaseInsFields = {};
};

using TValue = std::optional<std::string>;  // nullopt: NULL
using TRow = std::vector<TValue>;

// The rows of an open data set from its current position on, as text.
inline std::vector<std::string> RowsOf(TZYRDataSet& Set) {
  std::vector<std::string> rows;
  for (Set.First(); !Set.GetEof(); Set.Next()) {
    std::string row;
    for (int32_t i = 0; i < Set.GetFieldCount(); ++i) {
      TZYRField& f = Set.GetField(i);
      if (i > 0) row += '|';
      row += f.IsNull() ? std::string("NULL") : f.GetAsString();
    }
    rows.push_back(row);
  }
  return rows;
}

struct TFixture {
  kv::test::TempDir Dir;
  std::unique_ptr<TZYREngine> Engine = sqltest::MakeEngine();
  std::unique_ptr<TZYRDatabase> Db;

  TFixture() {
    const std::string file = Dir.File("ops.adb");
    sqltest::NewDatabaseFile(*Engine, file);
    Db = std::make_unique<TZYRDatabase>(*Engine);
    sqltest::SetUp(*Db, file, "db");
    Db->Open();
  }
  ~TFixture() { Db.reset(); }

  std::unique_ptr<TZYRTable> Table(const std::string& Name) {
    auto t = std::make_unique<TZYRTable>(*Engine);
    t->SetDatabaseName("db");
    t->SetTableName(Name);
    return t;
  }

  void CreateTable(const std::string& Name, const std::vector<TColumn>& Columns,
                   const std::vector<TIndex>& Indexes = {}) {
    auto t = Table(Name);
    for (const TColumn& c : Columns) {
      TZYRAdvFieldDef& d = t->GetAdvFieldDefs().AddFieldDef();
      d.Name = c.Name;
      d.DataType = c.Type;
      d.Size = c.Size;
    }
    for (const TIndex& i : Indexes) {
      TIndexDef& d = t->GetIndexDefs().Add(i.Name, i.Fields, 0);
      d.DescFields = i.DescFields;
      d.CaseInsFields = i.CaseInsFields;
    }
    t->CreateTable();
  }

  // Columns left out of a row (a shorter row) keep their defaults.
  void Insert(const std::string& Name, const std::vector<TRow>& Rows, int32_t FirstColumn = 0) {
    auto t = Table(Name);
    t->Open();
    Db->StartTransaction();  // one commit for the rows
    for (const TRow& r : Rows) {
      t->Append();
      for (size_t i = 0; i < r.size(); ++i) {
        TZYRField& f = t->GetField(FirstColumn + static_cast<int32_t>(i));
        if (r[i])
          f.SetAsString(*r[i]);
        else
          f.Clear();
      }
      t->Post();
    }
    Db->Commit();
  }

  std::unique_ptr<TZYRAOTable> Leaf(const std::string& Name, const std::string& Alias = "", bool Live = false,
                                    bool InMemory = false) {
    return std::make_unique<TZYRAOTable>(*Engine, "db", "", Name, Alias, Live, InMemory);
  }
};

// A condition (or, with Value, a value) parsed from text, bound later.
inline std::unique_ptr<TZYRExpression> Parse(const std::string& Text, bool Value = false,
                                             TZYRExprEnvironment* Environment = nullptr) {
  TZYRLexer lexer(Text, nullptr);
  lexer.HasNextCommand();
  auto e = std::make_unique<TZYRExpression>();
  e->SetEnvironment(Environment);
  if (Value)
    e->ParseValue(lexer);
  else
    e->ParseCondition(lexer);
  return e;
}

inline TZYRSelectListItem Column(const std::string& Name, const std::string& Alias = "",
                                 const std::string& Table = "") {
  TZYRSelectListItem item;
  item.FieldName = Name;
  item.Alias = Alias;
  item.TableName = Table;
  item.IsStar = Name == "*";
  return item;
}

inline TZYRSelectListItem Computed(const std::string& Text, const std::string& Alias = "") {
  TZYRSelectListItem item;
  item.IsExpression = true;
  item.Expression = Parse(Text, true);
  item.Alias = Alias;
  return item;
}

inline void Select(TZYRAO& Op, std::vector<TZYRSelectListItem> Items, bool Distinct = false) {
  Op.SetSelectList(Items, static_cast<int32_t>(Items.size()) - 1, Distinct);
}

// Executes the tree as a statement does and answers the result's rows.
inline std::vector<std::string> ResultRows(TZYRAO& Op) {
  Op.BeginBatch();
  Op.Execute(true);
  std::vector<std::string> rows = RowsOf(*Op.GetResultTable());
  Op.EndBatch();
  return rows;
}

}  // namespace kv::engine::sql::optest
