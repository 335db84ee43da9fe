/*
 * Checks that RandomBytes fills a buffer with varied bytes and takes a null pointer with length
 * zero, and that RandomBelow stays under its bound.
 */
#include "platform/os/RandomBytes.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace kv::os {
namespace {

TEST(RandomBytes, FillsAndBounds) {
  std::vector<uint8_t> a(4096), b(4096);
  RandomBytes(a.data(), a.size());
  RandomBytes(b.data(), b.size());
  EXPECT_NE(a, b);
  std::array<int, 256> seen{};
  for (uint8_t v : a) ++seen[v];
  int distinct = 0;
  for (int n : seen) distinct += n > 0;
  EXPECT_GT(distinct, 200);  // 4096 bytes cover nearly every value
  RandomBytes(nullptr, 0);

  EXPECT_EQ(RandomBelow(1), 0u);
  std::array<int, 7> hits{};
  for (int i = 0; i < 7000; ++i) {
    const uint32_t v = RandomBelow(7);
    ASSERT_LT(v, 7u);
    ++hits[v];
  }
  // An even spread gives each value about 7000 / 7 = 1000 hits, so 700 leaves room for chance.
  for (int n : hits) EXPECT_GT(n, 700);
  EXPECT_LT(RandomBelow(0x7FFFFFFF), 0x7FFFFFFFu);
}

}  // namespace
}  // namespace kv::os
