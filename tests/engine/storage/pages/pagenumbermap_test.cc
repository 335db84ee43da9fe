#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <vector>
#include <algorithm>

#include "engine/storage/pages/ZYRPageNumberMap.h"

namespace kv::engine {
namespace {

// A fake page per number: the map only stores and answers the pointers.
TZYRPage* PageFor(int32_t PageNo) { return reinterpret_cast<TZYRPage*>(uintptr_t(PageNo) * 16 + 8); }

// Adds, finds and removes numbers at random, near zero, across blocks, past
// the table's reach and below zero, against a std::map.
TEST(PageNumberMap, AgreesWithAModelOverEveryRangeOfNumbers) {
  const int32_t numbers[] = {0,       1,         255,       256,       257,      1023,      100000,
                             (1 << 24) - 1, 1 << 24, (1 << 24) + 5, INT32_MAX, -1, -2, INT32_MIN};
  TZYRPageNumberMap map;
  std::map<int32_t, TZYRPage*> model;
  std::mt19937 rng(11);
  for (int step = 0; step < 20000; ++step) {
    const int32_t no = step % 3 == 0 ? numbers[rng() % std::size(numbers)] : int32_t(rng() % 3000);
    TZYRPage* page = PageFor(int32_t(rng() % 1000));
    if (rng() % 3 == 0) {
      map.Remove(no);
      model.erase(no);
    } else {
      EXPECT_EQ(map.TryAdd(no, page), model.try_emplace(no, page).second) << no;
    }
    const auto it = model.find(no);
    EXPECT_EQ(map.Find(no), it == model.end() ? nullptr : it->second) << no;
  }
  for (const auto& [no, page] : model) EXPECT_EQ(map.Find(no), page) << no;
  // Emptied blocks are freed and taken again on the next use.
  for (const auto& [no, page] : model) map.Remove(no);
  for (const int32_t no : numbers) EXPECT_EQ(map.Find(no), nullptr) << no;
  EXPECT_TRUE(map.TryAdd(300, PageFor(3)));
  EXPECT_FALSE(map.TryAdd(300, PageFor(4)));
  EXPECT_EQ(map.Find(300), PageFor(3));
}

// Grows to many entries (consecutive and far apart numbers) and shrinks back
// as they go in random order: every entry left stays found, none gone is.
TEST(PageNumberMap, GrowsAndShrinksKeepingEveryEntry) {
  TZYRPageNumberMap map;
  std::vector<int32_t> numbers;
  for (int32_t no = 0; no < 20000; ++no) numbers.push_back(no % 2 ? no : no * 104729);
  for (int32_t no : numbers) ASSERT_TRUE(map.TryAdd(no, PageFor(no)));
  std::mt19937 rng(5);
  std::shuffle(numbers.begin(), numbers.end(), rng);
  for (size_t i = 0; i < numbers.size(); ++i) {
    map.Remove(numbers[i]);
    ASSERT_EQ(map.Find(numbers[i]), nullptr);
    if (i % 997 == 0)
      for (size_t k = i + 1; k < numbers.size(); ++k) ASSERT_EQ(map.Find(numbers[k]), PageFor(numbers[k])) << k;
  }
  EXPECT_TRUE(map.TryAdd(7, PageFor(7)));
  EXPECT_EQ(map.Find(7), PageFor(7));
}

}  // namespace
}  // namespace kv::engine
