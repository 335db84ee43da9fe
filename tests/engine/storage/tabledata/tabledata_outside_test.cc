// Outside review of table search and navigation on every table kind: small random tables whose fields hold NULLs,
// duplicates, INT64 extremes, infinities, empty and case-different UTF-8
// strings, with ascending, descending, case-insensitive and two-column
// indexes; random filters, ranges and searches. What a cursor counts, steps
// through both ways, numbers, and finds must equal brute-force filtering of
// a model of the rows, for every index choice.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/Endian.h"
#include "engine/storage/rows/ZYRRecordBitmap.h"
#include "tests/support/TableKindsTestSupport.h"

namespace kv::engine::testing {
namespace {

// Every kind, with the rows' record numbers in physical order where it has them.
const std::vector<TKind>& Kinds() { return AllKinds(); }

// ---- The model ----

// Fields: K integer (unique, the row's name), I largeint, S varchar(20), F double.
enum TField : int32_t { fK, fI, fS, fF };
// Indexed by TField, so the names must keep the order of the enum. The table's field definitions
// are created in that order too, because the code passes TField values as field numbers.
const char* const kNames[] = {"K", "I", "S", "F"};

// The model's copy of one row. An empty optional stands for NULL and is distinct from an empty
// string. K has no NULL form because it is the key under which TNavTable::Rows keeps the row.
struct TValues {
  int32_t K = 0;
  std::optional<int64_t> I;
  std::optional<std::string> S;
  std::optional<double> F;
};

// Simple case folding of the strings used here (ASCII and one Latin-1 pair).
std::string Fold(std::string S) {
  // The cast to uint8_t matters where char is signed, since 0xC3 would otherwise compare as a
  // negative number. Folding changes bytes in place and never the length, so the order of folded
  // strings still follows their code points.
  for (size_t i = 0; i < S.size(); ++i) {
    if (S[i] >= 'A' && S[i] <= 'Z') S[i] = char(S[i] - 'A' + 'a');
    if (uint8_t(S[i]) == 0xC3 && i + 1 < S.size() && uint8_t(S[i + 1]) == 0x84) S[i + 1] = char(0xA4);  // Ä -> ä
  }
  return S;
}

// std::string::compare promises only the sign of its result. Bringing it to -1, 0 or 1 gives the
// comparisons one form, which CompareKey can negate for descending columns.
int Sign(int C) { return C < 0 ? -1 : C > 0 ? 1 : 0; }

// Strings order by folded code points (UTF-8 bytes order alike), then, unless
// case is ignored, by the unfolded ones.
int CompareText(const std::string& A, const std::string& B, bool CaseInsensitive) {
  // For "B" against "ab" the folded forms "b" and "ab" decide and give 1, although the raw byte
  // 'B' is below 'a'. For "A" against "a" the folded forms tie. The answer is then 0 when case is
  // ignored, and otherwise -1 from the raw bytes.
  const int c = Sign(Fold(A).compare(Fold(B)));
  return c != 0 || CaseInsensitive ? c : Sign(A.compare(B));
}

template <class T, class F>
int CompareNullable(const std::optional<T>& A, const std::optional<T>& B, F Compare) {
  // Two NULLs compare as equal, so rows with NULL keys tie in an index. This is an order for
  // sorting only: Holds and DecidedBeforeNull apply the separate rule that a comparison with NULL
  // is never true.
  if (!A || !B) return A ? 1 : B ? -1 : 0;  // NULL first
  return Compare(*A, *B);
}

// The numeric cases compare twice instead of subtracting, because the difference between the INT64
// extremes would overflow. With doubles this makes -0.0 and 0.0 equal. NaN would come out equal to
// everything, so the model can't be used for it. CaseInsensitive matters for S alone.
int CompareField(const TValues& A, const TValues& B, TField Field, bool CaseInsensitive) {
  switch (Field) {
    case fK: return Sign((A.K > B.K) - (A.K < B.K));
    case fI: return CompareNullable(A.I, B.I, [](int64_t x, int64_t y) { return (x > y) - (x < y); });
    case fS: return CompareNullable(A.S, B.S, [&](const std::string& x, const std::string& y) {
        return CompareText(x, y, CaseInsensitive);
      });
    case fF: return CompareNullable(A.F, B.F, [](double x, double y) { return (x > y) - (x < y); });
  }
  return 0;
}

struct TIndexColumn {
  TField Field;
  bool Descending = false;
  bool CaseInsensitive = false;
};

// An index as both the engine and the model see it. TNavTable's constructor creates the real index
// from the shape, and CompareKey orders model rows by the same columns and flags.
struct TColumnIndexShape {
  const char* Name;
  std::vector<TIndexColumn> Columns;
  bool Unique = false;
};

// 0 stands for no index (physical order).
const std::vector<TColumnIndexShape>& IndexShapes() {
  // A position in this list is the IndexNo used throughout, and TNavTable::IndexIDs runs parallel
  // to it. The NULL comparison test names ByI and ByK by their positions 1 and 5, so a new shape
  // belongs at the end.
  static const std::vector<TColumnIndexShape> shapes = {
      {"", {}},
      {"ByI", {{fI}}},
      {"BySci", {{fS, false, true}}},
      {"BySdescI", {{fS, true, false}, {fI}}},
      {"ByFdesc", {{fF, true}}},
      {"ByK", {{fK, true}}, true},
      {"ByIdescSci", {{fI, true}, {fS, false, true}}},
  };
  return shapes;
}

bool IsNull(const TValues& V, TField F) {
  return F == fI ? !V.I : F == fS ? !V.S : F == fF ? !V.F : false;
}

// Whether a range bound admits the row, as a comparison: only when a column
// that decides it comes before any NULL (in the row or the bound) over the
// columns the bound fixes; a comparison with NULL holds for no row.
bool DecidedBeforeNull(const TColumnIndexShape& Index, const TValues& Row, const TValues& Key, int32_t Count) {
  for (int32_t i = 0; i < Count && i < int32_t(Index.Columns.size()); ++i) {
    const TIndexColumn& c = Index.Columns[size_t(i)];
    if (IsNull(Row, c.Field) || IsNull(Key, c.Field)) return false;
    if (CompareField(Row, Key, c.Field, c.CaseInsensitive) != 0) return true;
  }
  return true;
}

// The row against a key of the index's first Count columns.
int CompareKey(const TColumnIndexShape& Index, const TValues& Row, const TValues& Key, int32_t Count) {
  // A negative result means that the row comes before the key in index order, not that its value
  // is smaller. Under ByIdescSci a row with I = 7 against a key with I = 0 compares as 1 and is
  // turned into -1. The turn applies to NULL as well, so NULLs come last in a descending column. A
  // Count beyond the index's columns is cut to what exists.
  for (int32_t i = 0; i < Count && i < int32_t(Index.Columns.size()); ++i) {
    const TIndexColumn& c = Index.Columns[size_t(i)];
    int r = CompareField(Row, Key, c.Field, c.CaseInsensitive);
    if (c.Descending) r = -r;
    if (r != 0) return r;
  }
  return 0;
}

// Constant is a whole TValues, but the comparison reads the member chosen by Field and ignores the
// rest.
struct TCondition {
  TField Field;
  TCompareOp Op;
  TValues Constant;  // the value of Field
  bool CaseInsensitive = false;
};

// SQL's rule: a comparison with NULL holds for no row.
bool Holds(const TCondition& C, const TValues& Row) {
  // The row alone is tested for NULL here. A NULL constant must be kept out by the caller, because
  // CompareNullable ranks any value above NULL and opGreater would then hold.
  if (IsNull(Row, C.Field)) return false;
  const int c = CompareField(Row, C.Constant, C.Field, C.CaseInsensitive);
  switch (C.Op) {
    case opEqual: return c == 0;
    case opLess: return c < 0;
    case opGreater: return c > 0;
    case opLessEqual: return c <= 0;
    case opGreaterEqual: return c >= 0;
    case opNotEqual: return c != 0;
    default: return false;
  }
}

// An empty list holds for every row, so a state without filters needs no special case.
bool HoldsAll(const std::vector<TCondition>& Cs, const TValues& Row) {
  return std::all_of(Cs.begin(), Cs.end(), [&](const TCondition& C) { return Holds(C, Row); });
}

// Only = -1 prints the four fields, and any other value prints that field alone. The enum has a
// fixed underlying type, so -1 is a valid value for it although no enumerator has it.
std::string Text(const TValues& V, TField Only = TField(-1)) {
  std::string s;
  auto add = [&](TField F, const std::string& T) {
    if (Only == TField(-1) || Only == F) s += (s.empty() ? "" : " ") + std::string(kNames[F]) + "=" + T;
  };
  add(fK, std::to_string(V.K));
  add(fI, V.I ? std::to_string(*V.I) : "NULL");
  add(fS, V.S ? "'" + *V.S + "'" : "NULL");
  add(fF, V.F ? std::to_string(*V.F) : "NULL");
  return s;
}

std::string Describe(const std::vector<TCondition>& Cs) {
  // Indexed by the number of the operator, so the order here has to match TCompareOp.
  // RandomConditions relies on the same range, 0 to 5, when it draws an operator.
  static const char* const ops[] = {"=", "<", ">", "<=", ">=", "<>"};
  std::string s;
  for (const TCondition& c : Cs)
    s += (s.empty() ? "" : " AND ") + Text(c.Constant, c.Field) + (c.CaseInsensitive ? "(ci)" : "") + " op " +
         ops[c.Op];
  return s.empty() ? "-" : s;
}

// With eight choices, a table of 40 rows is bound to hold duplicates. The neighbours of both
// extremes show up a bound that is off by one, and the extremes themselves show up one that is
// moved by adding or subtracting one and wraps.
const std::vector<std::optional<int64_t>> kInts = {std::numeric_limits<int64_t>::min(),
                                                   std::numeric_limits<int64_t>::min() + 1,
                                                   -1,
                                                   0,
                                                   7,
                                                   std::numeric_limits<int64_t>::max() - 1,
                                                   std::numeric_limits<int64_t>::max(),
                                                   std::nullopt};
// Pairs such as "a" and "A", or "\xC3\xA4" and "\xC3\x84", tie in a case-insensitive index and
// differ in a case-sensitive one. "a", "ab" and the long run of a's are prefixes of one another,
// so length has to decide between them.
const std::vector<std::optional<std::string>> kTexts = {"",   "a",  "A",  "ab", "Ab",         "b",
                                                        "B",  "zz", "\xC3\xA4", "\xC3\x84", "aaaaaaaaaaaaaaaaaaaa",
                                                        std::nullopt};
// -0.0 and 0.0 have different bits and equal values, so an index may hold them in either order and
// Ordered accepts both. NaN is left out because CompareField can't order it, and it has its own
// test further down.
const std::vector<std::optional<double>> kFloats = {-std::numeric_limits<double>::infinity(), -1.5, -0.0, 0.0, 2.5,
                                                    1e308, std::numeric_limits<double>::infinity(), std::nullopt};

// ---- A table of one kind and its model ----

struct TRangeEnd {
  // The key carries four values, but Count says how many leading columns of the index take part.
  // The other values are ignored by CompareKey and DecidedBeforeNull.
  TValues Key;
  int32_t Count = 1;
  bool Exclusive = false;
};

// One complete setting of a cursor. Apply gives it to the engine and Visible evaluates it on the
// model, so anything added here must be handled in both. IndexNo is a position in IndexShapes, not
// the engine's own index ID.
struct TState {
  int32_t IndexNo = 0;
  std::vector<TCondition> Filter1, Filter2;
  std::optional<TRangeEnd> Start, End;
  std::string Describe() const {
    // The qualified name is needed because this member hides the free function Describe.
    std::string s = std::string("index ") + (IndexNo ? IndexShapes()[size_t(IndexNo)].Name : "none") + " filters [" +
                    testing::Describe(Filter1) + "] [" + testing::Describe(Filter2) + "]";
    // The number after the slash is the count of key columns, and a following x marks an exclusive
    // bound: "/2x" is an exclusive bound on two columns.
    if (Start) s += " start " + Text(Start->Key) + "/" + std::to_string(Start->Count) + (Start->Exclusive ? "x" : "");
    if (End) s += " end " + Text(End->Key) + "/" + std::to_string(End->Count) + (End->Exclusive ? "x" : "");
    return s;
  }
};

// Holds an engine table together with Rows, the model of its contents. A change has to reach both.
// Insert, Fill and RandomChange see to that, while a test that deletes through another client must
// erase the row from Rows itself.
class TNavTable {
 public:
  // The connect callback captures Db by reference, so the database has to outlive this object. The
  // tests declare the database first for that reason. The seed makes a failing round repeatable
  // with the same standard library.
  TNavTable(TKindDatabase& Db, uint32_t Seed)
      : Rng(Seed), Client(Db.Data(), "T", [&Db](TSessionDouble& S) { return Db.Connect(S); }) {
    Client.Session.Tables = {"T"};
    TZYRIndexDefs indexes;
    // Starts at 1 because shape 0 means no index and has nothing to create.
    for (size_t i = 1; i < IndexShapes().size(); ++i) {
      const TColumnIndexShape& shape = IndexShapes()[i];
      TZYRIndexDef* d = indexes.AddIndexDef();
      d->SetName(shape.Name);
      d->SetUnique(shape.Unique);
      d->SetColumnCount(int32_t(shape.Columns.size()));
      for (size_t c = 0; c < shape.Columns.size(); ++c) {
        d->GetColumn(int32_t(c)).SetFieldName(kNames[shape.Columns[c].Field]);
        d->GetColumn(int32_t(c)).SetDescending(shape.Columns[c].Descending);
        d->GetColumn(int32_t(c)).SetCaseInsensitive(shape.Columns[c].CaseInsensitive);
      }
    }
    Client.Create({{"K", aftInteger}, {"I", aftLargeInt}, {"S", aftVarchar, 20}, {"F", aftDouble}}, indexes, {});
    // -1 selects physical order and takes slot 0, which keeps IndexIDs aligned with IndexShapes.
    // The other IDs are looked up by name once the table exists, so nothing depends on how the
    // engine numbers its indexes.
    IndexIDs.push_back(-1);
    for (size_t i = 1; i < IndexShapes().size(); ++i)
      IndexIDs.push_back(Client.Table->GetIndexDefs().FindByName(IndexShapes()[i].Name)->GetObjectID());
  }

