// Key searches and ranges on the current index: whole and partial keys,
// NULL in a key, the nearest row, ranges with inclusive and exclusive ends,
// and the set-key state's Post and Cancel.
#include <gtest/gtest.h>

#include <variant>

#include "engine/sql/services/DatabaseError.h"
#include "tests/engine/sql/table/TableTestSupport.h"

namespace kv::engine::sql::tabletest {
namespace {

// Key values from numbers and texts.
class TKey {
 public:
  TKey(std::initializer_list<std::variant<int, const char*>> Values) {
    for (const auto& v : Values) {
      auto& value = *FOwn.emplace_back(std::make_unique<TZYRVariant>());
      if (std::holds_alternative<int>(v))
        value.SetAsLargeInt(std::get<int>(v));
      else
        value.SetAsString(std::get<const char*>(v));
      FValues.push_back(&value);
    }
  }
  operator const TZYRKeyValues&() const { return FValues; }
  size_t Size() const { return FValues.size(); }
  const TZYRVariant& operator[](size_t I) const { return *FValues[I]; }

 private:
  std::vector<std::unique_ptr<TZYRVariant>> FOwn;
  TZYRKeyValues FValues;
};

struct TOrders {
  TFixture F;
  std::unique_ptr<TZYRTable> T = F.CreateOrders();
  TOrders() {
    T->Open();
    for (auto [c, item] : std::vector<std::pair<int, const char*>>{
             {2, "pears"}, {1, "plums"}, {3, "figs"}, {1, "apples"}, {2, "kiwis"}, {5, "dates"}})
      TFixture::Add(*T, c, item);
    // A row whose second key field is NULL.
    T->Append();
    T->FieldByName("CUSTOMER").SetAsInteger(4);
    T->Post();
    T->SetIndexName("IX_CUST");
    T->First();
  }
};

TEST(TableKeys, GotoKeyWithWholeAndPartialKeys) {
  TOrders o;
  TZYRTable& t = *o.T;
  // The customer, the item (nullptr: left unset), the key field count
  // (0: left as SetKey made it), and the row found ("" for none).
  const struct {
    int Customer;
    const char* Item;
    int32_t FieldCount;
    const char* Found;
  } cases[] = {
      {2, "kiwis", 0, "2:kiwis"},
      {1, "APPLES", 0, ""},             // the index compares with regard to case
      {1, nullptr, 0, ""},              // a fresh key searches both fields, the second as NULL
      {4, nullptr, 0, "4:"},            // ... which finds the row whose item is NULL
      {1, nullptr, 1, "1:apples"},      // one field: the first row of customer 1
      {3, "anything", 1, "3:figs"},     // the second field takes no part
      {6, nullptr, 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Customer) + (c.Item ? std::string("/") + c.Item : "") + " count " +
                 std::to_string(c.FieldCount));
    t.Last();
    const std::string before = Current(t);
    t.SetKey();
    EXPECT_EQ(t.GetState(), TZYRDataSetState::SetKey);
    t.FieldByName("CUSTOMER").SetAsInteger(c.Customer);
    if (c.Item != nullptr) t.FieldByName("ITEM").SetAsString(c.Item);
    if (c.FieldCount != 0) t.SetKeyFieldCount(c.FieldCount);
    const bool found = t.GotoKey();
    EXPECT_EQ(t.GetState(), TZYRDataSetState::Browse);
    EXPECT_EQ(found, *c.Found != '\0');
    EXPECT_EQ(Current(t), found ? std::string(c.Found) : before) << "a failed search stays";
  }

