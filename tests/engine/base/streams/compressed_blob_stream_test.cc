/*
 * Tests a stream that stores a value in a base stream as a chain of compressed blocks with 20-byte
 * headers, or as plain bytes under caNone. Block count, block size and total size live in the
 * settings and not in the chain, so a test writes through WriteNew, keeps the settings it returns
 * and passes them in to open the chain again. ParseZlibChain reads the same bytes without the
 * engine's stream, which checks the stored form independently. Other tests compare with a plain
 * copy, cut and extend values, and damage the chain.
 */
#include "engine/base/streams/ZYRCompressedBLOBStream.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "tests/support/NativeError.h"
#include "engine/base/compression/ZYRCompression.h"
#include "engine/base/streams/ZYRMemoryStream.h"
#include "engine/base/streams/ZYRTemporaryStream.h"

namespace kv::engine {
namespace {

using kv::test::NativeErrorOf;

// About one byte in seven is random and the others run through 23 letters, so the data compresses,
// but not to almost nothing. The same size and seed give the same bytes, which lets a test call
// Content again for comparison.
std::vector<uint8_t> Content(size_t size, uint32_t seed = 1) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> out(size);
  for (size_t i = 0; i < size; i++) out[i] = static_cast<uint8_t>(rng() % 7 == 0 ? rng() : 'a' + i % 23);
  return out;
}

std::vector<uint8_t> BaseBytes(TZYRMemoryStream& base) {
  return std::vector<uint8_t>(base.Memory(), base.Memory() + base.Size());
}

// A chain as an independent reader sees it from the byte table: headers,
// checksums (zlib's CRC-32 with the inversions undone) and zlib inflation.
struct Block {
  int32_t comp, uncomp;
  int64_t next, position;
  std::vector<uint8_t> data;
};
// Offsets in a header: CompSize at 0, UncompSize at 4, checksum at 8, NextOffset at 12 with 8
// bytes, data from 20. The count has to come from the settings, since the loop looks for no end
// mark in the chain.
std::vector<Block> ParseZlibChain(const std::vector<uint8_t>& base, int64_t start, int64_t count) {
  std::vector<Block> blocks;
  int64_t p = start;
  for (int64_t b = 0; b < count; b++) {
    Block k;
    std::memcpy(&k.comp, &base[p], 4);
    std::memcpy(&k.uncomp, &base[p + 4], 4);
    uint32_t crc;
    std::memcpy(&crc, &base[p + 8], 4);
    std::memcpy(&k.next, &base[p + 12], 8);
    k.position = p;
    k.data.resize(k.uncomp);
    uLongf len = k.uncomp;
    EXPECT_EQ(uncompress(k.data.data(), &len, &base[p + 20], k.comp), Z_OK);
    EXPECT_EQ(len, static_cast<uLongf>(k.uncomp));
    // zlib inverts the start value, so 0xFFFFFFFF starts the register at 0, and ~ takes back the
    // inversion at the end.
    EXPECT_EQ(~static_cast<uint32_t>(crc32(0xFFFFFFFFu, k.data.data(), k.uncomp)), crc);
    EXPECT_EQ(k.next, 20 + k.comp);
    blocks.push_back(k);
    // NextOffset counts from the start of its own block, so adding it leads to the next header.
    p += k.next;
  }
  return blocks;
}

TZYRCompressedStreamSettings Settings(uint8_t algorithm, uint8_t mode, int32_t blockSize, int64_t start = 0) {
  TZYRCompressedStreamSettings s;
  s.CompressionAlgorithm = algorithm;
  s.CompressionMode = mode;
  s.BlockSize = blockSize;
  s.StartPosition = start;
  return s;
}

// Writes data into a new chain and returns the settings the caller would store.
TZYRCompressedStreamSettings WriteNew(TZYRMemoryStream& base, const TZYRCompressedStreamSettings& s,
                                      const std::vector<uint8_t>& data) {
  TZYRCompressedBLOBStream stream(base, true, s);
  EXPECT_EQ(stream.Write(data.data(), data.size()), static_cast<int64_t>(data.size()));
  // The settings are read after the write, when they hold the final block count and size, and
  // before the stream is destroyed.
  return stream.Settings();
}

TEST(CompressedBLOBStream, WritesBlocksTheIndependentReaderAccepts) {
  const std::vector<uint8_t> data = Content(250000);
  TZYRMemoryStream base;
  const TZYRCompressedStreamSettings s = WriteNew(base, Settings(caZLIB, 6, 102400), data);
  // 250000 = 2 * 102400 + 45200, so two full blocks and a short one.
  EXPECT_EQ(s.BlockCount, 3);
  EXPECT_EQ(s.UncompressedSize, 250000);
  std::vector<Block> blocks = ParseZlibChain(BaseBytes(base), 0, 3);
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[0].uncomp, 102400);
  EXPECT_EQ(blocks[1].uncomp, 102400);
  EXPECT_EQ(blocks[2].uncomp, 45200);
  std::vector<uint8_t> joined;
  for (const Block& b : blocks) joined.insert(joined.end(), b.data.begin(), b.data.end());
  EXPECT_TRUE(joined == data);
  EXPECT_EQ(blocks[2].position + blocks[2].next, base.Size());