  int32_t Random(int32_t Low, int32_t High) { return std::uniform_int_distribution<int32_t>(Low, High)(Rng); }
  template <class T>
  const T& Pick(const std::vector<T>& V) {
    // Random includes both ends, hence the -1. The vector must not be empty, since a distribution
    // from 0 to -1 is undefined.
    return V[size_t(Random(0, int32_t(V.size()) - 1))];
  }

  const TZYRFieldDefs& Fields() { return Client.Fields(); }

  // Record must be the client's current record buffer. The setters go through the cursor, while
  // the empty string is written straight into Record, and both have to end up in the same row.
  void WriteValues(uint8_t* Record, const TValues& V) {
    auto set = [&](TField F, TZYRVariant& Value) { Client.Cursor.CursorSetFieldValue(Value, F, nullptr, true); };
    (void)Record;
    // A variant stays unset for a NULL value but is still handed to the setter, so that an update
    // can replace an earlier value by NULL.
    TZYRVariant k, i, s, f;
    k.SetAsInteger(V.K);
    if (V.I) i.SetAsLargeInt(*V.I);
    if (V.S) s.SetAsString(*V.S);
    if (V.F) f.SetAsDouble(*V.F);
    set(fK, k);
    set(fI, i);
    set(fS, s);
    set(fF, f);
    // An empty string given to a setter leaves the value NULL: store it by hand.
    if (V.S && V.S->empty()) {
      const TZYRFieldDef& field = *Fields().GetItem(fS);
      // Zeroed data is a string that ends at its first byte. Clearing the field's bit afterwards
      // marks it as not NULL. Without that second step the engine would hold NULL where the model
      // holds an empty string, and their filters would disagree.
      std::memset(Record + field.GetMemoryOffset(), 0, size_t(field.GetMemoryDataSize()));
      SetBitValue(false, fS, Record);
    }
  }

