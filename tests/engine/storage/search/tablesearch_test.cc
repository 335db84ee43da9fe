// Searching and navigating a table: how key conditions on one index combine,
// and every search strategy, cursor step, count and record number checked
// against a model of the table's rows on random tables, conditions, filters
// and ranges, in both directions.
#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/storage/definitions/ZYRConstraintDefs.h"
#include "engine/storage/index/ZYRScanSearchCondition.h"
#include "engine/storage/search/ZYRConditionIntersection.h"
#include "engine/storage/search/ZYRSearchRequest.h"
#include "tests/support/StorageTestSupport.h"
#include "tests/support/TableDataTestSupport.h"

namespace kv::engine::testing {
namespace {

// ---- Key conditions on one index, against every record of a small domain ----

using TTuple = std::array<int, 3>;

struct TModelCondition {
  uint8_t Kind;
  int32_t Count;
  TTuple Key;
};

int ComparePrefix(const TTuple& A, const TTuple& B, int32_t Count) {
  for (int32_t i = 0; i < Count; ++i)
    if (A[size_t(i)] != B[size_t(i)]) return A[size_t(i)] < B[size_t(i)] ? -1 : 1;
  return 0;
}

bool Holds(const TModelCondition& C, const TTuple& R) {
  const int c = ComparePrefix(R, C.Key, C.Count);
  switch (C.Kind) {
    case ckEqual: return c == 0;
    case ckLess: return c < 0;
    case ckGreater: return c > 0;
    case ckLessEqual: return c <= 0;
    default: return c >= 0;
  }
}

TEST(ConditionIntersectionTest, EveryCellAgreesWithTheRecordsBothConditionsSelect) {
  // Keys over 0..2, records over 0..3: a record may lie beyond every key and
  // a shorter key leaves the later columns of a record free.
  std::vector<TTuple> records;
  for (int a = 0; a < 4; ++a)
    for (int b = 0; b < 4; ++b)
      for (int c = 0; c < 4; ++c) records.push_back({a, b, c});
  std::vector<TModelCondition> conditions;
  for (uint8_t kind = ckEqual; kind <= ckGreaterEqual; ++kind)
    for (int32_t count = 1; count <= 3; ++count)
      for (int k = 0; k < 27; ++k) {
        TTuple key{k / 9, k / 3 % 3, k % 3};
        for (int32_t i = count; i < 3; ++i) key[size_t(i)] = 0;  // only the counted columns vary
        if (k != (key[0] * 9 + key[1] * 3 + key[2])) continue;
        conditions.push_back({kind, count, key});
      }
  int merged = 0, empty = 0, kept = 0;
  for (const TModelCondition& K : conditions)
    for (const TModelCondition& N : conditions) {
      const int c = ComparePrefix(K.Key, N.Key, std::min(K.Count, N.Count));
      const TZYRIntersectionResult r = IntersectConditionKinds(K.Kind, K.Count, N.Kind, N.Count, c);
      std::optional<TModelCondition> taken;
      if (r.Outcome == TZYRIntersection::TakeK) taken = K;
      if (r.Outcome == TZYRIntersection::TakeN) taken = N;
      if (taken && r.MakeEqual) taken->Kind = ckEqual;
      bool any = false;
      for (const TTuple& R : records) {
        const bool both = Holds(K, R) && Holds(N, R);
        any |= both;
        if (taken && Holds(*taken, R) != both) {
          ADD_FAILURE() << "K " << int(K.Kind) << "/" << K.Count << " N " << int(N.Kind) << "/" << N.Count << " c "
                        << c << ": the condition taken differs from the pair";
          return;
        }
      }
      if (r.Outcome == TZYRIntersection::Empty && any) {
        ADD_FAILURE() << "K " << int(K.Kind) << "/" << K.Count << " N " << int(N.Kind) << "/" << N.Count << " c " << c
                      << ": called empty, yet records meet both";
        return;
      }
      // Equal counts leave nothing unsaid: every pair either merges or is a
      // genuine range (one lower and one upper bound) or is empty; only
      // "<= k" with "< k" keeps both, which is sound (the search tests both).
      const bool equalUpper = K.Kind == ckLessEqual && N.Kind == ckLess && c == 0;
      if (K.Count == N.Count && r.Outcome == TZYRIntersection::KeepBoth && !equalUpper) {
        const bool lowerK = K.Kind == ckGreater || K.Kind == ckGreaterEqual;
        const bool lowerN = N.Kind == ckGreater || N.Kind == ckGreaterEqual;
        const bool upperK = K.Kind == ckLess || K.Kind == ckLessEqual;
        const bool upperN = N.Kind == ckLess || N.Kind == ckLessEqual;
        EXPECT_TRUE((lowerK && upperN) || (upperK && lowerN)) << int(K.Kind) << " " << int(N.Kind) << " c " << c;
      }
      (r.Outcome == TZYRIntersection::Empty ? empty : r.Outcome == TZYRIntersection::KeepBoth ? kept : merged)++;
    }
  EXPECT_GT(merged, 0);
  EXPECT_GT(empty, 0);
  EXPECT_GT(kept, 0);
  // Kinds outside 1..5 carry no bound: both stay.
  EXPECT_EQ(IntersectConditionKinds(0, 1, ckEqual, 1, 0).Outcome, TZYRIntersection::KeepBoth);
  EXPECT_EQ(IntersectConditionKinds(ckEqual, 1, 6, 1, 0).Outcome, TZYRIntersection::KeepBoth);
}

// ---- A table of three integer fields, its model and a cursor ----

constexpr int32_t kFieldA = 0, kFieldB = 1, kFieldC = 2;
const char* const kFieldNames[] = {"A", "B", "C"};

// Small pages, so the indexes of a hundred rows have several levels.
class TSmallPages : public TZYRMemoryPageManager {
 public:
  TSmallPages() { SetGeometry(256, 0); }
};

struct TModelRow {
  TZYRRecordID ID;
  std::array<int32_t, 3> V;
};

struct TComparison {
  int32_t Field;
  TCompareOp Op;
  int32_t Value;
};

bool Evaluate(const TModelRow& Row, const std::vector<TComparison>& Comparisons) {
  for (const TComparison& c : Comparisons) {
    const int32_t v = Row.V[size_t(c.Field)];
    bool ok = false;
    switch (c.Op) {
      case opEqual: ok = v == c.Value; break;
      case opLess: ok = v < c.Value; break;
      case opGreater: ok = v > c.Value; break;
      case opLessEqual: ok = v <= c.Value; break;
      case opGreaterEqual: ok = v >= c.Value; break;
      case opNotEqual: ok = v != c.Value; break;
      case opEqualOrNull: ok = v == c.Value; break;  // the model has no NULLs
    }
    if (!ok) return false;
  }
  return true;
}

std::string Describe(const std::vector<TComparison>& Comparisons) {
  static const char* const ops[] = {"=", "<", ">", "<=", ">=", "<>"};
  std::string s;
  for (const TComparison& c : Comparisons)
    s += std::string(s.empty() ? "" : " AND ") + kFieldNames[c.Field] + ops[c.Op] + std::to_string(c.Value);
  return s.empty() ? "-" : s;
}

// One end of a cursor's range: key values of the index's columns.
struct TRangeEnd {
  std::array<int32_t, 2> Key{};
  int32_t Count = 1;
  bool Exclusive = false;
};

struct TCursorState {
  int32_t IndexNo = 0;  // 0 none, 1 (A, B), 2 B descending, 3 C unique
  std::vector<TComparison> Filter1, Filter2;
  bool Callback = false;
  std::optional<TRangeEnd> Start, End;

