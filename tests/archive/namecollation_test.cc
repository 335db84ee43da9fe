#include "archive/KBXNameCollation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kv::archive {
namespace {

int Sign(int v) { return (v > 0) - (v < 0); }

TEST(NameCollation, Comparisons) {
  struct Case {
    const char* a;
    const char* b;
    int expect;
  } cases[] = {
      {"a", "A", 0},
      {"a", "b", -1},
      {"A", "b", -1},
      {"B", "a", 1},
      {"New", "New Folder", -1},  // a name never equals a longer one that continues it
      {"New Folder", "new", 1},
      {"Report.DOC", "report.doc", 0},
      {"\xC3\x84rger", "\xC3\xA4RGER", 0},  // Ärger, äRGER: folded alike
      {"\xC3\xA4", "b", 1},                 // code points, not the locale, give the order
      {"", nullptr, 0},
      {nullptr, nullptr, 0},
      {nullptr, "x", -1},
      {"x", nullptr, 1},
      {"", "x", -1},
      {"a\xFF", "a\xFE", 1},  // malformed bytes still compare, never equal
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Sign(KBXCompareNames(c.a, c.b)), c.expect)
        << (c.a ? c.a : "(nil)") << " vs " << (c.b ? c.b : "(nil)");
    EXPECT_EQ(Sign(KBXCompareNames(c.b, c.a)), -c.expect);
  }
}

TEST(NameCollation, SortsAsAnIndexWould) {
  std::vector<std::string> names{"cherry", "Banana", "apple", "banana2", "Apple", "b"};
  std::stable_sort(names.begin(), names.end(), [](const std::string& x, const std::string& y) {
    return KBXCompareNames(x.c_str(), y.c_str()) < 0;
  });
  EXPECT_EQ(names, (std::vector<std::string>{"apple", "Apple", "b", "Banana", "banana2", "cherry"}));
}

}  // namespace
}  // namespace kv::archive
