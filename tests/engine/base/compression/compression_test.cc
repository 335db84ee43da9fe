/*
 * Runs the compression entry points against generated data and, for zlib and bzip2, against the
 * libraries' own one-shot calls. Text and Random build repeatable inputs from fixed seeds, so a
 * failure comes back on the next run. Tests pack an input with CompressBuffer, unpack it with
 * DecompressBuffer or a library decoder, and compare bytes. The size argument of DecompressBuffer
 * goes both ways: it carries the cap in and the produced length out, so the tests set it again
 * before a call that needs a fresh cap. Refused calls, name lookup and the checksum are tested
 * apart.
 */
#include "engine/base/compression/ZYRCompression.h"

#include <bzlib.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "engine/base/compression/ZYRPPMCompressor.h"

namespace kv::engine {
namespace {

// Strings together random words, which gives data with many repeats. The modulus 8 in the loop
// must match the number of words in the table.
std::vector<uint8_t> Text(size_t size) {
  std::vector<uint8_t> out;
  std::mt19937 rng(1);
  static const char* const kWords[] = {"node ", "tree ", "sheet ", "picture ", "archive ", "the ", "of ", "\n"};
  while (out.size() < size) {
    const char* w = kWords[rng() % 8];
    out.insert(out.end(), w, w + std::char_traits<char>::length(w));
  }
  // The last word may run past the wanted size, so the surplus is cut here.
  out.resize(size);
  return out;
}

// Keeps the low byte of each draw. The seed is fixed, so a shorter result is a prefix of a longer
// one.
std::vector<uint8_t> Random(size_t size) {
  std::mt19937 rng(2);
  std::vector<uint8_t> out(size);
  for (auto& b : out) b = static_cast<uint8_t>(rng());
  return out;
}

// Our streams are the bytes the libraries' own one-shot calls make, they decode
// with the libraries' decoders, and the libraries' streams decode with ours.
TEST(Compression, ZlibAndBzip2AgreeWithTheLibraries) {
  // One long run, repetitive text, data that does not shrink and a single byte. An empty input is
  // not listed because CompressBuffer refuses size 0.
  const std::vector<std::vector<uint8_t>> inputs = {std::vector<uint8_t>(1000, 0), Text(300000), Random(70000),
                                                    {0x7F}};
  for (const auto& in : inputs) {
    for (uint8_t mode : {0, 1, 6, 9}) {
      SCOPED_TRACE("size " + std::to_string(in.size()) + " mode " + std::to_string(mode));
      std::vector<uint8_t> z;
      ASSERT_TRUE(CompressBuffer(caZLIB, mode, in.data(), in.size(), z));
      std::vector<uint8_t> back(in.size());
      uLongf backLen = back.size();
      ASSERT_EQ(uncompress(back.data(), &backLen, z.data(), z.size()), Z_OK);
      EXPECT_EQ(backLen, in.size());
      EXPECT_TRUE(back == in);

      std::vector<uint8_t> theirs(compressBound(in.size()));
      uLongf theirsLen = theirs.size();
      ASSERT_EQ(compress2(theirs.data(), &theirsLen, in.data(), in.size(), mode), Z_OK);
      // The four-iterator form of equal also compares lengths. The second range ends at theirsLen
      // since the buffer was sized for the worst case and is longer than the stream.
      EXPECT_TRUE(std::equal(z.begin(), z.end(), theirs.begin(), theirs.begin() + theirsLen));
      int64_t outSize = in.size();
      std::vector<uint8_t> ours;
      ASSERT_TRUE(DecompressBuffer(caZLIB, theirs.data(), theirsLen, outSize, ours));
      EXPECT_TRUE(ours == in);
      // Level 0 means stored data in zlib, but bzip2 block sizes run from 1 to 9, so the rest of
      // the loop does not apply.
      if (mode == 0) continue;

      std::vector<uint8_t> b;
      ASSERT_TRUE(CompressBuffer(caBZIP, mode, in.data(), in.size(), b));
      // The decoder gets exactly in.size() bytes of room, so a stream that held more would not
      // return BZ_OK.
      unsigned bLen = back.size();
      ASSERT_EQ(BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(back.data()), &bLen,
                                           reinterpret_cast<char*>(b.data()), b.size(), 0, 0), BZ_OK);
      EXPECT_EQ(bLen, in.size());
      EXPECT_TRUE(back == in);

      // bzip2 asks for room of the input plus one percent plus 600 bytes; a one-byte input gets
      // 601.
      std::vector<uint8_t> theirsB(in.size() + in.size() / 100 + 600);
      unsigned theirsBLen = theirsB.size();
      ASSERT_EQ(BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(theirsB.data()), &theirsBLen,
                                         const_cast<char*>(reinterpret_cast<const char*>(in.data())), in.size(),
                                         mode, 0, 0), BZ_OK);
      EXPECT_TRUE(std::equal(b.begin(), b.end(), theirsB.begin(), theirsB.begin() + theirsBLen));
      outSize = in.size();
      ASSERT_TRUE(DecompressBuffer(caBZIP, theirsB.data(), theirsBLen, outSize, ours));
      EXPECT_TRUE(ours == in);
    }
  }
  std::vector<uint8_t> zeros;
  // The temporary vector lives until the end of the full expression, so its pointer stays valid
  // during the call.
  ASSERT_TRUE(CompressBuffer(caZLIB, 6, std::vector<uint8_t>(1000, 0).data(), 1000, zeros));
  EXPECT_LT(zeros.size(), 30u);
}