  // The model is changed after the engine, so an insert that throws leaves Rows as it was.
  void Insert(const TValues& V) {
    Client.New();
    WriteValues(Client.Record(), V);
    Client.Insert();
    Rows[V.K] = V;
  }

  void Fill(int Count, bool Holes) {
    std::vector<int32_t> ks(static_cast<size_t>(Count));
    // Multiples of 3 leave gaps between keys: 40 rows take K from 0 to 117. Range bounds and
    // constants from RandomValues can therefore fall on a row, between two rows or outside them.
    for (int i = 0; i < Count; ++i) ks[size_t(i)] = i * 3;
    // Inserting in shuffled order keeps physical order apart from K order, so a walk that used the
    // wrong one would be noticed.
    std::shuffle(ks.begin(), ks.end(), Rng);
    for (int32_t k : ks) Insert({k, Pick(kInts), Pick(kTexts), Pick(kFloats)});
    if (!Holes) return;
    for (const TZYRRecordID& id : Client.RowIDs())
      if (Random(0, 6) == 0) {
        ASSERT_TRUE(Client.Read(id));
        // K has to be taken from the record buffer while it still holds the row just read.
        // DeleteRecord then acts on the cursor that this read positioned.
        Rows.erase(KOf(Client.Record()));
        Client.Table->DeleteRecord(&Client.Cursor);
      }
  }

  // Searches by reading rows one after another, so it overwrites the client's record buffer.
  // Callers that need a cursor position have to set it after this call.
  TZYRRecordID RowOf(int32_t K) {
    for (const TZYRRecordID& id : Client.RowIDs())
      if (Client.Read(id) && KOf(Client.Record()) == K) return id;
    ADD_FAILURE() << "no row " << K;
    return {};
  }

  // Inserts, updates or deletes a random row through the cursor; says which.
  std::string RandomChange() {
    // 0 inserts, 1 updates and 2 deletes. An empty table leaves insertion as the one possible
    // change.
    const int op = Rows.empty() ? 0 : Random(0, 2);
    if (op == 0) {
      // New keys count up from 1000, well above the 117 that Fill reaches with 40 rows, so they
      // can't clash in the unique index ByK.
      const TValues v{FNextK++, Pick(kInts), Pick(kTexts), Pick(kFloats)};
      Insert(v);
      return "insert " + Text(v);
    }
    auto it = Rows.begin();
    std::advance(it, Random(0, int32_t(Rows.size()) - 1));
    const int32_t k = it->first;
    const TZYRRecordID id = RowOf(k);
    if (op == 1) {
      // The update keeps K, so the row stays under the same key in Rows while its other index keys
      // move.
      TValues v{k, Pick(kInts), Pick(kTexts), Pick(kFloats)};
      Client.Update(id, [&] { WriteValues(Client.Record(), v); });
      Rows[k] = v;
      return "update to " + Text(v);
    }
    Client.Delete(id);
    Rows.erase(k);
    return "delete K=" + std::to_string(k);
  }

  int32_t KOf(const uint8_t* Record) { return LoadLE32s(Record + Fields().GetItem(fK)->GetMemoryOffset()); }

  // The rows in the order of the cursor's index with no filter: the index's
  // own walk (equal keys in the tree's order), checked against the model's
  // key order; physical order without an index.
  std::vector<int32_t> Ordered(int32_t IndexNo) {
    // Applies its own state without filters or range, which replaces whatever the cursor was set
    // to. A caller in the middle of a round must apply its state again afterwards.
    TState none;
    none.IndexNo = IndexNo;
    Apply(none);
    std::vector<int32_t> ks = Walk(true);
    EXPECT_EQ(ks.size(), Rows.size());
    if (IndexNo != 0) {
      // Neighbours may tie, as two rows with I = 7 do under ByI, so the check is "not greater".
      // The order among ties is taken from the engine. The 8 exceeds the columns of any shape
      // here, so CompareKey compares whole keys.
      for (size_t i = 1; i < ks.size(); ++i)
        EXPECT_LE(CompareKey(IndexShapes()[size_t(IndexNo)], Rows[ks[i - 1]], Rows[ks[i]], 8), 0)
            << "index " << IndexShapes()[size_t(IndexNo)].Name << ": " << Text(Rows[ks[i - 1]]) << " before "
            << Text(Rows[ks[i]]);
    }
    return ks;
  }

