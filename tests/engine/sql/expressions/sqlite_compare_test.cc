// Random conditions and integer values over random null-free rows, evaluated
// by the engine and by SQLite where the two dialects agree: text compared by
// the engine's collation (registered in SQLite), LIKE case-sensitive, no
// division by a possible zero, small integers that fit 32 bits.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <random>

#include "common/Collation.h"
#include "tests/engine/sql/expressions/ExprTestSupport.h"

namespace kv::engine::sql::testing {
namespace {

// One expression written twice: for the engine and for SQLite.
struct TText {
  // Both members must mean the same. Each builder below extends them in step, and they differ only
  // where the dialects spell something differently.
  std::string Ours, Theirs;
};

TText Same(const std::string& S) { return {S, S}; }
// Adds the same text around both versions and no parentheses of its own.
TText Wrap(const char* Pre, const TText& A, const char* Post) { return {Pre + A.Ours + Post, Pre + A.Theirs + Post}; }
// Always parenthesises, so the grouping is fixed whatever the operators are. Precedence is
// therefore tested only by the chains, which put their text together without Join.
TText Join(const TText& A, const char* Op, const TText& B) {
  return {"(" + A.Ours + Op + B.Ours + ")", "(" + A.Theirs + Op + B.Theirs + ")"};
}

// Builds random expressions by recursive descent. Depth bounds the recursion: Integer, Text and
// Condition call themselves with a smaller value, and at 0 Integer and Text return leaves while
// Condition picks only kinds that contain no further condition.
class TGenerator {
 public:
  explicit TGenerator(uint32_t Seed) : FRandom(Seed) {}

  // Returns 0 to N - 1, so N must be at least 1. All random choices draw from this one generator,
  // so adding or removing a draw changes every expression after it.
  int Pick(int N) { return std::uniform_int_distribution<int>(0, N - 1)(FRandom); }

  TText Integer(int Depth) {
    // Besides depth 0, one call in three stops early, which mixes short and long expressions.
    if (Depth == 0 || Pick(3) == 0) return Atom();
    switch (Pick(7)) {
      case 6: {
        // An unparenthesised chain: precedence and grouping from the left.
        static const char* const ops[] = {" + ", " - ", " * "};
        TText chain = Atom();
        for (int i = 1 + Pick(5); i > 0; --i) {
          // Division is added apart from the other operators because its divisor must be a
          // constant from 1 to 9, never a variable that could be zero. A chain such as 7 - 2 * 3 /
          // 4 has to give 7 - (6 / 4) = 7 - 1 = 6 on both sides.
          if (Pick(4) == 0) {
            const std::string divisor = " / " + std::to_string(1 + Pick(9));
            chain = {chain.Ours + divisor, chain.Theirs + divisor};
          } else {
            const char* op = ops[Pick(3)];
            const TText next = Pick(3) == 0 ? Wrap("(", Integer(Depth - 1), ")") : Atom();
            chain = {chain.Ours + op + next.Ours, chain.Theirs + op + next.Theirs};
          }
        }
        return Wrap("(", chain, ")");
      }
      case 0: return Join(Integer(Depth - 1), " + ", Integer(Depth - 1));
      case 1: return Join(Integer(Depth - 1), " - ", Integer(Depth - 1));
      case 2: return Join(Integer(Depth - 1), " * ", Integer(Depth - 1));
      case 3: return Join(Integer(Depth - 1), " / ", Same(std::to_string(1 + Pick(9))));
      case 4: return Wrap("LENGTH(", Text(Depth - 1), ")");
      default: {
        const TText needle = Same("'" + std::string(1, char('a' + Pick(4))) + "'");
        const TText hay = Text(Depth - 1);
        // The two functions take their arguments in opposite order: POS wants the searched text
        // first, INSTR the text to search in.
        return {"POS(" + needle.Ours + ", " + hay.Ours + ")", "INSTR(" + hay.Theirs + ", " + needle.Theirs + ")"};
      }
    }
  }

