#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <random>
#include <vector>

#include "engine/storage/pages/ZYRPageRuns.h"

namespace kv::engine {
namespace {

// Pushes runs, lone numbers, numbers at the ends of the range and repeats,
// cuts back to random marks, and reads from random starts, against a vector.
TEST(PageRuns, AgreesWithAVectorOfTheNumbers) {
  TZYRPageRuns runs;
  std::vector<int32_t> model;
  std::mt19937 rng(7);
  int32_t next = 3;
  for (int step = 0; step < 5000; ++step) {
    const unsigned what = rng() % 10;
    if (what < 6) {
      next = what == 0 ? int32_t(rng() % 100000) : what == 1 ? INT32_MAX - int32_t(rng() % 3) : next;
      runs.PushBack(next);
      model.push_back(next);
      next = next == INT32_MAX ? 0 : next + 1;
    } else if (what < 8) {
      const size_t mark = model.empty() ? 0 : rng() % (model.size() + 1);
      runs.Truncate(mark);
      model.resize(mark);
    }
    ASSERT_EQ(runs.Size(), model.size());
    ASSERT_EQ(runs.Empty(), model.empty());
    const size_t start = rng() % (model.size() + 2);
    const std::vector<int32_t> tail(model.begin() + std::ptrdiff_t(std::min(start, model.size())), model.end());
    ASSERT_EQ(runs.ToVector(start), tail) << "from " << start;
  }
  size_t counted = 0;
  for (const TZYRPageRuns::TRun& r : runs.Runs()) {
    EXPECT_GT(r.Count, 0);
    counted += size_t(r.Count);
  }
  EXPECT_EQ(counted, model.size());
  runs.Clear();
  EXPECT_TRUE(runs.Empty());
  EXPECT_TRUE(runs.Runs().empty());
}

// A file grown page after page is one run, whatever its length.
TEST(PageRuns, ConsecutivePagesTakeOneRun) {
  TZYRPageRuns runs;
  for (int32_t no = 10; no < 200010; ++no) runs.PushBack(no);
  ASSERT_EQ(runs.Runs().size(), 1u);
  EXPECT_EQ(runs.Runs()[0].First, 10);
  EXPECT_EQ(runs.Runs()[0].Count, 200000);
  runs.PushBack(5);
  runs.PushBack(6);
  EXPECT_EQ(runs.Runs().size(), 2u);
  runs.Truncate(100);
  EXPECT_EQ(runs.Runs().size(), 1u);
  EXPECT_EQ(runs.ToVector(98), (std::vector<int32_t>{108, 109}));
}

}  // namespace
}  // namespace kv::engine