  bool Visible(const TState& S, const TValues& Row) {
    // A range is meaningful in index order alone, so it is ignored when there is no index.
    if (S.IndexNo != 0) {
      const TColumnIndexShape& ix = IndexShapes()[size_t(S.IndexNo)];
      if (S.Start) {
        const int c = CompareKey(ix, Row, S.Start->Key, S.Start->Count);
        // Comparison is in index order. Under ByFdesc with an inclusive start at F = 2.5, a row
        // with 1e308 lies before the start and is dropped, while one with 0.0 lies after it and
        // stays.
        if (S.Start->Exclusive ? c <= 0 : c < 0) return false;
        // Position is not enough when NULL is involved. Under ByFdesc a row with F NULL sorts
        // after a start of 2.5 and passes the test above, yet its comparison with the bound is not
        // true, so the row is dropped here.
        if (!DecidedBeforeNull(ix, Row, S.Start->Key, S.Start->Count)) return false;
      }
      if (S.End) {
        const int c = CompareKey(ix, Row, S.End->Key, S.End->Count);
        if (S.End->Exclusive ? c >= 0 : c > 0) return false;
        if (!DecidedBeforeNull(ix, Row, S.End->Key, S.End->Count)) return false;
      }
    }
    return HoldsAll(S.Filter1, Row) && HoldsAll(S.Filter2, Row);
  }

  // The engine's form of the conditions that HoldsAll evaluates on the model. The optionals are
  // dereferenced without a test, so a condition with a NULL constant must not get here.
  std::unique_ptr<TExpressionDouble> Expression(const std::vector<TCondition>& Cs) {
    auto e = std::make_unique<TExpressionDouble>(&Fields());
    for (const TCondition& c : Cs) {
      switch (c.Field) {
        case fK: e->Compare(kNames[fK], c.Op, c.Constant.K); break;
        case fI: e->Compare(kNames[fI], c.Op, *c.Constant.I); break;
        case fS: e->Compare(kNames[fS], c.Op, *c.Constant.S, c.CaseInsensitive); break;
        case fF: {
          // The comparison is created with a placeholder 0, and its constant is then replaced by
          // the double itself. This way infinities and 1e308 pass through no other number type.
          TComparisonDouble& d = e->Compare(kNames[fF], c.Op, 0);
          d.Constant.Clear(bftFloat);
          d.Constant.SetAsDouble(*c.Constant.F);
          break;
        }
      }
    }
    return e;
  }

  // Builds a key in the layout of a record. Each field starts out marked NULL, and put clears the
  // mark for a field that has a value, so a NULL in the bound reaches the engine as NULL and not
  // as zero.
  TZYRMemoryBlock RangeKey(const TRangeEnd& End) {
    TZYRMemoryBlock key = Client.Cursor.CursorAllocKeyBuffer();
    const TZYRFieldDefs& fields = Fields();
    std::memset(key.Data(), 0, size_t(fields.GetRecordBufferSize()));
    for (int32_t f = 0; f < 4; ++f) SetBitValue(true, f, key.Data());
    auto put = [&](int32_t F, const void* P, size_t N) {
      std::memcpy(key.Data() + fields.GetItem(F)->GetMemoryOffset(), P, N);
      SetBitValue(false, F, key.Data());
    };
    put(fK, &End.Key.K, 4);
    if (End.Key.I) put(fI, &*End.Key.I, 8);
    // The extra byte copies the terminating zero. The string and its terminator must fit the
    // field, which is declared with 20 characters.
    if (End.Key.S) put(fS, End.Key.S->c_str(), End.Key.S->size() + 1);
    if (End.Key.F) put(fF, &*End.Key.F, 8);
    return key;
  }

  // Sets each part of the state even when it is empty, so that no filter, key, count or exclusive
  // flag survives from the state before.
  void Apply(const TState& S) {
    TZYRCursor& c = Client.Cursor;
    c.SetIndexID(IndexIDs[size_t(S.IndexNo)]);
    c.SetFirstFilterExpression(S.Filter1.empty() ? nullptr : Expression(S.Filter1));
    c.SetSecondFilterExpression(S.Filter2.empty() ? nullptr : Expression(S.Filter2));
    c.GetRangeStartKey() = S.Start ? RangeKey(*S.Start) : TZYRMemoryBlock();
    c.GetRangeEndKey() = S.End ? RangeKey(*S.End) : TZYRMemoryBlock();
    c.SetRangeStartKeyFieldCount(S.Start ? S.Start->Count : 0);
    c.SetRangeStartExclusive(S.Start && S.Start->Exclusive);
    c.SetRangeEndKeyFieldCount(S.End ? S.End->Count : 0);
    c.SetRangeEndExclusive(S.End && S.End->Exclusive);
    // Drops the view built for the previous state, so that the next read or count builds one for
    // the new filters and range.
    c.SetRecordBitmap(nullptr);
    c.SetUnorderedBitmap(false);
    c.SetToBegin();
  }

  // K runs from -1 to 120, one below the smallest key that Fill gives 40 rows and a little above
  // the largest.
  TValues RandomValues() { return {Random(-1, 3 * 40), Pick(kInts), Pick(kTexts), Pick(kFloats)}; }

  std::vector<TCondition> RandomConditions(int Max) {
    std::vector<TCondition> r;
    // A draw with a NULL or empty constant is skipped but still uses up its turn, so the result
    // may be empty. A kept condition may bring a second one with it, so there can be up to twice
    // Max.
    for (int n = Random(0, Max); n > 0; --n) {
      TCondition c{TField(Random(0, 3)), TCompareOp(Random(0, 5)), RandomValues(), Random(0, 1) == 1};
      // Comparisons with a NULL constant are the SQL layer's to settle.
      // (an empty string constant is NULL to the expression too).
      if ((c.Field == fI && !c.Constant.I) || (c.Field == fS && (!c.Constant.S || c.Constant.S->empty())) ||
          (c.Field == fF && !c.Constant.F))
        continue;
      r.push_back(c);
      // Now and then the same field bounded from the other side, or contradicted.
      if (Random(0, 3) == 0) {
        TCondition d = c;
        // The second condition takes new constants and falls back to the first one's where the new
        // value is NULL or empty, so it stays usable in Expression. I > 7 may gain I <= 0, which
        // no row satisfies. K keeps its constant, and only the operator varies.
        d.Constant = RandomValues();
        d.Constant.K = c.Constant.K;
        d.Constant.I = d.Constant.I ? d.Constant.I : c.Constant.I;
        d.Constant.S = d.Constant.S && !d.Constant.S->empty() ? d.Constant.S : c.Constant.S;
        d.Constant.F = d.Constant.F ? d.Constant.F : c.Constant.F;
        d.Op = TCompareOp(Random(0, 4));
        r.push_back(d);
      }
    }
    return r;
  }