  // Appending rewrites only the partial last block.
  const std::vector<uint8_t> before = BaseBytes(base);
  TZYRCompressedBLOBStream stream(base, false, s);
  EXPECT_EQ(stream.Size(), 250000);
  stream.Seek(0, os::soEnd);
  const std::vector<uint8_t> tail = Content(10, 2);
  EXPECT_EQ(stream.Write(tail.data(), 10), 10);
  const std::vector<uint8_t> after = BaseBytes(base);
  EXPECT_TRUE(std::equal(before.begin(), before.begin() + blocks[2].position, after.begin()));
  blocks = ParseZlibChain(after, 0, 3);
  EXPECT_EQ(blocks[2].uncomp, 45210);
  EXPECT_EQ(stream.Settings().UncompressedSize, 250010);
  EXPECT_EQ(stream.GetCompressedSize(), base.Size());
}

// Random seeks and reads against a plain copy, for every algorithm, over a
// chain that starts behind other bytes of the base stream.
TEST(CompressedBLOBStream, RandomAccessReadsMatchAPlainCopy) {
  const std::vector<uint8_t> data = Content(300001, 3);
  for (uint8_t algorithm : {caNone, caZLIB, caBZIP, caPPM}) {
    SCOPED_TRACE(int(algorithm));
    TZYRMemoryStream base;
    base.Write("prefix", 6);
    const TZYRCompressedStreamSettings s = WriteNew(base, Settings(algorithm, 3, 65536, 6), data);
    TZYRCompressedBLOBStream stream(base, false, s);
    ASSERT_EQ(stream.Size(), static_cast<int64_t>(data.size()));
    std::mt19937 rng(4);
    std::vector<uint8_t> buf(100000);
    for (int i = 0; i < 60; i++) {
      // Positions reach up to 9 bytes past the end, where a read gives 0 bytes and leaves the
      // position where it was. That is why the pointer in the comparison is held to the end of
      // data.
      const int64_t pos = rng() % (data.size() + 10);
      // Every third read may ask for up to 99999 bytes, more than a 65536-byte block, so it can
      // cross borders; the others stay below 300 bytes.
      const int64_t count = i % 3 == 0 ? rng() % 100000 : rng() % 300;
      ASSERT_EQ(stream.Seek(pos, os::soBeginning), pos);
      const int64_t expected = std::max<int64_t>(0, std::min<int64_t>(count, data.size() - pos));
      ASSERT_EQ(stream.Read(buf.data(), count), expected) << pos << " " << count;
      ASSERT_EQ(std::memcmp(buf.data(), data.data() + std::min<int64_t>(pos, data.size()), expected), 0);
      ASSERT_EQ(stream.Position(), pos + expected);
    }
    // Small sequential reads across block borders, relative seeks included.
    stream.Seek(65530, os::soBeginning);
    stream.Seek(-10, os::soCurrent);
    // The read at 65534 takes bytes 65534 to 65540 and so crosses the border at 65536.
    for (int64_t pos = 65520; pos < 65560; pos += 7) {
      ASSERT_EQ(stream.Read(buf.data(), 7), 7);
      ASSERT_EQ(std::memcmp(buf.data(), data.data() + pos, 7), 0);
    }
    EXPECT_EQ(stream.Seek(-5, os::soEnd), static_cast<int64_t>(data.size()) - 5);
  }
}