  // A variable or a small constant, negative ones in parentheses.
  TText Atom() {
    switch (Pick(4)) {
      case 0: return Same("x");
      case 1: return Same("y");
      case 2: return Same(std::to_string(Pick(20)));
      default: return Same("(-" + std::to_string(Pick(20)) + ")");
    }
  }

  TText Text(int Depth) {
    if (Depth == 0 || Pick(3) == 0) {
      if (Pick(3) == 0) return Same("'" + Word() + "'");
      return Same("s");
    }
    switch (Pick(5)) {
      case 0: return Join(Text(Depth - 1), " || ", Text(Depth - 1));
      case 1: return Wrap("UPPER(", Text(Depth - 1), ")");
      case 2: return Wrap("LOWER(", Text(Depth - 1), ")");
      case 3: {
        // Starts and lengths inside the shortest text (5 characters), so that no
        // result is empty or blank (the engine's empty text is null).
        const std::string from = std::to_string(1 + Pick(3)), length = std::to_string(1 + Pick(3));
        // Depth 0 yields only a word or the field s, both at least 5 characters long. Start 3 with
        // length 3 ends exactly at character 5, whereas a nested SUBSTRING could be too short for
        // that.
        const TText t = Text(0);
        return {"SUBSTRING(" + t.Ours + " FROM " + from + " FOR " + length + ")",
                "SUBSTR(" + t.Theirs + ", " + from + ", " + length + ")"};
      }
      default: return Wrap("TRIM(", Text(Depth - 1), ")");
    }
  }

  TText Condition(int Depth) {
    static const char* const ops[] = {" = ", " <> ", " < ", " > ", " <= ", " >= "};
    // Kinds 0 to 5 are plain predicates and the rest contain further conditions, so depth 0 must
    // draw from the first six only.
    const int kind = Depth == 0 ? Pick(6) : Pick(11);
    switch (kind) {
      case 10: {
        // An unparenthesised chain of AND and OR: AND binds first, both from the left.
        TText chain = Condition(Depth - 1);
        for (int i = 1 + Pick(6); i > 0; --i) {
          const char* op = Pick(2) ? " AND " : " OR ";
          const TText next = Condition(Depth - 1);
          chain = {chain.Ours + op + next.Ours, chain.Theirs + op + next.Theirs};
        }
        // The outer parentheses keep the chain one unit inside a larger condition. Inside it, TRUE
        // OR FALSE AND FALSE is true when AND binds first, but would be false if read strictly
        // from the left.
        return Wrap("(", chain, ")");
      }
      // A predicate cannot begin with a parenthesis (that opens a nested
      // condition), so left operands begin with "0 +" or TRIM.
      case 0: case 1: return Join(Wrap("0 + ", Integer(2), ""), ops[Pick(6)], Integer(2));
      case 2: {
        const TText a = Wrap("TRIM(", Text(2), ")"), b = Text(2);
        const char* op = ops[Pick(6)];
        // In SQLite the column s brings its declared collation, but the result of a function such
        // as TRIM has none and would be compared byte by byte. COLLATE on one operand settles it
        // for the whole comparison.
        return {"(" + a.Ours + op + b.Ours + ")", "(" + a.Theirs + op + b.Theirs + " COLLATE KV)"};
      }
      // The values of r are multiples of 0.25 and the other side ends in .5, all exact in binary,
      // so even = and <> can be compared without rounding differences.
      case 3: return Join(Same("r"), ops[Pick(6)], Join(Integer(1), " + ", Same("0.5")));
      case 4: {
        // Both bounds lie between -20 and 19 and are drawn independently, so low may exceed high.
        // Such a range contains nothing, and both sides have to agree on that too.
        const std::string low = std::to_string(Pick(40) - 20), high = std::to_string(Pick(40) - 20);
        const TText v = Wrap("0 + ", Integer(1), "");
        return {"(" + v.Ours + " BETWEEN " + low + " AND " + high + ")",
                "(" + v.Theirs + " BETWEEN " + low + " AND " + high + ")"};
      }
      case 5: {
        const TText v = Wrap("0 + ", Integer(1), "");
        // The first entry is drawn outside the loop so that the list is never empty. Up to three
        // more follow, and duplicates may occur.
        std::string list = std::to_string(Pick(20));
        for (int i = Pick(4); i > 0; --i) list += ", " + std::to_string(Pick(20) - 5);
        const std::string no = Pick(2) ? " NOT" : "";
        return {"(" + v.Ours + no + " IN (" + list + "))", "(" + v.Theirs + no + " IN (" + list + "))"};
      }
      case 6: {
        // Patterns always end in a percent sign and hold one or two letters from the start of a
        // word, such as "%ba_%". The words contain neither wildcard, so wildcards come only from
        // here.
        std::string pattern = Pick(2) ? "%" : "";
        pattern += Word().substr(0, 1 + Pick(2));
        pattern += Pick(2) ? "%" : "_%";
        const TText t = Wrap("TRIM(", Text(1), ")");
        return {"(" + t.Ours + " LIKE '" + pattern + "')", "(" + t.Theirs + " LIKE '" + pattern + "')"};
      }
      case 7: return Wrap("NOT (", Condition(Depth - 1), ")");
      case 8: return Join(Condition(Depth - 1), " AND ", Condition(Depth - 1));
      default: return Join(Condition(Depth - 1), " OR ", Condition(Depth - 1));
    }
  }