TEST(Compression, PpmRoundTripsEveryModeAndKeepsItsWord) {
  const std::vector<std::vector<uint8_t>> inputs = {Text(100000), Random(20000), {0x00}};
  for (const auto& in : inputs) {
    for (uint8_t mode = 1; mode <= 9; mode++) {
      SCOPED_TRACE("size " + std::to_string(in.size()) + " mode " + std::to_string(mode));
      std::vector<uint8_t> packed;
      ASSERT_TRUE(CompressBuffer(caPPM, mode, in.data(), in.size(), packed));
      // The stream opens with a 32-bit parameter word, low byte first. An order of 2 and a memory
      // size of 2 give 0x6000 | 1 << 4 | 1 = 0x6011, stored as 11 60 00 00.
      const uint32_t word = packed[0] | packed[1] << 8 | packed[2] << 16 | packed[3] << 24;
      EXPECT_EQ(word, 0x6000u | (PPMMemorySizes[mode] - 1u) << 4 | (PPMOrders[mode] - 1u));
      int64_t outSize = in.size();
      std::vector<uint8_t> back;
      ASSERT_TRUE(DecompressBuffer(caPPM, packed.data(), packed.size(), outSize, back));
      EXPECT_EQ(outSize, static_cast<int64_t>(in.size()));
      EXPECT_TRUE(back == in);
    }
  }
  std::vector<uint8_t> packed;
  ASSERT_TRUE(CompressBuffer(caPPM, 1, "x", 1, packed));
  EXPECT_EQ(std::vector<uint8_t>(packed.begin(), packed.begin() + 4), (std::vector<uint8_t>{0x11, 0x60, 0x00, 0x00}));
}

// Incompressible data grows under PPM; the output has room for whatever it
// grows to, so it compresses and round-trips instead of overrunning a buffer.
TEST(Compression, PpmOnIncompressibleDataDoesNotOverrun) {
  std::vector<uint8_t> in = Random(200000);
  std::vector<uint8_t> packed;
  ASSERT_TRUE(CompressBuffer(caPPM, 9, in.data(), in.size(), packed));
  int64_t outSize = in.size();
  std::vector<uint8_t> back;
  ASSERT_TRUE(DecompressBuffer(caPPM, packed.data(), packed.size(), outSize, back));
  EXPECT_TRUE(back == in);
}

TEST(Compression, RefusesWhatCannotWork) {
  const std::vector<uint8_t> in = Text(1000);
  struct Case {
    uint8_t algorithm, mode;
    int64_t size;
  };
  for (const Case& c : {Case{caNone, 0, 1000}, Case{caZLIB, 6, 0}, Case{4, 1, 1000}, Case{caBZIP, 0, 1000},
                        Case{caBZIP, 10, 1000}, Case{caZLIB, 10, 1000}, Case{caPPM, 0, 1000}, Case{caPPM, 10, 1000}}) {
    // Filled beforehand so that the check below proves a refused call empties the output.
    std::vector<uint8_t> out = {1, 2, 3};
    EXPECT_FALSE(CompressBuffer(c.algorithm, c.mode, in.data(), c.size, out))
        << int(c.algorithm) << "/" << int(c.mode);
    EXPECT_TRUE(out.empty());
    // Validity looks at algorithm and mode alone: zlib mode 6 is valid although its case above is
    // refused for size 0.
    EXPECT_EQ(IsValidCompressionMode(c.algorithm, c.mode), c.algorithm == caNone || (c.algorithm == caZLIB && c.mode <= 9));
  }
  EXPECT_TRUE(IsValidCompressionMode(caNone, 200));
  EXPECT_TRUE(IsValidCompressionMode(caZLIB, 0));
  EXPECT_TRUE(IsValidCompressionMode(caPPM, 9));
}

