#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "engine/storage/pages/ZYRStatementPageTable.h"

namespace kv::engine {
namespace {

// Statements of a few pages and of many (the table's hashed form), numbers
// added twice, the last entry taken back, and the table reused after a
// clear, against a std::map; entries keep the order they came in.
TEST(StatementPageTable, AgreesWithAModelShortAndLong) {
  TZYRStatementPageTable<int> table;
  std::mt19937 rng(5);
  for (int statement = 0; statement < 60; ++statement) {
    const int pages = statement % 3 == 0 ? 2000 : int(rng() % 40);
    std::map<int32_t, int> model;
    std::vector<int32_t> order;
    for (int step = 0; step < pages; ++step) {
      const int32_t no = step % 7 == 6 ? -int32_t(rng() % 50) : int32_t(rng() % (pages + 10));
      auto [value, fresh] = table.Add(no);
      ASSERT_EQ(fresh, model.count(no) == 0) << no;
      if (fresh) {
        *value = step;
        model[no] = step;
        order.push_back(no);
        if (rng() % 10 == 0) {  // a failure right after the add takes it back
          table.RemoveLast();
          model.erase(no);
          order.pop_back();
        }
      }
      if (!order.empty()) {
        ASSERT_NE(table.Find(order.back()), nullptr);
        ASSERT_EQ(*table.Find(order.back()), model[order.back()]);
      }
    }
    for (int32_t no = -60; no < pages + 10; ++no) {
      const auto it = model.find(no);
      int* found = table.Find(no);
      ASSERT_EQ(found != nullptr, it != model.end()) << no;
      ASSERT_EQ(table.Contains(no), it != model.end()) << no;
      if (found) ASSERT_EQ(*found, it->second) << no;
    }
    std::vector<int32_t> seen;
    for (auto& [no, value] : table) seen.push_back(no);
    ASSERT_EQ(seen, order);
    table.Clear();
    ASSERT_TRUE(table.Empty());
    ASSERT_FALSE(table.Contains(order.empty() ? 0 : order.front()));
  }
}

}  // namespace
}  // namespace kv::engine
