#include "common/Format.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

TEST(FormatChecked, DirectivesAndMismatches) {
  EXPECT_EQ(FormatChecked("%d|%5d|%-4d|%.5d|%05d", 7, 7, 7, -7, -7).value_or("?"), "7|    7|7   |-00007|-0007");
  EXPECT_EQ(FormatChecked("%s=%x %X %u", "k", 255, 255, 4000000000u).value_or("?"), "k=ff FF 4000000000");
  EXPECT_EQ(FormatChecked("%.2f %%", 1.5).value_or("?"), "1.50 %");
  EXPECT_EQ(FormatChecked("%.3s", std::string("abcdef")).value_or("?"), "abc");
  EXPECT_FALSE(FormatChecked("%d %d", 1));           // too few
  EXPECT_FALSE(FormatChecked("%d", 1, 2));           // too many
  EXPECT_FALSE(FormatChecked("%s", 1));              // wrong kind
  EXPECT_FALSE(FormatChecked("%d", "x"));            // wrong kind
  EXPECT_FALSE(FormatChecked("%f", 1));              // integers are not floats
  EXPECT_FALSE(FormatChecked("trailing %", 1));      // cut-off directive
  EXPECT_FALSE(FormatChecked("%q", 1));              // unknown conversion
}

}  // namespace
}  // namespace kv