  std::string Describe() const {
    std::string s = "index " + std::to_string(IndexNo) + " filters [" + testing::Describe(Filter1) + "] [" +
                    testing::Describe(Filter2) + "]" + (Callback ? " callback" : "");
    if (Start) s += " start " + std::to_string(Start->Key[0]) + "," + std::to_string(Start->Key[1]) + "/" +
                    std::to_string(Start->Count) + (Start->Exclusive ? "x" : "");
    if (End) s += " end " + std::to_string(End->Key[0]) + "," + std::to_string(End->Key[1]) + "/" +
                  std::to_string(End->Count) + (End->Exclusive ? "x" : "");
    return s;
  }
};

class TSearchTable {
 public:
  TSearchTable(uint32_t Seed, int RowCount) : Rng(Seed) {
    Db.Store = &Pages;
    Session.SetSessionID(1);
    Cursor.SetSession(&Session);
    Cursor.SetTableName("T");
    TZYRFieldDefs fields;
    for (const char* name : kFieldNames) {
      TZYRFieldDef* f = fields.AddFieldDef();
      f->SetName(name);
      f->SetFieldType(aftInteger, 0);
    }
    TZYRIndexDefs indexes;
    AddIndex(indexes, "ByAB", {"A", "B"}, false, false);
    AddIndex(indexes, "ByB", {"B"}, true, false);
    AddIndex(indexes, "ByC", {"C"}, false, true);
    Table = &Db.Open(Cursor);
    Table->CreateTable(&Cursor, fields, indexes, TZYRConstraintDefs());
    Cursor.Setup(Table->GetFieldDefs());
    Table->OpenTable(&Cursor);
    IndexIDs = {-1, Table->GetIndexDefs().FindByName("ByAB")->GetObjectID(),
                Table->GetIndexDefs().FindByName("ByB")->GetObjectID(),
                Table->GetIndexDefs().FindByName("ByC")->GetObjectID()};
    std::vector<int32_t> cs(static_cast<size_t>(RowCount));
    for (int i = 0; i < RowCount; ++i) cs[size_t(i)] = i;
    std::shuffle(cs.begin(), cs.end(), Rng);
    for (int i = 0; i < RowCount; ++i) Insert({Random(0, 5), Random(0, 9), cs[size_t(i)]});
    // Holes in physical order.
    for (int i = 0; i < RowCount / 8; ++i) Delete(size_t(Random(0, int(Rows.size()) - 1)));
  }
  ~TSearchTable() { Table->CloseTable(&Cursor); }