  TState RandomState() {
    TState s;
    s.IndexNo = Random(0, int32_t(IndexShapes().size()) - 1);
    if (Random(0, 1)) s.Filter1 = RandomConditions(2);
    if (Random(0, 3) == 0) s.Filter2 = RandomConditions(2);
    // Two in five states with an index try a range. Each end is then present two times in three,
    // so a range may be open on either side or missing. The ends are drawn independently, so the
    // start may lie beyond the end and leave an empty view.
    if (s.IndexNo != 0 && Random(0, 4) < 2) {
      const int32_t columns = int32_t(IndexShapes()[size_t(s.IndexNo)].Columns.size());
      auto end = [&] {
        TRangeEnd e;
        e.Key = RandomValues();
        e.Count = Random(1, columns);
        e.Exclusive = Random(0, 1);
        return e;
      };
      if (Random(0, 2) != 0) s.Start = end();
      if (Random(0, 2) != 0) s.End = end();
    }
    return s;
  }

  // Starts outside the rows and leaves the cursor past the end it ran towards. The tests rely on
  // that when they take another step right after a walk.
  std::vector<int32_t> Walk(bool Forward) {
    TZYRCursor& c = Client.Cursor;
    if (Forward)
      c.SetToBegin();
    else
      c.CursorSetToEnd();
    std::vector<int32_t> ks;
    // A correct walk needs one step for each row and one that fails. The limit of two steps beyond
    // the number of rows turns a cursor that goes round in circles into a list that is too long,
    // not into an endless test.
    for (size_t guard = 0; guard <= Rows.size() + 1; ++guard) {
      if (Client.Table->GetNextRecord(&c, Forward ? nmNext : nmPrior) != nsRead) break;
      ks.push_back(KOf(Client.Record()));
    }
    return ks;
  }

  std::mt19937 Rng;
  TAnyClient Client;
  std::vector<int32_t> IndexIDs;
  // Reading with operator[] adds an empty row for an unknown K, so it must be used only with a K
  // known to be in the model.
  std::map<int32_t, TValues> Rows;  // by K