TEST(CompressedBLOBStream, WritesOnlyAtTheEnd) {
  for (uint8_t algorithm : {caZLIB, caPPM}) {
    SCOPED_TRACE(int(algorithm));
    TZYRMemoryStream base;
    TZYRCompressedBLOBStream stream(base, true, Settings(algorithm, 1, 4096));
    const std::vector<uint8_t> data = Content(10000);
    ASSERT_EQ(stream.Write(data.data(), data.size()), 10000);
    // Inside the data nothing is written.
    const std::vector<uint8_t> before = BaseBytes(base);
    stream.Seek(500, os::soBeginning);
    // A write inside the data is refused by returning 0, not by raising an error.
    EXPECT_EQ(stream.Write("x", 1), 0);
    EXPECT_TRUE(BaseBytes(base) == before);
    // Past the end the gap reads as zeros.
    EXPECT_EQ(stream.Seek(1000, os::soEnd), 11000);
    // The gap covers bytes 10000 to 10999 and "y" is byte 11000. The 11001 bytes still fit in
    // three blocks of 4096, which hold 12288.
    EXPECT_EQ(stream.Write("y", 1), 1);
    EXPECT_EQ(stream.Size(), 11001);
    std::vector<uint8_t> back(11001);
    stream.Seek(0, os::soBeginning);
    ASSERT_EQ(stream.Read(back.data(), 11001), 11001);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), back.begin()));
    EXPECT_TRUE(std::all_of(back.begin() + 10000, back.begin() + 11000, [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(back[11000], 'y');
    EXPECT_EQ(stream.Settings().BlockCount, 3);
    // SetSize extends with zeros as well.
    stream.SetSize(20000);
    EXPECT_EQ(stream.Settings().UncompressedSize, 20000);
    // 20000 / 4096 is about 4.88, so five blocks.
    EXPECT_EQ(stream.Settings().BlockCount, 5);
  }
}

TEST(CompressedBLOBStream, TruncationKeepsWholeAndCutBlocks) {
  const std::vector<uint8_t> data = Content(250000);
  struct Case {
    int64_t newSize, blocks;
    bool baseKeepsLength;
  };
  // 102401 leaves one byte of the second block and 5 leaves part of the first, so a cut block has
  // to be stored again and the base length changes. 102400 and 0 fall on a block border: the base
  // stream keeps its old length and the settings alone mark the new end.
  for (const Case& c : {Case{102401, 2, false}, Case{102400, 1, true}, Case{5, 1, false}, Case{0, 0, true}}) {
    SCOPED_TRACE(c.newSize);
    TZYRMemoryStream base;
    const TZYRCompressedStreamSettings s = WriteNew(base, Settings(caZLIB, 6, 102400), data);
    const int64_t baseSize = base.Size();
    TZYRCompressedStreamSettings kept;
    {
      TZYRCompressedBLOBStream stream(base, false, s);
      std::vector<uint8_t> scratch(10);
      stream.Seek(200000, os::soBeginning);
      stream.Read(scratch.data(), 10);  // the cached last block must not survive the cut
      stream.SetSize(c.newSize);
      EXPECT_EQ(stream.Size(), c.newSize);
      // The position was 200010 after the read and is pulled back to the new end.
      EXPECT_EQ(stream.Position(), std::min<int64_t>(200010, c.newSize));
      kept = stream.Settings();
      EXPECT_EQ(kept.BlockCount, c.blocks);
      EXPECT_EQ(kept.UncompressedSize, c.newSize);
      EXPECT_EQ(base.Size() == baseSize, c.baseKeepsLength);
      // Writing after the cut continues from the new end.
      stream.Seek(0, os::soEnd);
      EXPECT_EQ(stream.Write("tail", 4), 4);
      // The settings are taken again after the write, since the earlier ones do not count the four
      // new bytes.
      kept = stream.Settings();
    }
    TZYRCompressedBLOBStream reopened(base, false, kept);
    std::vector<uint8_t> back(c.newSize + 4);
    ASSERT_EQ(reopened.Read(back.data(), back.size()), static_cast<int64_t>(back.size()));
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + c.newSize, back.begin()));
    EXPECT_EQ(std::memcmp(back.data() + c.newSize, "tail", 4), 0);
  }
}