  int32_t Random(int32_t Low, int32_t High) { return std::uniform_int_distribution<int32_t>(Low, High)(Rng); }

  const TZYRFieldDefs& Fields() const { return Table->GetFieldDefs(); }

  void Insert(std::array<int32_t, 3> V) {
    uint8_t* r = Cursor.GetRecordBuffer().Data();
    std::fill_n(r, Fields().GetMemoryRecordSize(), 0);
    for (int32_t f = 0; f < 3; ++f) SetInt(Fields(), r, f, V[size_t(f)]);
    Table->InsertRecord(&Cursor);
    Rows.push_back({Cursor.GetRecordID(), V});
  }
  void Delete(size_t N) {
    Cursor.SetRecordID(Rows[N].ID);
    Table->DeleteRecord(&Cursor);
    Rows.erase(Rows.begin() + std::ptrdiff_t(N));
  }

  // The model's key order of index IndexNo over a record's values.
  int CompareKey(int32_t IndexNo, const std::array<int32_t, 3>& R, const std::array<int32_t, 2>& Key,
                 int32_t Count) const {
    auto cmp = [](int32_t a, int32_t b) { return a < b ? -1 : a > b ? 1 : 0; };
    switch (IndexNo) {
      case 1: {
        const int c = cmp(R[0], Key[0]);
        return c != 0 || Count < 2 ? c : cmp(R[1], Key[1]);
      }
      case 2: return -cmp(R[1], Key[0]);
      default: return cmp(R[2], Key[0]);
    }
  }
  // Every row in the cursor's order: physical order, or the index's own
  // walk (rows of equal keys stand in the order the tree keeps them), whose
  // keys the model checks.
  std::vector<TModelRow> Ordered(int32_t IndexNo) const {
    std::vector<TModelRow> rows = Rows;
    std::sort(rows.begin(), rows.end(), [](const TModelRow& X, const TModelRow& Y) { return X.ID.PageNo < Y.ID.PageNo; });
    if (IndexNo == 0) return rows;
    TZYRMemoryBlock buffer(Table->GetRecordBufferSize(), true);
    TZYRNavigationInfo info;
    info.Mode = nmNext;
    info.IndexID = IndexIDs[size_t(IndexNo)];
    info.BeforeFirst = true;
    info.RecordBuffer = buffer.Data();
    std::vector<TModelRow> walked;
    for (;;) {
      Table->GetIndexManager()->GetNextRecord(1, info);
      if (info.Status != nsRead) break;
      walked.push_back(*std::find_if(rows.begin(), rows.end(), [&](const TModelRow& R) { return R.ID == info.RecordID; }));
    }
    EXPECT_EQ(walked.size(), rows.size());
    for (size_t i = 1; i < walked.size(); ++i) {
      const TModelRow& p = walked[i - 1];
      const std::array<int32_t, 2> key = IndexNo == 1 ? std::array{p.V[0], p.V[1]}
                                         : IndexNo == 2 ? std::array{p.V[1], 0}
                                                        : std::array{p.V[2], 0};
      EXPECT_GE(CompareKey(IndexNo, walked[i].V, key, 2), 0);
    }
    return walked;
  }

  bool Visible(const TCursorState& S, const TModelRow& R) const {
    if (S.Start) {
      const int c = CompareKey(S.IndexNo, R.V, S.Start->Key, S.Start->Count);
      if (S.Start->Exclusive ? c <= 0 : c < 0) return false;
    }
    if (S.End) {
      const int c = CompareKey(S.IndexNo, R.V, S.End->Key, S.End->Count);
      if (S.End->Exclusive ? c >= 0 : c > 0) return false;
    }
    return Evaluate(R, S.Filter1) && Evaluate(R, S.Filter2) && (!S.Callback || R.V[2] % 3 != 0);
  }

  std::unique_ptr<TExpressionDouble> MakeExpression(const std::vector<TComparison>& Comparisons) {
    auto e = std::make_unique<TExpressionDouble>(&Fields());
    for (const TComparison& c : Comparisons) e->Compare(kFieldNames[c.Field], c.Op, c.Value);
    return e;
  }

  TZYRMemoryBlock RangeKey(int32_t IndexNo, const TRangeEnd& End) {
    TZYRMemoryBlock key = Cursor.CursorAllocKeyBuffer();
    for (int32_t f = 0; f < 3; ++f) SetBitValue(true, f, key.Data());
    if (IndexNo == 1) {
      SetInt(Fields(), key.Data(), kFieldA, End.Key[0]);
      SetInt(Fields(), key.Data(), kFieldB, End.Key[1]);
    } else {
      SetInt(Fields(), key.Data(), IndexNo == 2 ? kFieldB : kFieldC, End.Key[0]);
    }
    return key;
  }