 private:
  int32_t FNextK = 1000;  // K of the next row a change inserts
};

// Lists are compared as text so that a failure shows both in full.
std::string KText(const std::vector<int32_t>& Ks) {
  std::string s;
  for (int32_t k : Ks) s += std::to_string(k) + " ";
  return s;
}

TEST(TableDataOutside, StepsCountsNumbersAndSearchesMatchBruteForce) {
  for (const TKind& kind : Kinds()) {
    for (uint32_t seed : {11u, 12u}) {
      std::unique_ptr<TKindDatabase> db = kind.Make();
      TNavTable t(*db, seed);
      t.Fill(40, kind.Changes);
      std::vector<std::vector<int32_t>> ordered;
      // The order of each index is recorded once up front because it holds the engine's order
      // among ties, which the model can't work out. It goes stale with any change to the rows.
      for (size_t i = 0; i < IndexShapes().size(); ++i) ordered.push_back(t.Ordered(int32_t(i)));
      for (int round = 0; round < 50; ++round) {
        const TState s = t.RandomState();
        SCOPED_TRACE(std::string(kind.Name) + " seed " + std::to_string(seed) + " round " + std::to_string(round) +
                     ": " + s.Describe());
        t.Apply(s);
        TZYRCursor& c = t.Client.Cursor;
        TZYRTableData& table = *t.Client.Table;
        if (kind.Changes && round % 2 == 1) {
          // A change through the cursor whose view is built: the view it
          // keeps is the one a rebuild gives.
          table.GetRecordCount(&c, false);
          const std::string change = t.RandomChange();
          SCOPED_TRACE(change);
          const std::vector<int32_t> kept = t.Walk(true);
          // The walk before this used the view kept up through the change. Dropping it forces the
          // next walk to build a new one from the table, and the two must agree.
          c.SetRecordBitmap(nullptr);
          ASSERT_EQ(KText(kept), KText(t.Walk(true)));
          // The change may have moved rows in any index, so each order is taken again. Ordered
          // leaves the cursor on an unfiltered state, which is why s has to be applied again after
          // the loop.
          for (size_t i = 0; i < IndexShapes().size(); ++i) ordered[i] = t.Ordered(int32_t(i));
          t.Apply(s);
        }
        std::vector<int32_t> expected;
        // The expected view is the engine's full order reduced by the model's filter and range. An
        // error in the order itself is caught in Ordered.
        for (int32_t k : ordered[size_t(s.IndexNo)])
          if (t.Visible(s, t.Rows[k])) expected.push_back(k);
        ASSERT_EQ(KText(t.Walk(true)), KText(expected));
        // Stepping past either end stays there.
        EXPECT_EQ(table.GetNextRecord(&c, nmNext), nsAfterLast);
        EXPECT_EQ(table.GetRecNo(&c), -1);
        std::vector<int32_t> backward = t.Walk(false);
        std::reverse(backward.begin(), backward.end());
        ASSERT_EQ(KText(backward), KText(expected));
        EXPECT_NE(table.GetNextRecord(&c, nmPrior), nsRead);
        EXPECT_EQ(table.GetRecNo(&c), -1);
        ASSERT_EQ(table.GetRecordCount(&c, false), int64_t(expected.size()));
        // Record numbers, where the cursor's view numbers them.
        if (s.IndexNo != 0 || c.NeedsBitmap() || kind.PhysicalRecNo) {
          // Checks a sample of the record numbers. With 12 rows the stride is 3 and positions 0,
          // 3, 6 and 9 are visited, which are record numbers 1, 4, 7 and 10.
          for (size_t k = 0; k < expected.size(); k += 1 + expected.size() / 5) {
            table.SetRecNo(&c, int64_t(k + 1));
            ASSERT_EQ(table.GetNextRecord(&c, nmCurrent), nsRead);
            EXPECT_EQ(t.KOf(t.Client.Record()), expected[k]) << "recno " << k + 1;
            EXPECT_EQ(table.GetRecNo(&c), int64_t(k + 1));
          }
          if (!expected.empty()) {
            // A number beyond the last row is no error: the cursor settles on the last row. Zero,
            // tested further down, is refused.
            table.SetRecNo(&c, int64_t(expected.size()) + 5);
            ASSERT_EQ(table.GetNextRecord(&c, nmCurrent), nsRead);
            EXPECT_EQ(t.KOf(t.Client.Record()), expected.back());
          }
        }
        EXPECT_NE(NativeErrorOf([&] { table.SetRecNo(&c, 0); }), 0);
        // A search: the first match in the cursor's order, the cursor left
        // where it was when there is none.
        const std::vector<TCondition> search = t.RandomConditions(3);
        // With no search condition the rest of the round has nothing to check.
        if (search.empty()) continue;
        SCOPED_TRACE("search " + Describe(search));
        auto first = std::find_if(expected.begin(), expected.end(),
                                  [&](int32_t k) { return HoldsAll(search, t.Rows[k]); });
        c.SetToBegin();
        std::unique_ptr<TExpressionDouble> e = t.Expression(search);
        const bool found = table.LocateByExpression(&c, e.get());
        ASSERT_EQ(found, first != expected.end());
        if (found) {
          EXPECT_EQ(t.KOf(t.Client.Record()), *first);
        } else {
          EXPECT_TRUE(c.GetBeforeFirst());
        }
        // Backward from the end: the last match; from a record in the
        // middle of the view, either way: the nearest match beyond it.
        auto id = [&](int32_t K) { return t.RowOf(K); };
        // Without From, the fourth argument asks FindRecord to start at the end that suits the
        // direction, so a backward search begins at the last row even though the cursor was set to
        // the beginning. With From, the record ID and both cleared flags make that row the
        // starting point.
        auto searchFrom = [&](std::optional<size_t> From, bool Forward) -> std::optional<int32_t> {
          std::unique_ptr<TExpressionDouble> x = t.Expression(search);
          if (From) {
            c.SetRecordID(id(expected[*From]));
            c.SetBeforeFirst(false);
            c.SetAfterLast(false);
          } else {
            c.SetToBegin();
          }
          TZYRRecordID hit;
          if (!table.FindRecord(&c, x.get(), nullptr, !From, Forward, &hit, nullptr, false, false)) return std::nullopt;
          EXPECT_TRUE(t.Client.Read(hit));
          return t.KOf(t.Client.Record());
        };
        auto model = [&](std::optional<size_t> From, bool Forward) -> std::optional<int32_t> {
          const int64_t n = int64_t(expected.size());
          // Starts one row beyond From, so the starting row is never its own match. From position
          // 5 backward the first row tried is 4. For an empty view the backward start is -1, and
          // the loop ends at once.
          for (int64_t i = From ? int64_t(*From) + (Forward ? 1 : -1) : (Forward ? 0 : n - 1); i >= 0 && i < n;
               i += Forward ? 1 : -1)
            if (HoldsAll(search, t.Rows[expected[size_t(i)]])) return expected[size_t(i)];
          return std::nullopt;
        };
        EXPECT_EQ(searchFrom(std::nullopt, false), model(std::nullopt, false)) << "backward from the end";
        if (!expected.empty()) {
          const size_t middle = expected.size() / 2;
          EXPECT_EQ(searchFrom(middle, true), model(middle, true)) << "forward from K=" << expected[middle];
          EXPECT_EQ(searchFrom(middle, false), model(middle, false)) << "backward from K=" << expected[middle];
        }
        // Every match, into a bitmap.
        std::vector<int32_t> all;
        // Taken from the rows in view, since the search must still respect the cursor's filters
        // and range.
        for (int32_t k : expected)
          if (HoldsAll(search, t.Rows[k])) all.push_back(k);
        TZYRRecordBitmap bitmap(&table);
        bitmap.PrepareForTable();
        std::unique_ptr<TExpressionDouble> e2 = t.Expression(search);
        c.SetToBegin();
        table.FindRecord(&c, e2.get(), nullptr, true, true, nullptr, &bitmap, true, false);
        std::vector<int32_t> got;
        // The bitmap numbers its records from 1. Its order need not be that of the index, so both
        // lists are sorted and compared as sets.
        for (int64_t n = 1; n <= bitmap.GetCount(); ++n) {
          ASSERT_TRUE(t.Client.Read(bitmap.GetRecordID(n)));
          got.push_back(t.KOf(t.Client.Record()));
        }
        std::sort(got.begin(), got.end());
        std::sort(all.begin(), all.end());
        EXPECT_EQ(KText(got), KText(all));
      }
    }
  }
}


// A table of one kind with rows K = 0, 3, ..., whose I is NULL for every
// third row and K otherwise, an S of "a" or NULL likewise, F 0.
std::unique_ptr<TNavTable> SmallTable(TKindDatabase& Db, int Rows) {
  auto t = std::make_unique<TNavTable>(Db, 1);
  // S is "a" wherever it is not NULL, and F is 0 throughout. An index on F therefore holds nothing
  // but ties, and stepping through it depends on telling equal keys apart.
  for (int r = 0; r < Rows; ++r) {
    const bool null = r % 3 == 0;
    t->Insert({r * 3, null ? std::nullopt : std::optional<int64_t>(r * 3),
               null ? std::nullopt : std::optional<std::string>("a"), 0.0});
  }
  return t;
}

// Another step beyond the end (before the start) a cursor reached stays
// there, whatever the order it steps in.
TEST(TableDataOutside, StepsPastTheEndsStayThere) {
  for (const TKind& kind : Kinds()) {
    for (int32_t indexNo = 0; indexNo < int32_t(IndexShapes().size()); ++indexNo) {
      for (bool filtered : {false, true}) {
        SCOPED_TRACE(std::string(kind.Name) + " index " + std::to_string(indexNo) + (filtered ? " filtered" : ""));
        std::unique_ptr<TKindDatabase> db = kind.Make();
        std::unique_ptr<TNavTable> t = SmallTable(*db, 6);
        TState s;
        s.IndexNo = indexNo;
        // K >= 0 holds for each of the rows, so both variants must step through the same six, once
        // plainly and once through a filter.
        if (filtered) s.Filter1 = {{fK, opGreaterEqual, TValues{0, std::nullopt, std::nullopt, std::nullopt}}};
        t->Apply(s);
        TZYRTableData& table = *t->Client.Table;
        TZYRCursor& c = t->Client.Cursor;
        ASSERT_EQ(t->Walk(true).size(), 6u);
        // The second pass starts from a cursor that is already past the end, which is a different
        // starting point from the last row.
        for (int again = 0; again < 2; ++again) {
          EXPECT_EQ(table.GetNextRecord(&c, nmNext), nsAfterLast);
          EXPECT_TRUE(c.GetAfterLast());
          EXPECT_EQ(table.GetRecNo(&c), -1);
        }
        ASSERT_EQ(t->Walk(false).size(), 6u);
        for (int again = 0; again < 2; ++again) {
          EXPECT_EQ(table.GetNextRecord(&c, nmPrior), nsBeforeFirst);
          EXPECT_TRUE(c.GetBeforeFirst());
          EXPECT_EQ(table.GetRecNo(&c), -1);
        }
      }
    }
  }
}


// A comparison with NULL holds for no row, whichever way the search meets
// it: driving the index scan, tested on each row while another condition
// drives, merged with another bound, or as a cursor range kept up by the
// cursor's own inserts. Rows: K = 0, 3, ..., 15; I NULL for K 0 and 9.
TEST(TableDataOutside, ComparisonsWithNullHoldForNoRowOnEveryPath) {
  const std::optional<int64_t> none;
  // Builds a constant with one field set. K can't be NULL and stays 0, which does no harm because
  // a condition reads only its own field.
  auto value = [](TField F, int64_t V) {
    TValues v{0, std::nullopt, std::nullopt, std::nullopt};
    if (F == fK) v.K = int32_t(V);
    if (F == fI) v.I = V;
    return v;
  };
  TValues nullKey{0, std::nullopt, std::nullopt, std::nullopt};
  struct TCase {
    const char* Name;
    TState State;
    std::vector<int32_t> Expected;  // K, in the cursor's order
  };
  const int32_t byI = 1, byK = 5;
  // In "range from NULL" the order alone would admit each row, since NULL sorts first and the
  // start is inclusive. The comparison rule leaves none. In "range up to 100" the rows 0 and 9
  // sort before the bound and are left out for the same reason.
  const std::vector<TCase> cases = {
      {"I < 100 driving", {byI, {{fI, opLess, value(fI, 100)}}, {}, {}, {}}, {3, 6, 12, 15}},
      {"I < 100 tested while K = 9 drives",
       {byK, {{fK, opEqual, value(fK, 9)}, {fI, opLess, value(fI, 100)}}, {}, {}, {}}, {}},
      {"I <= 100 tested while K >= 6 drives",
       {byK, {{fK, opGreaterEqual, value(fK, 6)}, {fI, opLessEqual, value(fI, 100)}}, {}, {}, {}}, {15, 12, 6}},
      {"range up to 100", {byI, {}, {}, std::nullopt, TRangeEnd{value(fI, 100), 1, false}}, {3, 6, 12, 15}},
      {"range from NULL with I = 6", {byI, {{fI, opEqual, value(fI, 6)}}, {}, TRangeEnd{nullKey, 1, true}, {}}, {}},
      {"range from NULL", {byI, {}, {}, TRangeEnd{nullKey, 1, false}, {}}, {}},
  };
  (void)none;
  for (const TKind& kind : Kinds()) {
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(kind.Name) + ": " + c.Name);
      std::unique_ptr<TKindDatabase> db = kind.Make();
      std::unique_ptr<TNavTable> t = SmallTable(*db, 6);
      t->Apply(c.State);
      EXPECT_EQ(KText(t->Walk(true)), KText(c.Expected));
      for (int32_t k : c.Expected) EXPECT_TRUE(t->Visible(c.State, t->Rows[k]));
      // A row inserted through the cursor joins its view exactly when a
      // rebuilt view holds it.
      t->Client.New();
      t->WriteValues(t->Client.Record(), {99, none, std::nullopt, 0.0});
      t->Client.Insert();
      const int64_t kept = t->Client.Table->GetRecordCount(&t->Client.Cursor, false);
      t->Client.Cursor.SetRecordBitmap(nullptr);
      EXPECT_EQ(kept, t->Client.Table->GetRecordCount(&t->Client.Cursor, false));
      EXPECT_EQ(kept, int64_t(c.Expected.size()));
    }
  }
}


