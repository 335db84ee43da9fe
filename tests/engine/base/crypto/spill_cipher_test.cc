#include "engine/base/crypto/ZYRSpillCipher.h"

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kv::engine {
namespace {

std::vector<uint8_t> Text(size_t Size) {
  std::vector<uint8_t> v(Size);
  for (size_t i = 0; i < Size; ++i) v[i] = uint8_t("spilled plain text "[i % 19]);
  return v;
}

// Any byte range enciphers alone exactly as it does inside a larger one,
// whatever its offset, length and alignment (ranges cross the 4 KiB chunks
// of the keystream too), and deciphering is the same call.
TEST(TZYRSpillCipher, RangesAtAnyOffsetAgreeWithTheWhole) {
  TZYRSpillCipher cipher;
  const std::vector<uint8_t> plain = Text(3 * 4096 + 77);
  const int64_t base = (int64_t{1} << 40) + 5;  // far offsets of big files
  std::vector<uint8_t> whole(plain.size());
  cipher.Apply(base, plain.data(), whole.data(), plain.size());
  EXPECT_NE(whole, plain);
  const struct {
    size_t From, Size;
  } cases[] = {{0, 1}, {1, 15}, {15, 2}, {16, 16}, {7, 4096}, {4095, 4099}, {4096, 4096}, {11, plain.size() - 11},
               {plain.size() - 1, 1}, {100, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.From);
    std::vector<uint8_t> part(plain.begin() + c.From, plain.begin() + c.From + c.Size);
    cipher.Apply(base + int64_t(c.From), part.data(), part.size());
    EXPECT_TRUE(std::equal(part.begin(), part.end(), whole.begin() + c.From));
    cipher.Apply(base + int64_t(c.From), part.data(), part.size());
    EXPECT_TRUE(std::equal(part.begin(), part.end(), plain.begin() + c.From));
  }
  std::vector<uint8_t> back = whole;
  cipher.Apply(base, back.data(), back.size());
  EXPECT_EQ(back, plain);
  EXPECT_THROW(cipher.Apply(-1, back.data(), 1), std::invalid_argument);
}

// The keystream never repeats a block within a file, and every object has a
// key of its own: two streams of the same bytes look unrelated.
TEST(TZYRSpillCipher, KeystreamBlocksAreUniqueAndKeysDiffer) {
  const std::vector<uint8_t> zeros(1 << 16, 0);
  TZYRSpillCipher a, b;
  std::vector<uint8_t> ka(zeros.size()), kb(zeros.size());
  a.Apply(0, zeros.data(), ka.data(), zeros.size());
  b.Apply(0, zeros.data(), kb.data(), zeros.size());
  std::set<std::string> blocks;
  for (size_t at = 0; at < ka.size(); at += 16) {
    blocks.insert(std::string(ka.begin() + at, ka.begin() + at + 16));
    blocks.insert(std::string(kb.begin() + at, kb.begin() + at + 16));
  }
  EXPECT_EQ(blocks.size(), 2 * ka.size() / 16);
}

}  // namespace
}  // namespace kv::engine
