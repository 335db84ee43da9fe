#include "archive/KBXPasswordBlock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "archive/KBXChecksum.h"
#include "archive/KBXCipher.h"
#include "archive/KBXException.h"
#include "archive/KBXRandom.h"

namespace kv::archive {
namespace {

bool AllZero(const TKBXPasswordBlock& b, int from, int to) {
  return std::all_of(b.begin() + from, b.begin() + to, [](uint8_t x) { return x == 0; });
}

uint32_t Word(const TKBXPasswordBlock& b, int at) { return LoadLE32(b.data() + at); }

TEST(PasswordBlock, Areas) {
  struct Case {
    const char* question;
    const char* answer;
    bool questionKept;
  } cases[] = {{"Pet?", "Rex", true}, {"Pet?", "", false}, {"", "Rex", false}, {"", "", false}};
  for (const Case& c : cases) {
    TKBXPasswordBlock b;
    b.fill(0xEE);
    MakePasswordBlock(b, "pass", c.question, c.answer);
    EXPECT_FALSE(AllZero(b, 0, 32));
    // The password copy and its check are never written.
    EXPECT_TRUE(AllZero(b, 32, 64)) << c.question << c.answer;
    EXPECT_EQ(Word(b, 68), 0u);
    EXPECT_EQ(Word(b, 64) >> 16, 0u);
    EXPECT_EQ(!AllZero(b, 72, 172), c.questionKept) << c.question << c.answer;
    if (c.questionKept) {
      // The question is sealed with the question key setting.
      std::string q(reinterpret_cast<const char*>(b.data() + 72), 100);
      TCipher_Rijndael(QuestionSealKey()).DecryptBuffer(reinterpret_cast<uint8_t*>(q.data()),
                                                        reinterpret_cast<uint8_t*>(q.data()), 100);
      EXPECT_EQ(q, std::string("Pet?") + std::string(96, '\0'));
    }
  }
  EXPECT_EQ(QuestionSealKey(), "Kp7!mZ#w2Rq&v9Lxe");
}

TEST(PasswordBlock, CheckPasswordAndPageKey) {
  TKBXPasswordBlock b;
  MakePasswordBlock(b, "right", "", "");
  std::string key = "untouched";
  EXPECT_FALSE(CheckPassword(b, "", key));
  EXPECT_EQ(key, "untouched");
  ASSERT_TRUE(CheckPassword(b, "right", key));
  ASSERT_EQ(key.size(), 33u);
  EXPECT_EQ(key[32], '\0');
  // The page key is the master key whose CRC-16 the block keeps.
  EXPECT_EQ(CRC16(0, key.data(), 32), Word(b, 64));
  int accepted = 0;
  for (int i = 0; i < 200; ++i) {
    std::string other;
    accepted += CheckPassword(b, "wrong" + std::to_string(i), other);
    EXPECT_EQ(other.size(), 33u);
  }
  EXPECT_LE(accepted, 1);  // a 16-bit check: about one in 65,536 gets through

  // A new block draws a new master key; one rebuilt with the kept key opens the same pages.
  TKBXPasswordBlock b2, b3;
  MakePasswordBlock(b2, "right", "", "");
  EXPECT_FALSE(std::equal(b.begin(), b.begin() + 32, b2.begin()));
  MakePasswordBlock(b3, "right", "New question", "answer",
                    reinterpret_cast<const uint8_t*>(key.data()));
  std::string key3;
  ASSERT_TRUE(CheckPassword(b3, "right", key3));
  EXPECT_EQ(key3, key);
}

TEST(PasswordBlock, Limits) {
  TKBXPasswordBlock b;
  MakePasswordBlock(b, std::string(32, 'p'), std::string(100, 'q'), "a");
  std::string key;
  EXPECT_TRUE(CheckPassword(b, std::string(32, 'p'), key));
  b.fill(7);
  try {
    MakePasswordBlock(b, std::string(33, 'p'), "", "");
    FAIL();
  } catch (const EKBXException& e) {
    EXPECT_STREQ(e.what(), "Password length should be shorter then 32");
  }
  try {
    MakePasswordBlock(b, "p", std::string(101, 'q'), "a");
    FAIL();
  } catch (const EKBXException& e) {
    EXPECT_STREQ(e.what(), "Question length should be shorter then 100");
  }
  EXPECT_TRUE(std::all_of(b.begin(), b.end(), [](uint8_t x) { return x == 7; }));
  // An empty password: the block is cleared, the key's check written, no key stored.
  EXPECT_THROW(MakePasswordBlock(b, "", "", ""), ECipherException);
  EXPECT_TRUE(AllZero(b, 0, 64));
  EXPECT_TRUE(AllZero(b, 68, 172));
}

TEST(PasswordBlock, RandomMasterKeys) {
  uint8_t a[32], b[32];
  KBXFillRandomBuffer(a, 32);
  KBXFillRandomBuffer(b, 32);
  EXPECT_FALSE(std::equal(a, a + 32, b));
}

}  // namespace
}  // namespace kv::archive
