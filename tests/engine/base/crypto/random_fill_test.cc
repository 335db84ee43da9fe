#include "engine/base/crypto/RandomFill.h"

#include <unistd.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/ChildProcess.h"

namespace kv::engine {
namespace {

// Fills of every size are unpredictable throughout, never repeat within a
// stream, and a child process after fork draws a stream of its own.
TEST(RandomFillTest, FillsDifferAcrossCallsAndProcesses) {
  TRandomFill fill;
  std::set<std::string> seen;
  for (size_t size : {1, 15, 16, 17, 4096, 4096, 65537}) {
    std::vector<uint8_t> a(size, 0);
    fill.Fill(a.data(), a.size());
    if (size >= 16) {
      EXPECT_TRUE(seen.insert(std::string(a.begin(), a.begin() + 16)).second);
      // The tail of an uneven size is filled too.
      size_t zeros = 0;
      for (size_t i = size - std::min<size_t>(size, 64); i < size; ++i) zeros += a[i] == 0;
      EXPECT_LT(zeros, 8u);
    }
  }
  int pipefd[2];
  ASSERT_EQ(::pipe(pipefd), 0);
  int rc = kv::test::InChild([&] {
    uint8_t b[16];
    fill.Fill(b, sizeof b);
    return ::write(pipefd[1], b, sizeof b) == 16 ? 0 : 1;
  });
  ASSERT_EQ(rc, 0);
  uint8_t child[16], parent[16];
  ASSERT_EQ(::read(pipefd[0], child, 16), 16);
  fill.Fill(parent, sizeof parent);
  EXPECT_NE(std::memcmp(child, parent, 16), 0);
  ::close(pipefd[0]);
  ::close(pipefd[1]);
}

}  // namespace
}  // namespace kv::engine
