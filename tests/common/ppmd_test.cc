#include "common/Ppmd.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/Crc32.h"
#include "common/PpmdCoder.h"
#include "common/PpmdModel.h"

namespace kv {
namespace {

// The engine's order and memory per compression mode 1-9.
constexpr PpmdParameters kModes[9] = {{2, 2},  {3, 3},  {4, 7},   {5, 16}, {7, 30},
                                      {8, 30}, {10, 45}, {13, 100}, {16, 100}};

// Text with a growing vocabulary of made-up words, so that long inputs keep
// adding contexts instead of repeating a short cycle.
std::vector<uint8_t> VariedText(size_t size, uint32_t seed, int alphabet = 26) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> out;
  out.reserve(size);
  while (out.size() < size) {
    const int len = 2 + static_cast<int>(rng() % 9);
    const bool known = rng() % 4 != 0;
    std::mt19937 word(known ? rng() % 5000 : rng());
    for (int i = 0; i < len && out.size() < size; i++)
      out.push_back(static_cast<uint8_t>(alphabet <= 26 ? "etaoinshrdlucmfwypvbgkjqxz"[word() % alphabet]
                                                         : 33 + word() % alphabet));
    if (out.size() < size) out.push_back(rng() % 12 == 0 ? '\n' : ' ');
  }
  return out;
}

std::vector<uint8_t> RandomBytes(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> out(size);
  for (auto& b : out) b = static_cast<uint8_t>(rng());
  return out;
}

std::vector<uint8_t> Compress(const std::vector<uint8_t>& in, PpmdParameters p) {
  std::vector<uint8_t> out;
  EXPECT_TRUE(PpmdCompress(in.data(), in.size(), p, out));
  return out;
}

std::optional<std::vector<uint8_t>> Decompress(const std::vector<uint8_t>& in, size_t capacity) {
  std::vector<uint8_t> out(capacity);
  const auto n = PpmdDecompress(in.data(), in.size(), out.data(), capacity);
  if (!n) return std::nullopt;
  out.resize(*n);
  return out;
}

TEST(Ppmd, RoundTripsEveryKindOfInputInEveryMode) {
  std::vector<uint8_t> binary;  // little-endian integers and small records
  for (uint32_t i = 0; i < 10000; i++)
    for (int k = 0; k < 4; k++) binary.push_back(static_cast<uint8_t>((i * 2654435761u) >> (8 * k) & (k < 2 ? 0xFF : 0x0F)));
  const std::vector<std::pair<const char*, std::vector<uint8_t>>> inputs = {
      {"empty", {}},
      {"one byte", {0x41}},
      {"zero byte", {0x00}},
      {"text", VariedText(30000, 1)},
      {"binary", binary},
      {"random", RandomBytes(20000, 2)},
      {"run", std::vector<uint8_t>(70000, 0xAB)},
  };
  for (const auto& [name, in] : inputs) {
    for (int mode = 1; mode <= 9; mode++) {
      SCOPED_TRACE(std::string(name) + " mode " + std::to_string(mode));
      const std::vector<uint8_t> packed = Compress(in, kModes[mode - 1]);
      ASSERT_GE(packed.size(), 8u);
      const uint32_t word = packed[0] | packed[1] << 8 | packed[2] << 16 | packed[3] << 24;
      EXPECT_EQ(word, PpmdParameterWord(kModes[mode - 1]));
      const auto back = Decompress(packed, in.size());
      ASSERT_TRUE(back.has_value());
      EXPECT_TRUE(*back == in);
    }
  }
}

TEST(Ppmd, LargeTextRoundTripsAndCompresses) {
  // bench/compression_bench.cc takes 10 MiB through the same mode.
  const std::vector<uint8_t> in = VariedText(1 << 18, 3);
  const std::vector<uint8_t> packed = Compress(in, kModes[4]);
  EXPECT_LT(packed.size(), in.size() / 2);
  const auto back = Decompress(packed, in.size());
  ASSERT_TRUE(back.has_value());
  EXPECT_TRUE(*back == in);
}

TEST(Ppmd, ParameterWords) {
  EXPECT_EQ(PpmdParameterWord({2, 2}), 0x00006011u);
  EXPECT_EQ(PpmdParameterWord({16, 100}), 0x0000663Fu);
  EXPECT_EQ(PpmdParameterWord({3, 10}), 0x6092u);
  EXPECT_EQ(PpmdParameterWord({5, 25}), 0x6184u);
  EXPECT_EQ(PpmdParameterWord({13, 50}), 0x631Cu);
  const auto p = PpmdParseParameterWord(0x663F);
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->MaxOrder, 16);
  EXPECT_EQ(p->MemoryMiB, 100);
  EXPECT_FALSE(PpmdParseParameterWord(0x7011).has_value());      // variant H
  EXPECT_FALSE(PpmdParseParameterWord(0x00016011).has_value());  // reserved bits
  std::vector<uint8_t> out;
  EXPECT_FALSE(PpmdCompress(nullptr, 0, {0, 2}, out));
  EXPECT_FALSE(PpmdCompress(nullptr, 0, {17, 2}, out));
  EXPECT_FALSE(PpmdCompress(nullptr, 0, {2, 257}, out));
}

