/*
 * Checks the SQL keyword table from three sides: fixed numbers for chosen words, the order and
 * uniqueness of the entries, and the lookup from text back to number. KeywordToString turns a
 * number into a word and FindKeyword turns a word in upper or lower case into its number, so the
 * two must stay inverse over the whole table. A word inserted in the middle shifts the numbers
 * after it and fails the first test.
 */
#include "engine/base/values/ZYRKeywords.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

namespace kv::engine {
namespace {

TEST(SQLKeywords, NumbersTheParsersCompareWith) {
  // The positions the SQL parsers rely on; they never change.
  const std::pair<int, const char*> fixed[] = {
      {0, "ABSOLUTE"}, {1, "ACTION"}, {2, "ADD"}, {3, "ALL"}, {5, "ALTER"}, {9, "AS"}, {10, "ASC"},
      {20, "BY"}, {21, "CASCADE"}, {23, "CASE"}, {28, "CHAR_LENGTH"}, {29, "CHARACTER_LENGTH"},
      {35, "COLUMN"}, {36, "COMMIT"}, {39, "CONSTRAINT"}, {43, "CORRESPONDING"}, {45, "CREATE"},
      {46, "CROSS"}, {59, "DEFAULT"}, {62, "DELETE"}, {63, "DESC"}, {68, "DISTINCT"}, {71, "DROP"},
      {74, "END-EXEC"}, {76, "EXCEPT"}, {80, "EXISTS"}, {88, "FOREIGN"}, {90, "FROM"}, {91, "FULL"},
      {97, "GROUP"}, {98, "HEX"}, {99, "HAVING"}, {102, "IF"}, {107, "INNER"}, {110, "INSERT"},
      {113, "INTERSECT"}, {115, "INTO"}, {118, "JOIN"}, {119, "KEY"}, {123, "LEFT"}, {128, "MATCH"},
      {130, "MEMORY"}, {131, "MIME64"}, {133, "MINUS"}, {139, "NATURAL"}, {142, "NO"}, {143, "NOFLUSH"},
      {144, "NOT"}, {145, "NULL"}, {150, "ON"}, {155, "ORDER"}, {156, "OUTER"}, {160, "PARTIAL"},
      {165, "PRIMARY"}, {172, "REFERENCES"}, {174, "RESTRICT"}, {176, "RIGHT"}, {177, "ROLLBACK"},
      {183, "SELECT"}, {186, "SET"}, {195, "START"}, {199, "TABLE"}, {206, "TO"}, {207, "TOP"},
      {209, "TRANSACTION"}, {214, "UNION"}, {215, "UNIQUE"}, {217, "UPDATE"}, {221, "USING"},
      {223, "VALUES"}, {229, "WHERE"}, {234, "ZONE"}, {235, "PASSWORD"}, {236, "BLOBBLOCKSIZE"},
      {237, "BLOBCOMPRESSIONMODE"}, {238, "BLOBCOMPRESSIONALGORITHM"}, {240, "MODIFY"}, {242, "INDEX"},
      {243, "NOCASE"}, {255, "INCREMENT"}, {257, "MAXVALUE"}, {258, "MINVALUE"}, {259, "CYCLED"},
      {260, "NOMAXVALUE"}, {261, "NOMINVALUE"}, {262, "NOCYCLED"}, {263, "INITIALVALUE"}, {264, "RENAME"},
  };
  for (const auto& [index, word] : fixed) EXPECT_EQ(KeywordToString(index), word) << index;
  // Both ends are checked: a number outside 0 to SQLKeywordCount - 1 gives an empty string.
  EXPECT_EQ(KeywordToString(-1), "");
  EXPECT_EQ(KeywordToString(SQLKeywordCount), "");
}

TEST(SQLKeywords, OrderAndUniqueness) {
  std::set<std::string_view> seen;
  for (int i = 0; i < SQLKeywordCount; ++i) {
    std::string_view w = SQLKeywords[i];
    EXPECT_TRUE(seen.insert(w).second) << w << " twice";
    // Only lower-case letters are barred; entries also hold digits, '_' and '-', as in MIME64 and
    // END-EXEC.
    for (char c : w) EXPECT_FALSE(c >= 'a' && c <= 'z') << w;
    // 0-234 are sorted, but for CHAR_LENGTH before CHARACTER_LENGTH and HEX after GROUP.
    if (i > 0 && i <= 234 && i != 29 && i != 98 && i != 99) {
      // In byte order '_' (0x5F) comes after 'A' (0x41), which is why CHAR_LENGTH before
      // CHARACTER_LENGTH breaks the order. From 235 on the words are unsorted, so a plain binary
      // search over the whole table cannot work.
      EXPECT_LT(SQLKeywords[i - 1], w) << i;
    }
  }
}

TEST(SQLKeywords, FindKeyword) {
  for (int i = 0; i < SQLKeywordCount; ++i) {
    std::string lower(SQLKeywords[i]);
    for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    // Getting i back relies on the words being unique.
    EXPECT_EQ(FindKeyword(SQLKeywords[i]), i);
    EXPECT_EQ(FindKeyword(lower), i);
  }
  // The enum names the same entries.
  EXPECT_EQ(KeywordToString(kwEND_EXEC), "END-EXEC");
  EXPECT_EQ(KeywordToString(kwRENAME), "RENAME");
  // One past the last entry, so it converts to an empty string. A failed lookup returns -1, not
  // kwNone.
  EXPECT_EQ(kwNone, SQLKeywordCount);
  // Near misses: empty, one letter short, one letter too long, a two-byte UTF-8 letter, a longer
  // word with an extra letter, and a space inside.
  for (const char* w : {"", "SELEC", "SELECTS", "s\xC3\xA9lect", "BLOBCOMPRESSIONALGORITHMS", "SEL ECT"})
    EXPECT_EQ(FindKeyword(w), -1) << w;
}

}  // namespace
}  // namespace kv::engine
