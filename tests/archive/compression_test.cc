/*
 * Checks KBXCompressBuffer and KBXDecompressBuffer at the stored, zlib, bzip2 and PPM levels.
 * Blocks from Text or Pattern are packed and unpacked again, and zlib and bzip2 output is also
 * decoded by the libraries themselves, so a mistake shared by both directions still shows. A
 * TKBXCoders passed as the last argument is reused from block to block and must give the same
 * results as a call without one, even after a failed block. The size passed to decompression is
 * the stated size going in and the decoded size coming out.
 */
#include "archive/KBXCompression.h"

#include <bzlib.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "archive/KBXCoders.h"
#include "archive/KBXPpm.h"
#include "tests/archive/TempDir.h"

namespace kv::archive {
namespace {

// Builds repeatable, well compressible text by picking words with a generator that starts from a
// fixed seed, so a shorter result is a prefix of a longer one.
std::vector<uint8_t> Text(size_t n) {
  static const std::string words[] = {"node ", "tree ", "archive ", "folder ", "picture ",
                                      "sheet\n", "document ", "the ", "of "};
  std::vector<uint8_t> v;
  uint32_t x = 7;
  while (v.size() < n) {
    x = x * 1103515245u + 12345u;
    // The word is picked from the upper bits, because the low bits of such a generator repeat
    // after a short cycle.
    const std::string& w = words[(x >> 16) % 9];
    v.insert(v.end(), w.begin(), w.end());
  }
  // Whole words are appended, so the last one may run past n and is cut here.
  v.resize(n);
  return v;
}

// The stream each codec level writes, decoded by the codec library itself.
std::vector<uint8_t> DecodeWithLibrary(uint8_t level, const std::vector<uint8_t>& packed,
                                       size_t size) {
  // The 16 spare bytes let a stream that holds slightly too much decode, so the caller sees a
  // content mismatch and not just a library error.
  std::vector<uint8_t> out(size + 16);
  if (level == zlibFastest || level == zlibNormal || level == zlibMax) {
    uLongf n = uLongf(out.size());
    EXPECT_EQ(uncompress(out.data(), &n, packed.data(), uLong(packed.size())), Z_OK);
    out.resize(n);
  } else {
    // Any level that is not one of the three zlib ones is taken for bzip2, so stored and PPM
    // blocks must not be passed in.
    unsigned int n = unsigned(out.size());
    EXPECT_EQ(BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(out.data()), &n,
                                         const_cast<char*>(reinterpret_cast<const char*>(packed.data())),
                                         unsigned(packed.size()), 0, 0),
              BZ_OK);
    out.resize(n);
  }
  return out;
}

TEST(Compression, BlockSizes) {
  // Levels 10 and 200 get a size too, although compression refuses level 10 below: a block size
  // does not prove that a level exists.
  const std::pair<int, int32_t> table[] = {{0, 1048576}, {1, 524288},  {2, 1048576}, {3, 1048576},
                                           {4, 1572864}, {5, 1572864}, {6, 524288},  {7, 524288},
                                           {8, 1048576}, {9, 1572864}, {10, 1048576}, {200, 1048576}};
  for (auto [level, size] : table) EXPECT_EQ(GetCompressionBlockSize(uint8_t(level)), size) << level;
}

TEST(Compression, ZlibAndBzip2LevelsRoundTrip) {
  const auto text = Text(300000);
  const auto binary = test::Pattern(70000, 3);
  const std::vector<uint8_t> one{42};
  // Reused coders (reset between blocks) give the bytes of fresh ones.
  TKBXCoders coders;
  for (uint8_t level : {zlibFastest, zlibNormal, zlibMax, bzipFastest, bzipNormal, bzipMax}) {
    for (const auto* input : {&text, &binary, &one}) {
      std::vector<uint8_t> fresh;
      // The pass without coders must come first, since it sets the bytes the others are compared
      // with. The shared coders then run twice, so the second of these passes meets a coder just
      // used at the same level.
      for (TKBXCoders* c : {static_cast<TKBXCoders*>(nullptr), &coders, &coders}) {
        std::vector<uint8_t> packed, back;
        TKBXBlockHeader header;
        // A wrong value set beforehand, so the check below fails if the call leaves the field
        // alone.
        header.CompressedSize = 99;
        ASSERT_TRUE(KBXCompressBuffer(input->data(), int32_t(input->size()), packed, level, header, c))
            << int(level);
        EXPECT_EQ(header.CompressedSize, int32_t(packed.size()));
        if (c == nullptr) fresh = packed;
        EXPECT_EQ(packed, fresh) << int(level);
        EXPECT_EQ(DecodeWithLibrary(level, packed, input->size()), *input) << int(level);
        int32_t outSize = int32_t(input->size());
        ASSERT_TRUE(KBXDecompressBuffer(packed.data(), int32_t(packed.size()), back, level, outSize, c));
        EXPECT_EQ(outSize, int32_t(input->size()));
        EXPECT_EQ(back, *input);
        // The ratio is asked of the text alone; pseudo-random bytes and a single byte need not
        // shrink.
        if (input == &text) {
          EXPECT_LT(packed.size(), text.size() / 3) << int(level);
        }
      }
    }
  }
}

TEST(Compression, ZlibLevelsUseTheirDeflateLevel) {
  // The same bytes deflate would write at levels 1, 5 and 9, window 15, memory level 8.
  const auto text = Text(100000);
  const std::pair<uint8_t, int> table[] = {{zlibFastest, 1}, {zlibNormal, 5}, {zlibMax, 9}};
  for (auto [level, zlevel] : table) {
    std::vector<uint8_t> expect(compressBound(uLong(text.size())));
    // n holds the buffer's capacity going in and the stream's length coming out.
    uLongf n = uLongf(expect.size());
    ASSERT_EQ(compress2(expect.data(), &n, text.data(), uLong(text.size()), zlevel), Z_OK);
    expect.resize(n);
    std::vector<uint8_t> packed;
    TKBXBlockHeader header;
    ASSERT_TRUE(KBXCompressBuffer(text.data(), int32_t(text.size()), packed, level, header));
    EXPECT_EQ(packed, expect) << int(level);
  }
}

TEST(Compression, StoredLevelAndRefusals) {
  const auto data = test::Pattern(1000, 4);
  std::vector<uint8_t> out;
  TKBXBlockHeader header;
  ASSERT_TRUE(KBXCompressBuffer(data.data(), 1000, out, kbxNone, header));
  EXPECT_EQ(out, data);
  EXPECT_FALSE(KBXCompressBuffer(data.data(), 0, out, zlibNormal, header));
  // A refused block must not leave the length of the block before it in the header.
  EXPECT_EQ(header.CompressedSize, 0);
  EXPECT_FALSE(KBXCompressBuffer(data.data(), 1000, out, 10, header));
  int32_t size = 0;
  EXPECT_FALSE(KBXDecompressBuffer(data.data(), 1000, out, zlibNormal, size));
  // Set again because size is also an output, and a failed call can leave 0 in it.
  size = 1000;
  EXPECT_FALSE(KBXDecompressBuffer(data.data(), 1000, out, 10, size));
  // A stated size above the largest block is refused before anything is allocated.
  size = kMaxCompressionBlockSize + 1;
  EXPECT_FALSE(KBXDecompressBuffer(data.data(), 1000, out, kbxNone, size));
}

// Output never exceeds the block's stated size, and damaged streams fail cleanly.
TEST(Compression, DamagedAndOversizedBlocksFail) {
  const auto text = Text(50000);
  TKBXCoders coders;
  for (TKBXCoders* c : {static_cast<TKBXCoders*>(nullptr), &coders}) {
    for (uint8_t level : {kbxNone, zlibNormal, bzipNormal}) {
      std::vector<uint8_t> packed, out;
      TKBXBlockHeader header;
      ASSERT_TRUE(KBXCompressBuffer(text.data(), 50000, packed, level, header, c));
      // One byte less than the content: the block must be refused whole, not cut to 49999 bytes,
      // and size must come back as 0.
      int32_t size = 49999;
      EXPECT_FALSE(KBXDecompressBuffer(packed.data(), int32_t(packed.size()), out, level, size, c))
          << int(level);
      EXPECT_EQ(size, 0);
      // A stored block is the text itself, with no coded stream in which a flipped byte could be
      // noticed.
      if (level == kbxNone) continue;
      // Cuts just after the start, in the middle and one byte before the end; the last shows that
      // a stream missing just its final byte is refused too.
      for (size_t cut : {size_t(2), packed.size() / 2, packed.size() - 1}) {
        size = 50000;
        EXPECT_FALSE(KBXDecompressBuffer(packed.data(), int32_t(cut), out, level, size, c)) << cut;
      }
      auto flipped = packed;
      flipped[flipped.size() / 2] ^= 0x55;
      size = 50000;
      bool ok = KBXDecompressBuffer(flipped.data(), int32_t(flipped.size()), out, level, size, c);
      // Either a refusal or different output will do; what must not happen is success with the
      // original text.
      EXPECT_TRUE(!ok || out != text) << int(level);
      // A coder left after a failure codes the next block as a fresh one would.
      size = 50000;
      ASSERT_TRUE(KBXDecompressBuffer(packed.data(), int32_t(packed.size()), out, level, size, c));
      EXPECT_EQ(out, text);
    }
  }
}

TEST(Compression, PpmLevels) {
  const auto text = Text(200000);
  const std::vector<uint8_t> one{42};
  const std::pair<uint8_t, uint32_t> table[] = {
      {ppmFastest, 0x6092}, {ppmNormal, 0x6184}, {ppmMax, 0x631C}};
  for (auto [level, word] : table) {
    for (const auto* input : {&text, &one}) {
      std::vector<uint8_t> packed, back;
      TKBXBlockHeader header;
      ASSERT_TRUE(KBXCompressBuffer(input->data(), int32_t(input->size()), packed, level, header))
          << int(level);
      ASSERT_GE(packed.size(), 4u);
      // The word is read little-endian, so its high byte is packed[1], the byte patched further
      // down.
      EXPECT_EQ(LoadLE32(packed.data()), word) << int(level);  // the level's header word first
      int32_t size = int32_t(input->size());
      ASSERT_TRUE(KBXDecompressBuffer(packed.data(), int32_t(packed.size()), back, level, size));
      EXPECT_EQ(back, *input);
      if (input == &text) {
        EXPECT_LT(packed.size(), text.size() / 4) << int(level);
        // A stated size below the content fails.
        size = int32_t(text.size()) - 1;
        EXPECT_FALSE(KBXDecompressBuffer(packed.data(), int32_t(packed.size()), back, level, size));
        // A header naming variant "H" fails.
        auto other = packed;
        // The upper four bits of this byte name the variant, counted from 'A', so "H" is 7 and
        // becomes 0x70. The lower four bits are kept: at ppmMax, 0x63 turns into 0x73.
        other[1] = uint8_t((other[1] & 0x0F) | (('H' - 'A') << 4));
        size = int32_t(text.size());
        EXPECT_FALSE(KBXDecompressBuffer(other.data(), int32_t(other.size()), back, level, size));
        // A cut stream never yields the content.
        size = int32_t(text.size());
        bool ok = KBXDecompressBuffer(packed.data(), int32_t(packed.size() / 2), back, level, size);
        // Decoding half a stream may still report success, so the content is compared as well.
        EXPECT_TRUE(!ok || back != text);
      }
    }
  }
  // The arguments 3 and 10 yield the word ppmFastest writes.
  EXPECT_EQ(PpmHeaderWord(3, 10), 0x6092u);
}

TEST(Compression, IncompressibleBlockAtPpmNormal) {
  const auto noise = test::Pattern(1048576, 77);
  std::vector<uint8_t> packed, back;
  TKBXBlockHeader header;
  // Both outcomes are valid for noise. A packed block may outgrow its input, by at most 52478
  // bytes here, but must then decode exactly; a refusal must leave no partial output and a
  // CompressedSize of 0.
  if (KBXCompressBuffer(noise.data(), int32_t(noise.size()), packed, ppmNormal, header)) {
    EXPECT_LE(packed.size(), 1101054u);
    int32_t size = 1048576;
    ASSERT_TRUE(KBXDecompressBuffer(packed.data(), int32_t(packed.size()), back, ppmNormal, size));
    EXPECT_EQ(back, noise);
  } else {
    EXPECT_TRUE(packed.empty());
    EXPECT_EQ(header.CompressedSize, 0);
  }
}

}  // namespace
}  // namespace kv::archive