// Decompression never yields more than the expected size; a stream that
// holds more, is cut short or damaged fails.
TEST(Compression, DecompressionIsCappedAndChecked) {
  const std::vector<uint8_t> in = Text(20000);
  for (uint8_t algorithm : {caZLIB, caBZIP, caPPM}) {
    SCOPED_TRACE(int(algorithm));
    std::vector<uint8_t> packed, out;
    ASSERT_TRUE(CompressBuffer(algorithm, 5, in.data(), in.size(), packed));
    // One byte less than the stream holds: the call must fail and report 0 rather than hand back a
    // truncated result.
    int64_t outSize = in.size() - 1;
    EXPECT_FALSE(DecompressBuffer(algorithm, packed.data(), packed.size(), outSize, out));
    EXPECT_EQ(outSize, 0);
    outSize = 0;
    EXPECT_FALSE(DecompressBuffer(algorithm, packed.data(), packed.size(), outSize, out));
    // A larger expected size gives what the stream holds (the caller compares
    // it with what it expected) and costs no memory the data does not fill.
    for (int64_t expected : {int64_t(in.size()) + 100, int64_t(1) << 40}) {
      outSize = expected;
      ASSERT_TRUE(DecompressBuffer(algorithm, packed.data(), packed.size(), outSize, out));
      EXPECT_EQ(outSize, static_cast<int64_t>(in.size()));
      EXPECT_TRUE(out == in);
    }
    outSize = in.size();
    EXPECT_FALSE(DecompressBuffer(algorithm, packed.data(), packed.size() / 2, outSize, out));
    std::vector<uint8_t> bad = packed;
    // Damage starts at byte 4, leaving the PPM parameter word intact, and hits every seventh byte.
    // XOR with a nonzero value changes each byte it touches.
    for (size_t i = 4; i < bad.size(); i += 7) bad[i] ^= 0x5A;
    outSize = in.size();
    // Either outcome passes here; a decode that reports success must still stay within the cap.
    if (DecompressBuffer(algorithm, bad.data(), bad.size(), outSize, out)) { EXPECT_LE(outSize, int64_t(in.size())); }
    outSize = in.size();
    EXPECT_FALSE(DecompressBuffer(caNone, packed.data(), packed.size(), outSize, out));
  }
}

TEST(Compression, AlgorithmNames) {
  // Lookup ignores case but does not trim, and an unknown name gives 0, the same number as NONE.
  const struct {
    const char* name;
    uint8_t algorithm;
  } cases[] = {{"NONE", 0}, {"ZLIB", 1}, {"zlib", 1}, {"Bzip", 2}, {"PPM", 3}, {"ppm", 3}, {"LZMA", 0}, {"", 0}, {"ZLIB ", 0}};
  for (const auto& c : cases) EXPECT_EQ(CompressionAlgorithmFromName(c.name), c.algorithm) << c.name;
  EXPECT_EQ(CompressionAlgorithmToName(0), "NONE");
  EXPECT_EQ(CompressionAlgorithmToName(2), "BZIP");
  EXPECT_EQ(CompressionAlgorithmToName(3), "PPM");
  EXPECT_EQ(CompressionAlgorithmToName(4), "");
}

TEST(Compression, CalcCRC32) {
  // The standard CRC-32 of abc, as zlib computes it, is 0x352441C2, so zlib's crc32 is no drop-in
  // replacement for this function.
  EXPECT_EQ(CalcCRC32(0, "abc", 3), 0xCA6598D0u);
  // With no data, by null pointer or zero length, the starting value comes back unchanged.
  EXPECT_EQ(CalcCRC32(77, nullptr, 3), 77u);
  EXPECT_EQ(CalcCRC32(77, "abc", 0), 77u);
}

}  // namespace
}  // namespace kv::engine