// Stored values must decode on every machine and in every later build, so the
// coded bytes are fixed here.
TEST(Ppmd, OutputIsFixed) {
  const std::string abra = "abracadabra abracadabra";
  const std::vector<uint8_t> small =
      Compress(std::vector<uint8_t>(abra.begin(), abra.end()), kModes[0]);
  std::string hex;
  for (uint8_t b : small) hex += "0123456789abcdef"[b >> 4], hex += "0123456789abcdef"[b & 15];
  EXPECT_EQ(hex, "11600000b41c9afb0e538145e283c4595eab00");

  const std::vector<uint8_t> text = VariedText(200000, 4);
  const struct {
    int mode;
    size_t size;
    uint32_t crc;
  } fixed[] = {{1, 116042, 2268638333u}, {5, 100087, 4156741214u}, {9, 100073, 2079433012u}};
  for (const auto& f : fixed) {
    const std::vector<uint8_t> packed = Compress(text, kModes[f.mode - 1]);
    EXPECT_EQ(packed.size(), f.size) << "mode " << f.mode;
    EXPECT_EQ(Crc32Update(0, packed.data(), static_cast<int64_t>(packed.size())), f.crc) << "mode " << f.mode;
  }
  // Two runs at once on different threads give the same bytes as one alone.
  std::vector<uint8_t> a, b;
  std::thread t1([&] { a = Compress(text, kModes[8]); });
  std::thread t2([&] { b = Compress(text, kModes[8]); });
  t1.join();
  t2.join();
  EXPECT_TRUE(a == b);
  EXPECT_TRUE(a == Compress(text, kModes[8]));
}

// When the model memory runs out both sides start again at the same symbol,
// and the data still round-trips.
TEST(Ppmd, RestartsWhenMemoryRunsOut) {
  // A small model memory fills (and restarts six times) on a small input.
  const std::vector<uint8_t> in = VariedText(1 << 18, 5, 200);
  std::vector<uint8_t> packed;
  PpmdModel encoder;
  ASSERT_TRUE(encoder.Create(2, 1 << 19));
  PpmdRangeEncoder enc(packed, SIZE_MAX);
  for (uint8_t c : in) encoder.EncodeSymbol(enc, c);
  encoder.EncodeSymbol(enc, -1);
  enc.Flush();
  ASSERT_FALSE(enc.Failed());
  EXPECT_GT(encoder.Restarts(), 0);

  PpmdModel decoder;
  ASSERT_TRUE(decoder.Create(2, 1 << 19));
  PpmdRangeDecoder dec(packed.data(), packed.size());
  std::vector<uint8_t> back;
  for (int c; (c = decoder.DecodeSymbol(dec)) >= 0;) back.push_back(static_cast<uint8_t>(c));
  EXPECT_EQ(decoder.Restarts(), encoder.Restarts());
  EXPECT_TRUE(back == in);
}

