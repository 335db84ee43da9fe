// Random single-table queries (WHERE, ORDER BY, DISTINCT, TOP) run as
// operator trees and by SQLite on the same rows, with the engine's
// collation registered in SQLite. Each query runs over a table without
// indexes and over tables with one index each, as a live and as a copied
// result: all must give SQLite's rows.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <random>

#include "tests/engine/sql/SQLiteOracle.h"
#include "tests/engine/sql/operators/OperatorTestSupport.h"

namespace kv::engine::sql::optest {
namespace {

using TSQLite = sqltest::TSQLiteOracle;

// Pairs that differ only in case make the collation matter in comparisons, sorting and DISTINCT.
// The draws below use 7 as a literal, so it must change with this list.
const char* const kWords[] = {"apple", "Banana", "banana", "cherry", "Apple", "kiwi", "x"};

// One query in a neutral form: SQL() renders it for SQLite, and RunOperators builds the operator
// tree from the same fields, so both sides answer the same question.
struct TQuery {
  std::string Where;                 // "" none; the same text in both dialects
  std::vector<std::string> Columns;  // selected
  bool Distinct = false;
  std::vector<std::pair<std::string, bool>> Order;  // (column, descending)
  // A negative Count means no TOP, while 0 is a real limit that yields no rows. Start is 1-based.
  int64_t Count = -1, Start = 1;                     // TOP