  // FindKey: a shorter list of values is a partial key.
  EXPECT_TRUE(t.FindKey(TKey{2}));
  EXPECT_EQ(Current(t), "2:kiwis");
  EXPECT_TRUE(t.FindKey(TKey{2, "pears"}));
  EXPECT_EQ(Current(t), "2:pears");
  EXPECT_FALSE(t.FindKey(TKey{2, "plums"}));
  EXPECT_EQ(Current(t), "2:pears");
  EXPECT_THROW(t.FindKey(TKey{1, "a", 3}), EDatabaseError) << "more values than index fields";
  EXPECT_THROW(t.FieldByName("QTY").SetAsInteger(1), EZYRException) << "not in set-key state";
  t.SetKey();
  EXPECT_THROW(t.FieldByName("QTY").SetAsInteger(1), EZYRException) << "QTY is not an index field";
  t.Cancel();
}

TEST(TableKeys, NearestRows) {
  TOrders o;
  TZYRTable& t = *o.T;
  const struct {
    TKey Key;
    bool Exclusive;
    const char* Row;
  } cases[] = {
      {{2}, false, "2:kiwis"},  {{2}, true, "3:figs"},           {{1, "b"}, false, "1:plums"},
      {{0}, false, "1:apples"}, {{9}, false, "5:dates"},         {{2, "pears"}, true, "3:figs"},
      {{4}, false, "4:"},       {{1, "plums"}, false, "1:plums"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Key[0].GetAsString() + (c.Exclusive ? " exclusive" : ""));
    t.SetKey();
    for (size_t i = 0; i < c.Key.Size(); ++i) t.IndexField(int32_t(i)).SetValue(c.Key[i]);
    t.SetKeyFieldCount(int32_t(c.Key.Size()));
    t.SetKeyExclusive(c.Exclusive);
    t.GotoNearest();
    EXPECT_EQ(Current(t), c.Row);
  }
  // A fresh key with only the first field set: the trailing NULL takes no part.
  t.SetKey();
  t.FieldByName("CUSTOMER").SetAsInteger(2);
  t.GotoNearest();
  EXPECT_EQ(Current(t), "2:kiwis");
}

TEST(TableKeys, SetKeyStateKeepsOrRestoresTheKey) {
  TOrders o;
  TZYRTable& t = *o.T;
  t.SetKey();
  t.FieldByName("CUSTOMER").SetAsInteger(3);
  t.Post();  // keeps the key
  EXPECT_EQ(t.GetState(), TZYRDataSetState::Browse);
  t.EditKey();
  EXPECT_EQ(t.FieldByName("CUSTOMER").GetAsInteger(), 3) << "EditKey shows the key as it was";
  t.FieldByName("CUSTOMER").SetAsInteger(5);
  t.Cancel();  // puts it back
  t.EditKey();
  EXPECT_EQ(t.FieldByName("CUSTOMER").GetAsInteger(), 3);
  t.SetKeyFieldCount(1);
  t.Next();  // a move keeps the edit as Post does
  EXPECT_TRUE(t.GotoKey());
  EXPECT_EQ(Current(t), "3:figs");
  EXPECT_THROW(t.SetKeyFieldCount(1), EDatabaseError) << "only in the set-key state";
}

TEST(TableKeys, Ranges) {
  TOrders o;
  TZYRTable& t = *o.T;
  // Start and end values (nullopt-like: empty for an end not set), the
  // exclusive flags, and the rows the range shows.
  const struct {
    TKey Start, End;
    bool StartExclusive, EndExclusive;
    std::vector<std::string> Rows;
  } cases[] = {
      {{2}, {2}, false, false, {"2:kiwis", "2:pears"}},
      {{1}, {3}, false, false, {"1:apples", "1:plums", "2:kiwis", "2:pears", "3:figs"}},
      {{1}, {3}, true, true, {"2:kiwis", "2:pears"}},
      {{1, "b"}, {2, "m"}, false, false, {"1:plums", "2:kiwis"}},
      {{3}, {}, false, false, {"3:figs", "4:", "5:dates"}},
      {{}, {1}, false, false, {"1:apples", "1:plums"}},
      {{6}, {9}, false, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(&c - cases));
    t.SetRangeStart();
    for (size_t i = 0; i < c.Start.Size(); ++i) t.IndexField(int32_t(i)).SetValue(c.Start[i]);
    t.SetKeyFieldCount(int32_t(c.Start.Size()));
    t.SetKeyExclusive(c.StartExclusive);
    t.SetRangeEnd();
    for (size_t i = 0; i < c.End.Size(); ++i) t.IndexField(int32_t(i)).SetValue(c.End[i]);
    t.SetKeyFieldCount(int32_t(c.End.Size()));
    t.SetKeyExclusive(c.EndExclusive);
    t.ApplyRange();
    EXPECT_EQ(Rows(t), c.Rows);
    EXPECT_EQ(t.GetRecordCount(), int64_t(c.Rows.size()));
  }
  t.SetRange(TKey{2}, TKey{2});
  EXPECT_EQ(t.GetRecordCount(), 2);
  t.Last();
  EXPECT_EQ(t.GetRecNo(), 2);
  TFixture::Add(t, 7, "limes");  // outside the range: posted, not shown
  EXPECT_EQ(t.GetRecordCount(), 2);
  t.First();
  t.Next();
  t.CancelRange();
  EXPECT_EQ(Current(t), "2:pears") << "cancelling the range stays on the record";
  EXPECT_EQ(t.GetRecordCount(), 8);
  // A change of index drops the range.
  t.SetRange(TKey{2}, TKey{2});
  t.SetIndexName("PK_ORDERS");
  EXPECT_EQ(t.GetRecordCount(), 8);
}

}  // namespace
}  // namespace kv::engine::sql::tabletest