TEST(Ppmd, DamagedOrShortStreamsFailCleanly) {
  const std::vector<uint8_t> in = VariedText(50000, 6);
  const std::vector<uint8_t> packed = Compress(in, kModes[4]);

  // Too little room for the output, in both forms.
  EXPECT_FALSE(Decompress(packed, in.size() - 1).has_value());
  std::vector<uint8_t> grown;
  EXPECT_FALSE(PpmdDecompress(packed.data(), packed.size(), grown, in.size() - 1));
  ASSERT_TRUE(PpmdDecompress(packed.data(), packed.size(), grown, SIZE_MAX));
  EXPECT_TRUE(grown == in);
  // Another variant letter, and a word cut short.
  std::vector<uint8_t> other = packed;
  other[1] = 0x70;
  EXPECT_FALSE(Decompress(other, in.size()).has_value());
  EXPECT_FALSE(Decompress(std::vector<uint8_t>(packed.begin(), packed.begin() + 3), in.size()).has_value());

  // Flipped bytes and cut tails either fail or decode something within the
  // stated size; never more, never a crash.
  std::mt19937 rng(9);
  for (int i = 0; i < 40; i++) {
    std::vector<uint8_t> bad = packed;
    if (i % 2 == 0)
      bad[4 + rng() % (bad.size() - 4)] ^= static_cast<uint8_t>(1 + rng() % 255);
    else
      bad.resize(4 + rng() % (bad.size() - 4));
    const auto back = Decompress(bad, in.size());
    if (back) { EXPECT_LE(back->size(), in.size()); }
  }
}

TEST(Ppmd, OutputLimitIsRespected) {
  const std::vector<uint8_t> in = RandomBytes(100000, 8);
  std::vector<uint8_t> out;
  EXPECT_FALSE(PpmdCompress(in.data(), in.size(), kModes[2], out, in.size()));
  EXPECT_LE(out.size(), in.size());
}

// A coder that keeps its model between buffers gives each buffer the bytes a
// fresh model gives it, whatever came before: a larger buffer that filled
// the memory and restarted, random bytes, other parameters, a stopped run or
// a damaged stream.
TEST(Ppmd, ReusedCoderCodesLikeAFreshOne) {
  const std::vector<uint8_t> big = VariedText(1 << 18, 9, 200);  // fills 1 MiB three times
  const struct {
    std::vector<uint8_t> data;
    PpmdParameters params;
  } runs[] = {{big, {2, 1}},
              {VariedText(3000, 10), {2, 2}},
              {RandomBytes(35000, 11), {5, 16}},
              {VariedText(100000, 12), {5, 16}},
              {std::vector<uint8_t>(5000, 'a'), {5, 16}},
              {{}, {5, 16}},
              {VariedText(40000, 13), {16, 3}},
              {VariedText(40000, 13), {5, 16}}};
  PpmdCoder encoder, decoder;
  for (size_t i = 0; i < std::size(runs); i++) {
    const auto& r = runs[i];
    std::vector<uint8_t> packed;
    ASSERT_TRUE(encoder.Compress(r.data.data(), r.data.size(), r.params, packed)) << "run " << i;
    EXPECT_TRUE(packed == Compress(r.data, r.params)) << "run " << i;
    std::vector<uint8_t> back;
    ASSERT_TRUE(decoder.Decompress(packed.data(), packed.size(), back, SIZE_MAX)) << "run " << i;
    EXPECT_TRUE(back == r.data) << "run " << i;

    // Stopped runs in between: an output limit hit, a stream cut short.
    std::vector<uint8_t> cut;
    EXPECT_FALSE(encoder.Compress(big.data(), big.size(), r.params, cut, 100));
    std::vector<uint8_t> half(packed.begin(), packed.begin() + std::ptrdiff_t(packed.size() / 2));
    uint8_t room[16];
    decoder.Decompress(half.data(), half.size(), room, sizeof room);
  }
}

}  // namespace
}  // namespace kv