// A cursor whose row another cursor deleted: reading it again reports the
// row lost, and changing or deleting it is refused with the table, its
// indexes and the other rows left as they were.
TEST(TableDataOutside, ChangesThroughACursorWhoseRowIsGone) {
  for (const TKind& kind : Kinds()) {
    if (!kind.Changes) continue;
    for (int32_t indexNo : {0, 1}) {
      for (const char* change : {"update", "delete"}) {
        SCOPED_TRACE(std::string(kind.Name) + " index " + std::to_string(indexNo) + " " + change);
        std::unique_ptr<TKindDatabase> db = kind.Make();
        std::unique_ptr<TNavTable> t = SmallTable(*db, 6);
        std::unique_ptr<TAnyClient> other = db->Client("T");
        other->Open();
        TAnyClient& mine = t->Client;
        TState s;
        s.IndexNo = indexNo;
        t->Apply(s);
        // Two steps put the cursor on the second row, which leaves rows on both sides of the one
        // that disappears.
        ASSERT_EQ(mine.Table->GetNextRecord(&mine.Cursor, nmNext), nsRead);
        ASSERT_EQ(mine.Table->GetNextRecord(&mine.Cursor, nmNext), nsRead);
        const TZYRRecordID lost = mine.Cursor.GetRecordID();
        const int32_t k = t->KOf(mine.Record());
        other->Delete(lost);
        t->Rows.erase(k);
        EXPECT_EQ(mine.Table->GetNextRecord(&mine.Cursor, nmCurrent), nsNotFound);
        // The failed read may have changed the cursor's position. Setting the ID and clearing both
        // flags aims the coming change at the lost row again.
        mine.Cursor.SetRecordID(lost);
        mine.Cursor.SetBeforeFirst(false);
        mine.Cursor.SetAfterLast(false);
        int32_t fault = 0;
        if (std::string(change) == "update") {
          // The old values have to be copied before Set alters the record buffer, because
          // ValidateRecord is given both the old and the new record.
          mine.Cursor.GetOldRecordBuffer() = mine.Cursor.AllocRecordBuffer();
          const size_t size = size_t(t->Fields().GetRecordBufferSize());
          std::memcpy(mine.Cursor.GetOldRecordBuffer().Data(), mine.Record(), size);
          fault = NativeErrorOf([&] {
            // Changes the key of ByI, so a successful update would have to touch the index as well
            // as the row.
            mine.Set("I", 1000);
            mine.Table->ValidateRecord(&mine.Cursor, mine.Session.GetSessionID(), false, lost, false,
                                       mine.Cursor.GetOldRecordBuffer().Data(), mine.Record());
            mine.Table->UpdateRecord(&mine.Cursor);
          });
        } else {
          fault = NativeErrorOf([&] { mine.Table->DeleteRecord(&mine.Cursor); });
        }
        EXPECT_NE(fault, 0);
        // The rows and every index as the other cursor left them.
        std::vector<int32_t> ks;
        for (const TZYRRecordID& id : other->RowIDs()) {
          ASSERT_TRUE(other->Read(id));
          ks.push_back(int32_t(*other->Get("K")));
        }
        // Equal sizes together with the membership test show that the two sets of keys are the
        // same, as K is unique. The entry counts after this show that no index gained or lost an
        // entry.
        EXPECT_EQ(ks.size(), t->Rows.size());
        for (int32_t r : ks) EXPECT_TRUE(t->Rows.count(r)) << r;
        for (int64_t n : other->IndexEntryCounts()) EXPECT_EQ(n, int64_t(t->Rows.size()));
      }
    }
  }
}