  // Puts the cursor in state S, its bitmap discarded, before the first record.
  void Apply(const TCursorState& S) {
    Cursor.SetIndexID(IndexIDs[size_t(S.IndexNo)]);
    Cursor.SetFirstFilterExpression(S.Filter1.empty() ? nullptr : MakeExpression(S.Filter1));
    Cursor.SetSecondFilterExpression(S.Filter2.empty() ? nullptr : MakeExpression(S.Filter2));
    if (S.Callback)
      Cursor.SetFilterCallback([this](TZYRCursor& C) { return GetInt(Fields(), C.GetRecordBuffer().Data(), 2) % 3 != 0; });
    else
      Cursor.SetFilterCallback(nullptr);
    Cursor.GetRangeStartKey() = S.Start ? RangeKey(S.IndexNo, *S.Start) : TZYRMemoryBlock();
    Cursor.GetRangeEndKey() = S.End ? RangeKey(S.IndexNo, *S.End) : TZYRMemoryBlock();
    Cursor.SetRangeStartKeyFieldCount(S.Start ? S.Start->Count : 0);
    Cursor.SetRangeStartExclusive(S.Start && S.Start->Exclusive);
    Cursor.SetRangeEndKeyFieldCount(S.End ? S.End->Count : 0);
    Cursor.SetRangeEndExclusive(S.End && S.End->Exclusive);
    Cursor.SetRecordBitmap(nullptr);
    Cursor.SetUnorderedBitmap(false);
    Cursor.SetToBegin();
  }

  std::vector<TComparison> RandomComparisons(int Max) {
    std::vector<TComparison> r;
    for (int n = Random(0, Max); n > 0; --n) {
      const int32_t field = Random(0, 2);
      const int32_t high = field == kFieldA ? 6 : field == kFieldB ? 10 : int32_t(Rows.size()) + 8;
      r.push_back({field, TCompareOp(Random(0, 5)), Random(-1, high)});
    }
    return r;
  }
  TCursorState RandomState() {
    TCursorState s;
    s.IndexNo = Random(0, 3);
    if (Random(0, 1)) s.Filter1 = RandomComparisons(2);
    if (Random(0, 3) == 0) s.Filter2 = RandomComparisons(2);
    s.Callback = Random(0, 3) == 0;
    if (s.IndexNo != 0 && Random(0, 4) < 2) {
      auto end = [&] {
        TRangeEnd e;
        e.Count = s.IndexNo == 1 ? Random(1, 2) : 1;
        e.Key = {Random(-1, s.IndexNo == 1 ? 6 : s.IndexNo == 2 ? 10 : int32_t(Rows.size())), Random(-1, 10)};
        e.Exclusive = Random(0, 1);
        return e;
      };
      if (Random(0, 2) != 0) s.Start = end();
      if (Random(0, 2) != 0) s.End = end();
    }
    return s;
  }

  std::vector<int32_t> Ids(const std::vector<TModelRow>& Rows) const {
    std::vector<int32_t> ids;
    for (const TModelRow& r : Rows) ids.push_back(r.ID.PageNo);
    return ids;
  }
  std::vector<int32_t> Walk(bool Forward) {
    if (Forward)
      Cursor.SetToBegin();
    else
      Cursor.CursorSetToEnd();
    std::vector<int32_t> ids;
    for (int guard = 0; guard <= int(Rows.size()); ++guard) {
      const uint8_t status = Table->GetNextRecord(&Cursor, Forward ? nmNext : nmPrior);
      if (status != nsRead) break;
      // The record itself reached the cursor's buffer.
      const auto row = std::find_if(Rows.begin(), Rows.end(), [&](const TModelRow& r) { return r.ID == Cursor.GetRecordID(); });
      EXPECT_TRUE(row != Rows.end() && GetInt(Fields(), Cursor.GetRecordBuffer().Data(), kFieldC) == row->V[2]);
      ids.push_back(Cursor.GetRecordID().PageNo);
    }
    return ids;
  }

  TSmallPages Pages;
  TDatabaseDouble Db;
  TSessionDouble Session;
  TCursorDouble Cursor;
  TTableDouble* Table = nullptr;
  std::array<int32_t, 4> IndexIDs{};
  std::vector<TModelRow> Rows;  // live rows
  std::mt19937 Rng;