TEST(CompressedBLOBStream, BlockSizeDefaultsAndRefusedSettings) {
  // Block size 0 asks for the default of the algorithm and mode, from 100 KiB to 1.5 MiB in these
  // rows. That holds for a new chain; the last refused row gives 0 for an existing one and is
  // turned down.
  const struct {
    uint8_t algorithm, mode;
    int32_t expected;
  } defaults[] = {{caZLIB, 0, 102400}, {caZLIB, 3, 524288}, {caBZIP, 5, 1048576}, {caPPM, 7, 1572864}};
  for (const auto& d : defaults) {
    TZYRMemoryStream base;
    TZYRCompressedBLOBStream stream(base, true, Settings(d.algorithm, d.mode, 0));
    EXPECT_EQ(stream.Settings().BlockSize, d.expected);
    EXPECT_EQ(stream.BlockSize(), d.expected);
  }
  const struct {
    uint8_t algorithm, mode;
    int32_t blockSize;
    bool createNew;
  } refused[] = {{caBZIP, 0, 1000, true}, {caPPM, 10, 1000, true}, {4, 1, 1000, false},
                 {caZLIB, 6, -1, true},   {caZLIB, 6, 0, false}};
  for (const auto& r : refused) {
    TZYRMemoryStream base;
    EXPECT_EQ(NativeErrorOf([&] { TZYRCompressedBLOBStream(base, r.createNew, Settings(r.algorithm, r.mode, r.blockSize)); }),
              10084)
        << int(r.algorithm) << "/" << int(r.mode) << "/" << r.blockSize;
  }
  // A stored chain whose mode cannot compress still opens for reading; a
  // write then fails without leaving an unstored block in the chain.
  TZYRMemoryStream base;
  TZYRCompressedStreamSettings s = WriteNew(base, Settings(caBZIP, 1, 1000), Content(2000));
  // The two 1000-byte blocks were written with mode 1. Changing the mode in the settings alone
  // gives a chain that can be read but not extended.
  s.CompressionMode = 0;
  TZYRCompressedBLOBStream stream(base, false, s);
  stream.Seek(0, os::soEnd);
  const std::vector<uint8_t> more = Content(3000, 2);
  EXPECT_EQ(NativeErrorOf([&] { stream.Write(more.data(), more.size()); }), 10085);
  EXPECT_EQ(stream.Settings().BlockCount, 2);
  EXPECT_EQ(stream.Settings().UncompressedSize, 2000);
  TZYRCompressedBLOBStream reopened(base, false, stream.Settings());
  EXPECT_EQ(reopened.Size(), 2000);
}

// Damaged headers are refused when the stream is opened; damaged data when
// its block is read.
TEST(CompressedBLOBStream, DamagedChainsGiveErrors) {
  const std::vector<uint8_t> data = Content(250000);
  TZYRMemoryStream good;
  const TZYRCompressedStreamSettings s = WriteNew(good, Settings(caZLIB, 6, 102400), data);
  const std::vector<uint8_t> bytes = BaseBytes(good);
  const std::vector<Block> blocks = ParseZlibChain(bytes, 0, 3);

  auto put32 = [](std::vector<uint8_t>& b, int64_t at, int32_t v) { std::memcpy(&b[at], &v, 4); };
  auto put64 = [](std::vector<uint8_t>& b, int64_t at, int64_t v) { std::memcpy(&b[at], &v, 8); };
  // Damage is placed relative to a header: +4 is UncompSize, +8 the checksum, +12 NextOffset and
  // +20 the data.
  const int64_t second = blocks[1].position;
  const int64_t third = blocks[2].position;
  // A nonzero openError means the constructor must raise it, and no read follows. 0 means the
  // chain opens, and readError is what Read must raise.
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&, TZYRCompressedStreamSettings&)> damage;
    int32_t openError;
    int32_t readError;
  };
  const std::vector<Case> cases = {
      {"negative CompSize", [&](auto& b, auto&) { put32(b, second, -5); }, 10084, 0},
      {"zero UncompSize", [&](auto& b, auto&) { put32(b, third + 4, 0); }, 10084, 0},
      {"UncompSize above block size", [&](auto& b, auto&) { put32(b, third + 4, 102401); }, 10084, 0},
      {"short middle block", [&](auto& b, auto&) { put32(b, second + 4, 1000); }, 10084, 0},
      {"NextOffset not 20 + CompSize", [&](auto& b, auto&) { put64(b, 0, 1LL << 40); }, 10084, 0},
      {"CompSize past the end", [&](auto& b, auto&) {
         // CompSize and NextOffset are changed together, so that NextOffset = 20 + CompSize still
         // holds and the case tests the end of the stream instead of that rule.
         put32(b, third, 1 << 30);
         put64(b, third + 12, 20 + (1 << 30));
       }, 10082, 0},
      {"stream cut inside a header", [&](auto& b, auto&) { b.resize(third + 10); }, 10082, 0},
      // The stored last block is short, so it is refused as a middle block.
      {"more blocks than stored", [&](auto&, auto& st) { st.BlockCount = 4; }, 10084, 0},
      {"block size 0", [&](auto&, auto& st) { st.BlockSize = 0; }, 10084, 0},
      {"data byte altered", [&](auto& b, auto&) { b[second + 20 + blocks[1].comp / 2] ^= 0x10; }, 0, 10087},
      {"checksum altered", [&](auto& b, auto&) { b[second + 8] ^= 1; }, 0, 10089},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> damaged = bytes;
    TZYRCompressedStreamSettings st = s;
    c.damage(damaged, st);
    void* block = EngineMemoryManager().GetMem(damaged.size());
    std::memcpy(block, damaged.data(), damaged.size());
    TZYRMemoryStream base(block, damaged.size());
    std::unique_ptr<TZYRCompressedBLOBStream> stream;
    EXPECT_EQ(NativeErrorOf([&] { stream = std::make_unique<TZYRCompressedBLOBStream>(base, false, st); }), c.openError);
    if (!stream) continue;
    std::vector<uint8_t> back(data.size());
    EXPECT_EQ(NativeErrorOf([&] { stream->Read(back.data(), back.size()); }), c.readError);
  }
}