// NaN among a double field's values: a search answers the same rows whether
// an index on the field serves it or every row is read.
TEST(TableDataOutside, NaNKeysLeaveIndexSearchesAsFullReadsAnswer) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<double> values = {2.5, nan, 1.0, -1.0, nan, 3.0, 2.5, 0.0, nan, 7.0, 2.5, -3.0, 1.0, nan, 5.0};
  // Two separate databases get the same rows in the same order, one with an index on F and one
  // without. The expected answer is what the plain table returns, not a computed one, because the
  // model has no order for NaN.
  TMemoryKind indexed, plain;
  TAnyClient withIndex(indexed.Data(), "T"), without(plain.Data(), "T");
  TZYRIndexDefs indexes;
  AddIndex(indexes, "ByF", {"F"}, false, false);
  withIndex.Create({{"K", aftInteger}, {"F", aftDouble}}, indexes, {});
  without.Create({{"K", aftInteger}, {"F", aftDouble}}, TZYRIndexDefs(), {});
  for (TAnyClient* c : {&withIndex, &without})
    for (size_t i = 0; i < values.size(); ++i) {
      c->New();
      c->Set("K", int64_t(i));
      TZYRVariant f;
      f.SetAsDouble(values[i]);
      c->Cursor.CursorSetFieldValue(f, c->No("F"), nullptr, true);
      c->Insert();
    }
  auto found = [](TAnyClient& C, TCompareOp Op, double V) {
    auto e = std::make_unique<TExpressionDouble>(&C.Fields());
    TComparisonDouble& d = e->Compare("F", Op, 0);
    d.Constant.Clear(bftFloat);
    d.Constant.SetAsDouble(V);
    C.Cursor.SetFirstFilterExpression(std::move(e));
    C.Cursor.SetRecordBitmap(nullptr);
    C.Cursor.SetToBegin();
    std::vector<int64_t> ks;
    while (C.Table->GetNextRecord(&C.Cursor, nmNext) == nsRead) ks.push_back(*C.Get("K"));
    // The index returns rows by F and the plain table in physical order, so the keys are sorted
    // before they are compared.
    std::sort(ks.begin(), ks.end());
    return ks;
  };
  // -3.0 and 7.0 are the smallest and largest numbers stored, and 4.0 is not stored at all. Bounds
  // therefore fall at both ends and between keys.
  for (TCompareOp op : {opEqual, opLess, opGreater, opLessEqual, opGreaterEqual})
    for (double v : {-3.0, 0.0, 1.0, 2.5, 4.0, 7.0}) {
      SCOPED_TRACE("op " + std::to_string(op) + " value " + std::to_string(v));
      EXPECT_EQ(found(withIndex, op, v), found(without, op, v));
    }
}


// Strings of 64 KiB beside empty and short ones: filters on them count and
// step what brute force over the values finds, on every kind.
TEST(TableDataOutside, LongStringsInFilters) {
  // The two long strings have 65536 bytes and differ in the last one, so a comparison that stops
  // early would take them for equal.
  const std::string big(65536, 'x'), bigY = std::string(65535, 'x') + "y";
  const std::vector<std::optional<std::string>> values = {"", "a", big, bigY, std::nullopt, big, "b", "X"};
  for (const TKind& kind : Kinds()) {
    SCOPED_TRACE(kind.Name);
    std::unique_ptr<TKindDatabase> db = kind.Make();
    std::unique_ptr<TAnyClient> c = db->Client("L");
    c->Create({{"K", aftInteger}, {"T", aftVarchar, 65536}}, TZYRIndexDefs(), {});
    for (size_t i = 0; i < values.size(); ++i) {
      c->New();
      c->Set("K", int64_t(i));
      if (values[i] && !values[i]->empty()) c->SetText("T", *values[i]);
      if (values[i] && values[i]->empty()) {
        // The empty string is stored by hand, as in WriteValues: zeroed data with the NULL mark
        // cleared. Row 4 gets no value and stays NULL.
        const TZYRFieldDef& f = *c->Fields().GetItem(c->No("T"));
        std::memset(c->Record() + f.GetMemoryOffset(), 0, size_t(f.GetMemoryDataSize()));
        SetBitValue(false, c->No("T"), c->Record());
      }
      c->Insert();
    }
    // Greater than 65535 x's must find rows 2, 3 and 5, which go on past that prefix. Less than
    // "b" finds rows 0 and 1 but not "X", because it folds to "x". Equal to "x" finds nothing,
    // since "X" differs once the unfolded strings are compared.
    for (const auto& [op, constant] : std::vector<std::pair<TCompareOp, std::string>>{
             {opEqual, big}, {opGreater, std::string(65535, 'x')}, {opLess, "b"}, {opGreaterEqual, bigY},
             {opNotEqual, "a"}, {opEqual, "x"}, {opEqual, "A"}}) {
      SCOPED_TRACE(std::to_string(op) + " " + constant.substr(0, 8) + " (" + std::to_string(constant.size()) + ")");
      std::vector<int64_t> expected;
      for (size_t i = 0; i < values.size(); ++i) {
        if (!values[i]) continue;
        const int cmp = CompareText(*values[i], constant, false);
        const bool holds = op == opEqual ? cmp == 0 : op == opGreater ? cmp > 0 : op == opLess ? cmp < 0
                           : op == opGreaterEqual ? cmp >= 0 : cmp != 0;
        if (holds) expected.push_back(int64_t(i));
      }
      auto e = std::make_unique<TExpressionDouble>(&c->Fields());
      e->Compare("T", op, constant);
      c->Cursor.SetFirstFilterExpression(std::move(e));
      c->Cursor.SetRecordBitmap(nullptr);
      c->Cursor.SetToBegin();
      EXPECT_EQ(c->Table->GetRecordCount(&c->Cursor, false), int64_t(expected.size()));
      std::vector<int64_t> got;
      while (c->Table->GetNextRecord(&c->Cursor, nmNext) == nsRead) got.push_back(*c->Get("K"));
      std::sort(got.begin(), got.end());
      EXPECT_EQ(got, expected);
    }
  }
}


// Rows another cursor deleted while this cursor's filtered view was built:
// the view's steps, count and record numbers pass over them and go on to
// the rows still there, both ways.
TEST(TableDataOutside, AFilteredViewPassesOverRowsAnotherCursorDeleted) {
  for (const TKind& kind : Kinds()) {
    if (!kind.Changes) continue;
    for (int32_t indexNo : {0, 1}) {
      SCOPED_TRACE(std::string(kind.Name) + " index " + std::to_string(indexNo));
      std::unique_ptr<TKindDatabase> db = kind.Make();
      std::unique_ptr<TNavTable> t = SmallTable(*db, 8);
      std::unique_ptr<TAnyClient> other = db->Client("T");
      other->Open();
      TState s;
      s.IndexNo = indexNo;
      // Eight rows have K from 0 to 21, and K >= 3 removes the first, which leaves the seven
      // counted below.
      s.Filter1 = {{fK, opGreaterEqual, TValues{3, std::nullopt, std::nullopt, std::nullopt}}};
      t->Apply(s);
      TAnyClient& mine = t->Client;
      ASSERT_EQ(mine.Table->GetRecordCount(&mine.Cursor, false), 7);
      // The second and the last rows of the view go.
      const std::vector<int32_t> before = t->Walk(true);
      ASSERT_EQ(before.size(), 7u);
      for (int32_t k : {before[1], before[6]}) {
        other->Delete(t->RowOf(k));
        t->Rows.erase(k);
      }
      std::vector<int32_t> left = before;
      // The expectation is the old order without the two deleted rows. The view is not dropped
      // before the walks, so they have to skip the missing rows in the view as it was built.
      std::erase_if(left, [&](int32_t k) { return t->Rows.count(k) == 0; });
      EXPECT_EQ(KText(t->Walk(true)), KText(left));
      std::vector<int32_t> backward = t->Walk(false);
      std::reverse(backward.begin(), backward.end());
      EXPECT_EQ(KText(backward), KText(left));
    }
  }
}

}  // namespace
}  // namespace kv::engine::testing