  std::string SQL() const {
    std::string s = std::string("SELECT ") + (Distinct ? "DISTINCT " : "");
    for (size_t i = 0; i < Columns.size(); ++i) s += (i ? ", " : "") + Columns[i];
    s += " FROM t";
    if (!Where.empty()) s += " WHERE " + Where;
    if (!Order.empty()) {
      s += " ORDER BY ";
      for (size_t i = 0; i < Order.size(); ++i) {
        s += (i ? ", " : "") + Order[i].first + (Order[i].second ? " DESC" : "");
        // SQLite puts NULLs first ascending and last descending, as an index does.
      }
    } else if (!Distinct) {
      s += " ORDER BY ID";
    }
    // OFFSET counts skipped rows, so Count 3 with Start 2 becomes LIMIT 3 OFFSET 1.
    if (Count >= 0) s += " LIMIT " + std::to_string(Count) + " OFFSET " + std::to_string(Start - 1);
    return s;
  }
};

// Draws a query whose row order is either fully determined or left open with no TOP. Without that
// rule two correct engines could return different rows.
TQuery RandomQuery(std::mt19937& Rng) {
  auto pick = [&](int n) { return int(Rng() % unsigned(n)); };
  TQuery q;
  const int k = pick(10), m = pick(10);
  const std::string w = kWords[pick(7)];
  // The numbers are scaled to the data: k = 5 and m = 2 give ID BETWEEN 15 AND 23, while k = m = 0
  // matches nothing because IDs start at 1.
  const std::string wheres[] = {"",
                                "A > " + std::to_string(k),
                                "A <= " + std::to_string(k) + " AND B <> '" + w + "'",
                                "(A = " + std::to_string(k) + " OR A = " + std::to_string(m) + ")",
                                "B >= '" + w + "'",
                                "ID BETWEEN " + std::to_string(k * 3) + " AND " + std::to_string(k * 3 + m * 4),
                                "NOT (A < " + std::to_string(k) + ") AND B < '" + w + "'"};
  q.Where = wheres[pick(7)];
  const std::vector<std::vector<std::string>> lists = {{"ID", "A", "B", "C"}, {"A", "B"}, {"B"}, {"C", "A"}, {"A"},
                                                       {"B", "C"}};
  q.Columns = lists[size_t(pick(6))];
  q.Distinct = pick(3) == 0;
  if (pick(2) == 0) {
    std::vector<std::string> order = q.Columns;
    std::shuffle(order.begin(), order.end(), Rng);
    for (const std::string& c : order) q.Order.emplace_back(c, pick(2) == 0);
    // Selected columns can tie between rows, so ID settles the order. DISTINCT needs no such help,
    // as its order already covers the whole selected row.
    if (!q.Distinct && std::find(order.begin(), order.end(), "ID") == order.end()) q.Order.emplace_back("ID", false);
  }
  // DISTINCT alone qualifies for TOP because the test gives its expected rows an order over the
  // selected columns.
  if ((q.Distinct || !q.Order.empty()) && pick(2) == 0) {
    q.Count = pick(9);
    q.Start = 1 + pick(5);
  }
  return q;
}

std::vector<std::string> RunOperators(TFixture& F, const std::string& Table, const TQuery& Q, bool Live,
                                      bool OverLeaf) {
  std::unique_ptr<TZYRAO> top = F.Leaf(Table, "", Live);
  // Set while top is still the leaf, so rows are filtered before a TOP operator above can count
  // them.
  if (!Q.Where.empty()) top->SetCondition(Parse(Q.Where));
  // TOP needs the extra operator. OverLeaf adds it without a limit too, so that the result is also
  // built above the leaf.
  if (OverLeaf || Q.Count >= 0) {
    top = std::make_unique<TZYRAOSQLTopRowCount>(std::move(top));
    if (Q.Count >= 0) top->SetTopRowCount(Q.Start, Q.Count);
  }
  std::vector<TZYRSelectListItem> items;
  for (const std::string& c : Q.Columns) items.push_back(Column(c));
  Select(*top, std::move(items), Q.Distinct);
  if (!Q.Order.empty()) {
    std::string fields, desc;
    for (const auto& [name, descending] : Q.Order) {
      // Marks the column as used, which matters for an ID that is sorted by but not selected.
      top->FindFields(name, "", false, nullptr, true);
      fields += (fields.empty() ? "" : ";") + name;
      // Descending names are listed a second time: B descending, then ID ascending, gives fields
      // "B;ID" and desc "B".
      if (descending) desc += (desc.empty() ? "" : ";") + name;
    }
    top->SetOrderBy(fields, desc, true, "");
  }
  return ResultRows(*top);
}

TEST(OperatorsAgainstSQLite, RandomQueriesWithAndWithoutIndexes) {
  TFixture f;
  const std::vector<TColumn> columns = {
      {"ID", aftInteger}, {"A", aftInteger}, {"B", aftVarchar, 10}, {"C", aftInteger}};
  // The indexes range from none, through one on part of the columns, to ones holding every column
  // a query may need, with descending and case-insensitive variants. The choice of access path
  // must not show in the rows.
  const std::vector<std::pair<std::string, std::vector<TIndex>>> tables = {
      {"PLAIN", {}},
      {"BY_A", {{"IX_A", "A"}}},
      {"BY_B_A", {{"IX_BA", "B;A"}}},
      {"BY_C_DESC", {{"IX_C_DESC", "C;A;B;ID", "C;A;B;ID"}}},
      {"BY_A_ID_C", {{"IX_AIDC", "A;ID;C"}}},
      {"BY_B_NOCASE", {{"IX_BNC", "B", "", "B"}}}};
  for (const auto& [name, indexes] : tables) f.CreateTable(name, columns, indexes);
  TSQLite lite;
  lite.Exec("CREATE TABLE t(ID INTEGER, A INTEGER, B TEXT COLLATE KV, C INTEGER)");
  // Data and queries come from one generator with a fixed seed, so an additional draw while
  // filling the tables changes the queries that follow.
  std::mt19937 rng(45);
  std::vector<TRow> rows;
  for (int id = 1; id <= 40; ++id) {
    const int a = int(rng() % 10);
    const std::string b = kWords[rng() % 7];
    const TValue c = rng() % 4 == 0 ? TValue() : TValue(std::to_string(rng() % 4));
    rows.push_back({std::to_string(id), std::to_string(a), b, c});
    lite.Exec("INSERT INTO t VALUES(" + std::to_string(id) + ", " + std::to_string(a) + ", '" + b + "', " +
              (c ? *c : std::string("NULL")) + ")");
  }
  for (const auto& t : tables) f.Insert(t.first, rows);

  for (int n = 0; n < 25; ++n) {
    const TQuery q = RandomQuery(rng);
    std::vector<std::string> expected = lite.Rows(q.SQL());
    const bool ordered = !q.Order.empty() || q.Distinct;
    if (q.Distinct && q.Order.empty()) {
      // The DISTINCT index orders the result by every selected column.
      TQuery sorted = q;
      for (const std::string& c : q.Columns) sorted.Order.emplace_back(c, false);
      // Replaces the first answer, since with TOP the sort decides which rows survive and not just
      // their order.
      expected = lite.Rows(sorted.SQL());
    }
    if (!ordered) std::sort(expected.begin(), expected.end());
    for (const auto& [table, indexes] : tables) {
      for (bool live : {false, true}) {
        // Odd rounds put the extra operator over the leaf even when the query has no TOP.
        std::vector<std::string> got = RunOperators(f, table, q, live, n % 2 == 1);
        if (!ordered) std::sort(got.begin(), got.end());
        EXPECT_EQ(got, expected) << q.SQL() << " over " << table << (live ? " live" : "");
      }
    }
  }
}

}  // namespace
}  // namespace kv::engine::sql::optest