// The engine keeps the stored bytes in a temporary stream, which moves to a
// file past 1 MiB; the chain works the same over it, cuts included.
TEST(CompressedBLOBStream, OverATemporaryStreamThatMovesToAFile) {
  std::vector<uint8_t> data(3 << 20);
  std::mt19937 rng(6);
  for (auto& b : data) b = static_cast<uint8_t>(rng());  // incompressible, so the base passes 1 MiB
  TZYRTemporaryStream base;
  TZYRCompressedStreamSettings s;
  {
    TZYRCompressedBLOBStream stream(base, true, Settings(caZLIB, 1, 0));
    ASSERT_EQ(stream.Write(data.data(), data.size()), static_cast<int64_t>(data.size()));
    EXPECT_FALSE(base.UsesMemory());
    stream.SetSize(1500000);
    s = stream.Settings();
  }
  // Three blocks for 1500000 bytes fit a block size of 524288: two full blocks and one of 451424
  // bytes.
  EXPECT_EQ(s.BlockCount, 3);
  TZYRCompressedBLOBStream stream(base, false, s);
  std::vector<uint8_t> back(1500000);
  ASSERT_EQ(stream.Read(back.data(), back.size()), 1500000);
  EXPECT_TRUE(std::equal(back.begin(), back.end(), data.begin()));
}

TEST(CompressedBLOBStream, UncompressedValuesPassThrough) {
  TZYRMemoryStream base;
  base.Write("head", 4);
  // With caNone the bytes are stored without headers from StartPosition on, so 4 + 1000 gives a
  // base of 1004 bytes.
  TZYRCompressedStreamSettings s = WriteNew(base, Settings(caNone, 0, 0, 4), Content(1000));
  EXPECT_EQ(s.UncompressedSize, 1000);
  EXPECT_EQ(base.Size(), 1004);
  TZYRCompressedBLOBStream stream(base, false, s);
  // Positions count from the start of the value: 10 here is offset 14 in the base stream.
  EXPECT_EQ(stream.Seek(10, os::soBeginning), 10);
  uint8_t b[5];
  EXPECT_EQ(stream.Read(b, 5), 5);
  EXPECT_EQ(std::memcmp(b, Content(1000).data() + 10, 5), 0);
  // Neither a seek before the value nor a read past its size reaches the
  // base stream's other bytes.
  EXPECT_EQ(stream.Seek(-3, os::soBeginning), 0);
  EXPECT_EQ(stream.Read(b, 5), 5);
  EXPECT_EQ(std::memcmp(b, Content(1000).data(), 5), 0);
  base.Seek(0, os::soEnd);
  base.Write("tail", 4);
  EXPECT_EQ(stream.Seek(998, os::soBeginning), 998);
  // Two of the five bytes asked for belong to the value; the base stream goes on with "tail",
  // which must not be returned.
  EXPECT_EQ(stream.Read(b, 5), 2);
  base.SetSize(1004);
  stream.SetSize(100);
  EXPECT_EQ(base.Size(), 104);
  // The base holds 4 + 100 bytes at this point, so a stated size of 5000 cannot be met and the
  // constructor raises 10081.
  s.UncompressedSize = 5000;
  EXPECT_EQ(NativeErrorOf([&] { TZYRCompressedBLOBStream(base, false, s); }), 10081);
}

}  // namespace
}  // namespace kv::engine