  // The words are ASCII, 5 or 6 characters long and free of quotes, so they can be put into SQL
  // literals without escaping. Pairs that differ only in case exercise the collation and LIKE.
  std::string Word() {
    static const char* const words[] = {"apple", "Banana", "banana", "cherry", "abcde", "ABCDE", "b.a c", "zebra"};
    return words[Pick(8)];
  }

 private:
  std::mt19937 FRandom;
};

// SQLite passes lengths in bytes and texts that need not end in a zero byte, so the views are
// built from the lengths.
int CollateKV(void*, int LengthA, const void* A, int LengthB, const void* B) {
  return CollateUtf8(std::string_view(static_cast<const char*>(A), static_cast<size_t>(LengthA)),
                     std::string_view(static_cast<const char*>(B), static_cast<size_t>(LengthB)), false);
}

// Owns an in-memory database for the life of the object. The collation is registered before the
// table that names it is created, and LIKE, which by default ignores ASCII case in SQLite, is
// switched to case-sensitive.
class TSQLite {
 public:
  TSQLite() {
    sqlite3_open(":memory:", &FDb);
    sqlite3_create_collation(FDb, "KV", SQLITE_UTF8, nullptr, CollateKV);
    Exec("PRAGMA case_sensitive_like = 1");
    Exec("CREATE TABLE t(id INTEGER, x INTEGER, y INTEGER, r REAL, s TEXT COLLATE KV)");
  }
  ~TSQLite() { sqlite3_close(FDb); }
  // A failed assertion leaves only Exec, not the calling test, which is marked as failed but runs
  // on.
  void Exec(const std::string& SQL) { ASSERT_EQ(sqlite3_exec(FDb, SQL.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << SQL; }
  // The first column of every row of Query, as 64-bit integers.
  std::vector<int64_t> Column(const std::string& Query) {
    std::vector<int64_t> out;
    sqlite3_stmt* st = nullptr;
    // On failure the statement stays null, the loop below is skipped and finalizing null does
    // nothing, so the caller gets an empty column.
    EXPECT_EQ(sqlite3_prepare_v2(FDb, Query.c_str(), -1, &st, nullptr), SQLITE_OK) << Query << sqlite3_errmsg(FDb);
    while (st != nullptr && sqlite3_step(st) == SQLITE_ROW) out.push_back(sqlite3_column_int64(st, 0));
    sqlite3_finalize(st);
    return out;
  }

 private:
  sqlite3* FDb = nullptr;
};

TEST(ExpressionsAgainstSQLite, RandomConditionsAndValues) {
  TExprRow row;
  // The engine's side reads x, y, r and s of the fixed row; rename them there.
  TZYRFieldDefs& defs = row.Cursor.GetFieldDefs();
  // Each field is looked up by its old name before the new one is set. From here on, expressions
  // and Set must use the new names.
  defs.GetItem(row.No("a"))->SetName("x");
  defs.GetItem(row.No("i"))->SetName("y");
  defs.GetItem(row.No("d"))->SetName("r");
  TSQLite db;
  TGenerator gen(20261217);
  struct TRow {
    int X, Y;
    double R;
    std::string S;
  };
  std::vector<TRow> rows;
  for (int id = 0; id < 40; ++id) {
    // x and y run from -100 to 100 and r from -50 to 49.75 in steps of a quarter, which the six
    // decimals of to_string write exactly. The id stored in SQLite equals the index in rows, and
    // the comparison of results relies on that.
    rows.push_back({gen.Pick(201) - 100, gen.Pick(201) - 100, (gen.Pick(400) - 200) / 4.0, gen.Word()});
    const TRow& r = rows.back();
    db.Exec("INSERT INTO t VALUES(" + std::to_string(id) + ", " + std::to_string(r.X) + ", " + std::to_string(r.Y) +
            ", " + std::to_string(r.R) + ", '" + r.S + "')");
  }
  // Overwrites the fixture's single row. An expression is parsed once and then evaluated for all
  // 40 rows, reading whatever was loaded last.
  auto load = [&](const TRow& r) {
    TZYRVariant v;
    v.SetAsInteger(r.X);
    row.Set("x", v);
    v.Clear();
    v.SetAsInteger(r.Y);
    row.Set("y", v);
    v.Clear();
    v.SetAsDouble(r.R);
    row.Set("r", v);
    v.Clear();
    v.SetAsString(r.S);
    row.Set("s", v);
  };

  int compared = 0, skipped = 0;
  for (int n = 0; n < 300; ++n) {
    const TText cond = gen.Condition(3);
    TZYRExpression e;
    e.ParseText(&row.Cursor, cond.Ours, false, false);
    std::vector<int64_t> ours;
    try {
      for (size_t id = 0; id < rows.size(); ++id) {
        load(rows[id]);
        if (e.GetValueAsBoolean()) ours.push_back(static_cast<int64_t>(id));
      }
    } catch (const EZYRException& x) {
      // SQLite calculates in 64 bits and would return a value here, so an overflow in any row
      // discards the whole expression. Any other code ends the test.
      ASSERT_EQ(x.NativeError(), 30125) << cond.Ours;  // only 32-bit overflow of x and y may differ
      ++skipped;
      continue;
    }
    EXPECT_EQ(ours, db.Column("SELECT id FROM t WHERE " + cond.Theirs + " ORDER BY id")) << cond.Ours;
    ++compared;
  }
  for (int n = 0; n < 200; ++n) {
    const TText value = gen.Integer(3);
    TZYRExpression e;
    row.ParseValue(e, value.Ours);
    std::vector<int64_t> ours;
    try {
      for (const TRow& r : rows) {
        load(r);
        // Read as a 64-bit integer to match what Column returns; both lists are in the order of
        // id.
        ours.push_back(e.GetValue(true)->GetAsLargeInt());
      }
    } catch (const EZYRException& x) {
      ASSERT_EQ(x.NativeError(), 30125) << value.Ours;
      ++skipped;
      continue;
    }
    EXPECT_EQ(ours, db.Column("SELECT " + value.Theirs + " FROM t ORDER BY id")) << value.Ours;
    ++compared;
  }
  // Of the 500 expressions at most 99 may be skipped; otherwise the test could pass while
  // comparing hardly anything.
  EXPECT_GT(compared, 400) << skipped << " skipped";
}

}  // namespace
}  // namespace kv::engine::sql::testing