 private:
  static void AddIndex(TZYRIndexDefs& Defs, const char* Name, std::vector<std::string> Columns, bool Descending,
                       bool Unique) {
    TZYRIndexDef* d = Defs.AddIndexDef();
    d->SetName(Name);
    d->SetUnique(Unique);
    d->SetColumnCount(int32_t(Columns.size()));
    for (size_t c = 0; c < Columns.size(); ++c) {
      d->GetColumn(int32_t(c)).SetFieldName(Columns[c]);
      d->GetColumn(int32_t(c)).SetDescending(Descending);
    }
  }
};

// ---- Navigation ----

TEST(TableNavigationTest, StepsCountsAndRecordNumbersMatchTheModel) {
  for (uint32_t seed : {1u, 2u, 3u, 4u}) {
    TSearchTable t(seed, 90);
    for (int round = 0; round < 60; ++round) {
      const TCursorState s = t.RandomState();
      SCOPED_TRACE("seed " + std::to_string(seed) + " round " + std::to_string(round) + ": " + s.Describe());
      t.Apply(s);
      std::vector<TModelRow> visible;
      for (const TModelRow& r : t.Ordered(s.IndexNo))
        if (t.Visible(s, r)) visible.push_back(r);
      const std::vector<int32_t> expected = t.Ids(visible);
      // Each row in the cursor's buffer, tested by itself.
      for (const TModelRow& r : t.Rows) {
        ASSERT_TRUE(t.Table->GetRecordManager()->RecordExists(r.ID, 1));
        std::copy(t.Table->Rows().Rows[r.ID.PageNo].begin(), t.Table->Rows().Rows[r.ID.PageNo].end(),
                  t.Cursor.GetRecordBuffer().Data());
        ASSERT_EQ(t.Table->IsRecordVisible(&t.Cursor), t.Visible(s, r)) << "row " << r.ID.PageNo;
      }
      ASSERT_EQ(t.Table->GetRecordCount(&t.Cursor, false), int64_t(expected.size()));
      ASSERT_EQ(t.Walk(true), expected);
      std::vector<int32_t> backward = t.Walk(false);
      std::reverse(backward.begin(), backward.end());
      ASSERT_EQ(backward, expected);
      t.Cursor.SetToBegin();
      EXPECT_EQ(t.Table->GetRecNo(&t.Cursor), -1);
      if (expected.empty()) {
        EXPECT_EQ(t.Table->GetNextRecord(&t.Cursor, nmNext), nsAfterLast);
        continue;
      }
      for (size_t k : {size_t(0), expected.size() / 2, expected.size() - 1}) {
        t.Table->SetRecNo(&t.Cursor, int64_t(k + 1));
        EXPECT_EQ(t.Cursor.GetRecordID().PageNo, expected[k]);
        EXPECT_EQ(t.Table->GetRecNo(&t.Cursor), int64_t(k + 1));
        // The record number names a record the cursor then reads.
        ASSERT_EQ(t.Table->GetNextRecord(&t.Cursor, nmCurrent), nsRead);
        EXPECT_EQ(t.Table->GetNextRecord(&t.Cursor, nmNext), k + 1 < expected.size() ? nsRead : nsAfterLast);
      }
      t.Table->SetRecNo(&t.Cursor, int64_t(expected.size()) + 7);
      EXPECT_EQ(t.Cursor.GetRecordID().PageNo, expected.back());
      EXPECT_EQ(t.Table->GetRecNo(&t.Cursor), int64_t(expected.size()));
    }
  }
}

TEST(TableNavigationTest, UndefinedRequestsAndEmptyTablesAnswerClearly) {
  TSearchTable t(7, 20);
  t.Apply(TCursorState{});
  // Record numbers count from 1, whatever the cursor sees.
  for (int64_t n : {int64_t(0), int64_t(-1), INT64_MIN}) {
    EXPECT_EQ(NativeErrorOf([&] { t.Table->SetRecNo(&t.Cursor, n); }), 10580);
    EXPECT_TRUE(t.Cursor.GetBeforeFirst());
  }
  EXPECT_EQ(NativeErrorOf([&] { t.Table->GetNextRecord(&t.Cursor, 3); }), 10381);
  EXPECT_EQ(NativeErrorOf([&] { t.Table->LocateByExpression(&t.Cursor, nullptr); }), 11375);
  // A scan condition needs an index: the cursor in physical order has none.
  EXPECT_EQ(NativeErrorOf([&] { t.Table->LocateByScanCondition(&t.Cursor, ckEqual); }), 10388);
  // An empty table: no step, count or number looks at the filters.
  while (!t.Rows.empty()) t.Delete(0);
  TCursorState filtered;
  filtered.Filter1 = {{kFieldA, opEqual, 1}};
  filtered.IndexNo = 1;
  t.Apply(filtered);
  EXPECT_EQ(t.Table->GetNextRecord(&t.Cursor, nmNext), nsAfterLast);
  EXPECT_EQ(t.Table->GetNextRecord(&t.Cursor, nmPrior), nsAfterLast);
  EXPECT_EQ(t.Table->GetRecordCount(&t.Cursor, false), 0);
  EXPECT_EQ(t.Table->GetRecNo(&t.Cursor), -1);
  t.Table->SetRecNo(&t.Cursor, 5);
  EXPECT_TRUE(t.Cursor.GetBeforeFirst());
}

// ---- Search ----

TEST(TableSearchTest, EveryStrategyFindsWhatTheModelSelects) {
  for (uint32_t seed : {1u, 2u, 3u, 4u}) {
    TSearchTable t(seed, 110);
    for (int round = 0; round < 80; ++round) {
      const TCursorState s = t.RandomState();
      std::vector<TComparison> extra = t.RandomComparisons(3);
      if (t.Random(0, 2) == 0) {
        // A narrow window on C: a range pair cheap enough to drive a scan.
        const int32_t low = t.Random(-2, int32_t(t.Rows.size()));
        extra.push_back({kFieldC, t.Random(0, 1) ? opGreater : opGreaterEqual, low});
        extra.push_back({kFieldC, t.Random(0, 1) ? opLess : opLessEqual, low + t.Random(0, 5)});
      }
      SCOPED_TRACE("seed " + std::to_string(seed) + " round " + std::to_string(round) + ": " + s.Describe() +
                   " search [" + Describe(extra) + "]");
      t.Apply(s);
      const std::vector<TModelRow> order = t.Ordered(s.IndexNo);
      std::vector<int32_t> expected;
      for (const TModelRow& r : order)
        if (t.Visible(s, r) && Evaluate(r, extra)) expected.push_back(r.ID.PageNo);
      auto expression = t.MakeExpression(extra);
      const std::string text = expression->ToString();
      auto find = [&](bool FromEdge, bool Forward, bool AnyMatch = false) -> std::optional<int32_t> {
        TZYRRecordID id;
        if (!t.Table->FindRecord(&t.Cursor, expression.get(), nullptr, FromEdge, Forward, &id, nullptr, false, AnyMatch))
          return std::nullopt;
        return id.PageNo;
      };
      auto first = [](const std::vector<int32_t>& V) { return V.empty() ? std::nullopt : std::optional(V.front()); };
      auto last = [](const std::vector<int32_t>& V) { return V.empty() ? std::nullopt : std::optional(V.back()); };
      EXPECT_EQ(find(true, true), first(expected));
      EXPECT_EQ(find(true, false), last(expected));
      const std::optional<int32_t> any = find(true, true, true);
      EXPECT_EQ(any.has_value(), !expected.empty());
      if (any) {
        EXPECT_NE(std::find(expected.begin(), expected.end(), *any), expected.end());
      }
      // From a record of the cursor's order, visible or not, both ways.
      const size_t at = size_t(t.Random(0, int32_t(order.size()) - 1));
      std::vector<int32_t> after, before;
      for (size_t i = 0; i < order.size(); ++i) {
        if (!(t.Visible(s, order[i]) && Evaluate(order[i], extra))) continue;
        if (i > at) after.push_back(order[i].ID.PageNo);
        if (i < at) before.push_back(order[i].ID.PageNo);
      }
      t.Cursor.SetRecordID(order[at].ID);
      t.Cursor.SetBeforeFirst(false);
      EXPECT_EQ(find(false, true), first(after)) << "forward from " << order[at].ID.PageNo;
      EXPECT_EQ(find(false, false), last(before)) << "backward from " << order[at].ID.PageNo;
      EXPECT_EQ(t.Cursor.GetRecordID(), order[at].ID);  // a search never moves the cursor
      // Every match into a bitmap, in the cursor's order or in any order,
      // wherever the cursor stands.
      for (bool unordered : {false, true}) {
        t.Cursor.SetUnorderedBitmap(unordered);
        TZYRRecordBitmap bitmap(t.Table);
        EXPECT_FALSE(
            t.Table->FindRecord(&t.Cursor, expression.get(), nullptr, unordered, true, nullptr, &bitmap, true, false));
        std::vector<int32_t> got;
        for (int64_t n = 1; n <= bitmap.GetCount(); ++n) got.push_back(bitmap.GetRecordID(n).PageNo);
        std::vector<int32_t> want = expected;
        if (unordered) {
          std::sort(got.begin(), got.end());
          std::sort(want.begin(), want.end());
        }
        EXPECT_EQ(got, want) << (unordered ? "unordered" : "ordered");
      }
      t.Cursor.SetUnorderedBitmap(false);
      // The comparisons the indexes served went back to the expression.
      EXPECT_EQ(expression->ToString().size(), text.size());
      // Locating moves the cursor onto the first match and reads it.
      if (!extra.empty()) {
        t.Cursor.SetToBegin();
        EXPECT_EQ(t.Table->LocateByExpression(&t.Cursor, expression.get()), !expected.empty());
        if (!expected.empty()) {
          EXPECT_EQ(t.Cursor.GetRecordID().PageNo, expected.front());
          const auto row = std::find_if(t.Rows.begin(), t.Rows.end(),
                                        [&](const TModelRow& r) { return r.ID.PageNo == expected.front(); });
          EXPECT_EQ(GetInt(t.Fields(), t.Cursor.GetRecordBuffer().Data(), kFieldC), row->V[2]);
        } else {
          EXPECT_TRUE(t.Cursor.GetBeforeFirst());
        }
      }
    }
  }
}

TEST(TableSearchTest, ConditionsThatCannotHoldTogetherReadNothing) {
  TSearchTable t(21, 40);
  t.Apply(TCursorState{});
  t.Table->Rows().FailAfterReads = 0;  // any read of a row fails the test
  for (const std::vector<TComparison>& impossible :
       {std::vector<TComparison>{{kFieldA, opEqual, 1}, {kFieldA, opEqual, 2}},
        std::vector<TComparison>{{kFieldC, opLess, 5}, {kFieldC, opGreater, 7}},
        std::vector<TComparison>{{kFieldB, opLessEqual, 3}, {kFieldB, opGreaterEqual, 3}, {kFieldB, opEqual, 4}}}) {
    auto e = t.MakeExpression(impossible);
    TZYRRecordID id;
    EXPECT_FALSE(t.Table->FindRecord(&t.Cursor, e.get(), nullptr, true, true, &id, nullptr, false, false))
        << Describe(impossible);
  }
  // An equality on the whole key of a range's start: the range's later
  // column is still free, so rows remain (the pair is not empty).
  t.Table->Rows().FailAfterReads = -1;
  TCursorState s;
  s.IndexNo = 1;
  s.Start = TRangeEnd{{2, 4}, 2, false};
  t.Apply(s);
  auto e = t.MakeExpression({{kFieldA, opEqual, 2}});
  TZYRRecordBitmap bitmap(t.Table);
  t.Table->FindRecord(&t.Cursor, e.get(), nullptr, true, true, nullptr, &bitmap, false, false);
  int64_t expected = 0;
  for (const TModelRow& r : t.Rows) expected += r.V[0] == 2 && r.V[1] >= 4;
  EXPECT_EQ(bitmap.GetCount(), expected);
}

TEST(TableSearchTest, LocateByScanConditionUsesTheSearchKeyOnTheCursorsIndex) {
  TSearchTable t(31, 60);
  TCursorState s;
  s.IndexNo = 1;
  t.Apply(s);
  const std::vector<TModelRow> order = t.Ordered(1);
  for (uint8_t kind = ckEqual; kind <= ckGreaterEqual; ++kind)
    for (int32_t a = -1; a <= 6; ++a) {
      TZYRMemoryBlock key = t.RangeKey(1, TRangeEnd{{a, 0}, 1, false});
      t.Cursor.GetSearchKeyBuffer() = std::move(key);
      t.Cursor.SetSearchKeyFieldCount(1);
      t.Cursor.SetToBegin();
      std::optional<int32_t> want;
      for (const TModelRow& r : order) {
        const int c = r.V[0] < a ? -1 : r.V[0] > a ? 1 : 0;
        const bool ok = kind == ckEqual ? c == 0 : kind == ckLess ? c < 0 : kind == ckGreater ? c > 0
                        : kind == ckLessEqual ? c <= 0 : c >= 0;
        if (ok) {
          want = r.ID.PageNo;
          break;
        }
      }
      EXPECT_EQ(t.Table->LocateByScanCondition(&t.Cursor, kind), want.has_value()) << int(kind) << " " << a;
      if (want) {
        EXPECT_EQ(t.Cursor.GetRecordID().PageNo, *want);
      } else {
        EXPECT_TRUE(t.Cursor.GetBeforeFirst());
      }
    }
}


// A key condition of the test table: Value in field Field of a key buffer.
TZYRScanSearchCondition KeyCondition(TSearchTable& T, std::vector<TZYRMemoryBlock>& Keys, int32_t IndexNo,
                                     uint8_t Kind, int32_t Value) {
  Keys.push_back(T.RangeKey(IndexNo, TRangeEnd{{Value, 0}, 1, false}));
  TZYRScanSearchCondition c;
  c.Kind = Kind;
  c.RecordBuffer = Keys.back().Data();
  c.ColumnCount = 1;
  c.IndexID = T.IndexIDs[size_t(IndexNo)];
  return c;
}

TEST(TableSearchTest, TheDrivingConditionIsUniqueElseCheapEnoughElseTheFirst) {
  // 400 rows each: B repeats every 4 rows, C is unique, A (first column of
  // ByAB) repeats every 40 rows in the narrow table and every 10 in the wide one.
  TSearchTable narrow(41, 0), wide(42, 0);
  for (int32_t i = 0; i < 400; ++i) {
    narrow.Insert({i % 40, i % 4, i});
    wide.Insert({i % 10, i % 4, i});
  }
  struct TCase {
    const char* What;
    TSearchTable& Table;
    std::vector<std::array<int32_t, 3>> Conditions;  // index number, kind, value
    int32_t CursorIndex;
    bool Forward;
    int32_t Primary, Secondary;
  };
  const TCase cases[] = {
      // ~100 rows for B, ~10 for A: 10 squared is within the 400 rows.
      {"cheaper estimate", narrow, {{2, ckEqual, 1}, {1, ckEqual, 5}}, 3, true, 1, -1},
      // ~40 rows for A: 40 squared passes the 400 rows, so neither pays and
      // the first condition drives the search.
      {"no estimate pays", wide, {{2, ckEqual, 1}, {1, ckEqual, 5}}, 3, true, 0, -1},
      // The unique index wins whatever the estimates say.
      {"unique equality", narrow, {{2, ckEqual, 1}, {1, ckEqual, 5}, {3, ckEqual, 77}}, 0, true, 2, -1},
      // One condition on the cursor's own index is taken as it is.
      {"cursor's index", narrow, {{2, ckGreaterEqual, 1}}, 2, true, 0, -1},
      // A range of C on the cursor's index: the lower bound starts forward scans, the upper one backward scans.
      {"range forward", narrow, {{3, ckGreaterEqual, 100}, {3, ckLessEqual, 105}}, 3, true, 0, 1},
      {"range backward", narrow, {{3, ckGreaterEqual, 100}, {3, ckLessEqual, 105}}, 3, false, 1, 0},
      // Too wide a range for the cost rule: the first condition still drives
      // the scan and its other end still stops it, in either direction.
      {"wide range forward", narrow, {{3, ckGreaterEqual, 100}, {3, ckLessEqual, 300}}, 3, true, 0, 1},
      {"wide range backward", narrow, {{3, ckGreaterEqual, 100}, {3, ckLessEqual, 300}}, 3, false, 1, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    std::vector<TZYRMemoryBlock> keys;
    TZYRScanSearchConditionArray conditions;
    for (const auto& [index, kind, value] : c.Conditions)
      conditions.Add(KeyCondition(c.Table, keys, index, uint8_t(kind), value));
    TCursorState s;
    s.IndexNo = c.CursorIndex;
    c.Table.Apply(s);
    TZYRSearchRequest request;
    request.Cursor = &c.Table.Cursor;
    request.Conditions = &conditions;
    request.SessionID = 1;
    request.FromEdge = true;
    request.Forward = c.Forward;
    c.Table.Table->ChooseSearchConditions(request);
    EXPECT_EQ(request.Primary, c.Primary);
    EXPECT_EQ(request.Secondary, c.Secondary);
  }
}

TEST(TableSearchTest, FailuresGiveTheComparisonsBackAndLeaveTheCursorAsItWas) {
  TSearchTable t(51, 30);
  TCursorState s;
  s.IndexNo = 1;
  s.Filter1 = {{kFieldB, opGreater, 2}, {kFieldC, opNotEqual, 4}};
  t.Apply(s);
  auto expression = t.MakeExpression({{kFieldC, opGreaterEqual, 3}, {kFieldA, opLess, 4}});
  const std::string text = expression->ToString();
  const std::string filter = static_cast<TExpressionDouble*>(t.Cursor.GetFilterExpression())->ToString();
  // A key condition on an index the table does not have.
  std::vector<TZYRMemoryBlock> keys;
  TZYRScanSearchCondition unknown = KeyCondition(t, keys, 1, ckEqual, 2);
  unknown.IndexID = 98765;
  TZYRRecordID id;
  EXPECT_EQ(NativeErrorOf([&] {
              t.Table->FindRecord(&t.Cursor, expression.get(), &unknown, true, true, &id, nullptr, false, false);
            }),
            20058);
  // Rows that fail to read while the cursor's bitmap is built.
  t.Cursor.SetRecordID(t.Rows[3].ID);
  t.Cursor.SetBeforeFirst(false);
  uint8_t* buffer = t.Cursor.GetRecordBuffer().Data();
  t.Table->Rows().FailAfterReads = 2;
  EXPECT_EQ(NativeErrorOf([&] { t.Table->GetRecordCount(&t.Cursor, false); }), 10525);
  t.Table->Rows().FailAfterReads = -1;
  EXPECT_EQ(t.Cursor.GetRecordID(), t.Rows[3].ID);
  EXPECT_FALSE(t.Cursor.GetBeforeFirst());
  EXPECT_EQ(t.Cursor.GetRecordBuffer().Data(), buffer);
  EXPECT_FALSE(t.Cursor.GetRecordBitmap()->GetActive());
  // Everything went back where it came from, in the order it was.
  std::vector<std::string> texts = {expression->ToString(),
                                    static_cast<TExpressionDouble*>(t.Cursor.GetFilterExpression())->ToString()};
  EXPECT_EQ(texts[0].size(), text.size());
  EXPECT_EQ(texts[1].size(), filter.size());
  // The next count builds the bitmap afresh.
  int64_t visible = 0;
  for (const TModelRow& r : t.Rows) visible += t.Visible(s, r);
  EXPECT_EQ(t.Table->GetRecordCount(&t.Cursor, false), visible);
}

}  // namespace
}  // namespace kv::engine::testing
