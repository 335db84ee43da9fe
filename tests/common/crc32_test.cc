#include "common/Crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

namespace kv {
namespace {

// zlib's CRC-32 inverts on entry and exit; the raw register is ~crc32(~R, data).
uint32_t ZlibRaw(uint32_t start, const std::vector<uint8_t>& data) {
  return ~static_cast<uint32_t>(crc32(~start & 0xFFFFFFFFu, data.data(), static_cast<uInt>(data.size())));
}

TEST(Crc32, MatchesZlibFromAnyStart) {
  std::mt19937 rng(7);
  for (size_t size : {1u, 3u, 15u, 16u, 17u, 1000u, 65537u}) {
    std::vector<uint8_t> data(size);
    for (auto& b : data) b = static_cast<uint8_t>(rng());
    for (uint32_t start : {0u, 1u, 0xFFFFFFFFu, 0x12345678u}) {
      EXPECT_EQ(Crc32Update(start, data.data(), size), ZlibRaw(start, data)) << size << " " << start;
    }
  }
}

TEST(Crc32, KnownValueChainingAndEmptyInput) {
  const std::string abc = "abc";
  EXPECT_EQ(Crc32Update(0, abc.data(), 3), 0xCA6598D0u);
  // Two calls over halves give the one-call value: nothing is inverted between them.
  EXPECT_EQ(Crc32Update(Crc32Update(0, abc.data(), 1), abc.data() + 1, 2), 0xCA6598D0u);
  EXPECT_EQ(Crc32Update(0x1234, nullptr, 10), 0x1234u);
  EXPECT_EQ(Crc32Update(0x1234, abc.data(), 0), 0x1234u);
  EXPECT_EQ(Crc32Update(0x1234, abc.data(), -5), 0x1234u);
}

}  // namespace
}  // namespace kv
