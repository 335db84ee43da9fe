// UPPER and LOWER's case tables against the Unicode data file itself
// (package unicode-data), and the whole-text forms over malformed text.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/CaseMapping.h"

namespace kv {
namespace {

TEST(CaseMapping, MatchesUnicodeData) {
  std::ifstream f("/usr/share/unicode/UnicodeData.txt");
  if (!f) GTEST_SKIP() << "UnicodeData.txt not installed";
  std::vector<char32_t> upper(0x110000), lower(0x110000);
  for (char32_t c = 0; c < upper.size(); ++c) upper[c] = lower[c] = c;
  std::string line;
  int mappings = 0;
  while (std::getline(f, line)) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, ';');) fields.push_back(field);
    if (fields.size() < 14) continue;
    const auto code = std::stoul(fields[0], nullptr, 16);
    if (!fields[12].empty()) upper[code] = static_cast<char32_t>(std::stoul(fields[12], nullptr, 16)), ++mappings;
    if (!fields[13].empty()) lower[code] = static_cast<char32_t>(std::stoul(fields[13], nullptr, 16)), ++mappings;
  }
  EXPECT_GT(mappings, 2800);
  for (char32_t c = 0; c < upper.size(); ++c) {
    ASSERT_EQ(ToUpperCase(c), upper[c]) << std::hex << static_cast<uint32_t>(c);
    ASSERT_EQ(ToLowerCase(c), lower[c]) << std::hex << static_cast<uint32_t>(c);
  }
}

TEST(CaseMapping, Texts) {
  EXPECT_EQ(UpperCaseUtf8("stra\xC3\x9F" "e \xC3\xA9t\xC3\xA9 \xF0\x90\x90\xA8"),
            "STRA\xC3\x9F" "E \xC3\x89T\xC3\x89 \xF0\x90\x90\x80");  // U+10428 maps to U+10400
  EXPECT_EQ(LowerCaseUtf8("A\xFF" "B\xC3"), "a\xFF" "b\xC3");  // malformed bytes stay
  EXPECT_EQ(UpperCaseUtf16(u"a\U00010428\xD800z"), u"A\U00010400\xD800Z");
  EXPECT_EQ(LowerCaseUtf16(u"\u0130"), u"i");  // simple mapping of dotted capital I
}

}  // namespace
}  // namespace kv
