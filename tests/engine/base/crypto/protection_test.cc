/*
 * Checks the coding layer from the bottom up: first the checksum, XOR, rotate, byte-swap and
 * line-break helpers, then the chaining of protection objects, and last a cipher and a hash run
 * over whole texts, streams and files. The chaining tests use a small subclass whose effect on a
 * byte is easy to count. The last test builds one reference cipher text in a memory stream and
 * holds the single-buffer and file results against it, so its steps depend on the data and key set
 * up at its start.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/base/crypto/CipherAlgorithms.h"
#include "engine/base/crypto/HashMD.h"
#include "engine/base/streams/ZYRMemoryStream.h"

#include "engine/base/crypto/Protection.h"
#include "engine/base/crypto/ProtectionRoutines.h"

namespace kv::engine {
namespace {

TEST(ProtectionRoutines, ChecksumsAndScrambler) {
  EXPECT_EQ(CRC32Update(0, "abc", 3), 0xCA6598D0u);
  // The routine inverts neither its start value nor its result. Callers wanting the usual CRC-32
  // pass 0xFFFFFFFF and invert what comes back, which is how the next check matches zlib.
  EXPECT_EQ(~CRC32Update(0xFFFFFFFF, "abc", 3), 0x352441C2u);
  EXPECT_EQ(~CRC32Update(0xFFFFFFFF, "123456789", 9), crc32(0, reinterpret_cast<const Bytef*>("123456789"), 9));
  EXPECT_EQ(CRC16Update(0, "abc", 3), 0x9738);
  // A null buffer or a size of zero or less hands the start value back unchanged, here 7, even
  // when a size of 5 is given with the null.
  EXPECT_EQ(CRC32Update(7, nullptr, 5), 7u);
  EXPECT_EQ(CRC16Update(7, "abc", 0), 7);
  EXPECT_EQ(CRC16Update(7, "abc", -1), 7);

  uint8_t b = 0;
  EXPECT_EQ(LcgScrambleBuffer(0, &b, 1), 1u);
  EXPECT_EQ(b, 0);
  EXPECT_EQ(LcgScrambleBuffer(5, nullptr, 3), 5u);
  // The returned state feeds the next call: two calls equal one over both bytes.
  uint8_t two[2] = {0x12, 0x34}, one[2] = {0x12, 0x34};
  LcgScrambleBuffer(LcgScrambleBuffer(99, two, 1), two + 1, 1);
  LcgScrambleBuffer(99, one, 2);
  EXPECT_EQ(two[0], one[0]);
  EXPECT_EQ(two[1], one[1]);
}

TEST(ProtectionRoutines, BuffersWordsAndText) {
  // Eleven bytes are no multiple of 4 or 8, so code working in whole words would also have to get
  // the last three right.
  uint8_t a[11], bb[11], d[11];
  for (int i = 0; i < 11; ++i) { a[i] = uint8_t(i * 17); bb[i] = uint8_t(255 - i); }
  XorBuffers(a, bb, 11, d);
  for (int i = 0; i < 11; ++i) EXPECT_EQ(d[i], a[i] ^ bb[i]);
  XorBuffers(a, bb, 11, a);  // Dest may be A
  EXPECT_EQ(CompareBytes(a, d, 11), 0);
  EXPECT_EQ(CompareBytes("abc", "abd", 3), 'c' - 'd');
  EXPECT_EQ(CompareBytes("\xff", "\x01", 1), 254);  // unsigned bytes
  EXPECT_EQ(CompareBytes("x", "y", 0), 0);

  // Rotation counts work modulo 32: 33 acts as 1, moving the top bit of 0x80000001 round to bit 0
  // and the old bit 0 to bit 1, giving 3.
  EXPECT_EQ(RotateLeft32(0x80000001u, 33), 0x00000003u);
  EXPECT_EQ(RotateRight32(0x80000001u, 1), 0xC0000000u);
  EXPECT_EQ(SwapBytes32(0x11223344u), 0x44332211u);
  uint32_t words[2] = {0x11223344u, 0xAABBCCDDu};
  // The count is in 32-bit words, not bytes, and source and destination may be the same array.
  SwapBytes32Buffer(words, words, 2);
  EXPECT_EQ(words[0], 0x44332211u);
  EXPECT_EQ(words[1], 0xDDCCBBAAu);

  const std::string t128(128, 'x'), t64(64, 'y');
  // A text longer than the line width gets a break after each full line, the last included, so 128
  // characters end in CR LF. A text of exactly one line stays as it is, and so does a short tail
  // such as the "e" below.
  EXPECT_EQ(InsertLineBreaks(t128, 64), std::string(64, 'x') + "\r\n" + std::string(64, 'x') + "\r\n");
  EXPECT_EQ(InsertLineBreaks(t64, 64), t64);
  EXPECT_EQ(InsertLineBreaks("abcde", 2), "ab\r\ncd\r\ne");
  EXPECT_EQ(InsertLineBreaks("abcde", 0), "abcde");
  EXPECT_EQ(RemoveLineBreaks("ab\r\ncd\ne\r"), "abcde");
}

// Counts coding calls and adds one to every byte it processes.
class CountingProtection : public TProtection {
 public:
  using TProtection::TProtection;
  void BeginCoding(TCodeAction a) override { ++Begins; TProtection::BeginCoding(a); }
  void EndCoding(TCodeAction a) override { ++Ends; TProtection::EndCoding(a); }
  int32_t ProcessBlock(void* buffer, int32_t size, TCodeAction a) override {
    // The base call runs before the increment and its result is dropped; returning size reports
    // the whole block as processed.
    TProtection::ProcessBlock(buffer, size, a);
    for (int32_t i = 0; i < size; ++i) ++static_cast<uint8_t*>(buffer)[i];
    return size;
  }
  int Begins = 0, Ends = 0;
};

TEST(Protection, LinksForwardAndRefuseCycles) {
  auto b = std::make_shared<CountingProtection>();
  auto a = std::make_shared<CountingProtection>(b);
  uint8_t data[3] = {1, 2, 3};
  EXPECT_EQ(a->ProcessBuffer(data, 3, actEncode), 3);
  EXPECT_EQ(data[0], 3);  // both objects added one
  EXPECT_EQ(b->Begins, 1);
  EXPECT_EQ(b->Ends, 1);

  // The link a to b already exists, so b to a would close a loop. The refusal must come before the
  // link is stored, or b would no longer show null.
  EXPECT_THROW(b->SetLinkedProtection(a), EProtection);
  EXPECT_EQ(b->LinkedProtection(), nullptr);  // nothing changed
  try {
    a->SetLinkedProtection(a);
    FAIL();
  } catch (const EProtection& e) {
    EXPECT_STREQ(e.what(), "Circular Protection detected, Protection Object is invalid.");
  }
  // The refused self-link must not have cost a its earlier link to b.
  EXPECT_EQ(a->LinkedProtection(), b);
  // A link keeps the linked object alive; unlinking releases it.
  std::weak_ptr<TProtection> weak = b;
  // This drops the test's own reference, leaving the link inside a as the owner; the weak pointer
  // observes without keeping b alive.
  b.reset();
  EXPECT_FALSE(weak.expired());
  a->SetLinkedProtection(nullptr);
  EXPECT_TRUE(weak.expired());
}

// A missing file reads as an empty string, just like an empty one, so a comparison with non-empty
// data catches both.
std::string ReadFile(const std::string& name) {
  std::ifstream f(name, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// The stream is flushed and closed when it goes out of scope, so the file is complete before the
// caller opens it again.
void WriteFile(const std::string& name, const std::string& data) {
  std::ofstream f(name, std::ios::binary | std::ios::trunc);
  f << data;
}

// Whole texts, streams and files through a cipher: decode takes text and
// gives bytes, every other action the other way round.
TEST(Protection, TextsStreamsAndFiles) {
  TCipher_Rijndael c;
  const uint8_t key[16] = {1, 2, 3};
  c.Init(key, 16, nullptr);
  c.Mode = cmCBC;
  const std::string plain = "The quick brown fox jumps over the lazy dog";
  const std::string hex = c.ProcessText(plain, actEncode, 16);
  // The 43 bytes are two 16-byte blocks and 11 bytes over, yet the hex has exactly 86 digits: the
  // cipher text is not padded to a full block.
  EXPECT_EQ(hex.size(), plain.size() * 2);
  EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos);
  EXPECT_EQ(c.ProcessText(hex, actDecode, 16), plain);
  EXPECT_EQ(c.ProcessText("", actEncode, 16), "");

  // In place in one stream, all of it from position 0 with Size -1, across chunks.
  std::string data(10000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = char(i * 7);
  TZYRMemoryStream stream;
  stream.Write(data.data(), int64_t(data.size()));
  // The write left the position at the end of the stream, so this also shows that Size -1 does not
  // start from the current position.
  c.ProcessStream(&stream, nullptr, -1, actEncode);
  EXPECT_EQ(stream.Size(), int64_t(data.size()));
  std::string once(reinterpret_cast<char*>(stream.Memory()), data.size());
  EXPECT_NE(once, data);
  // The same bytes in one buffer call: chunking does not change the chain.
  std::string direct = data;
  c.ProcessBuffer(direct.data(), int32_t(direct.size()), actEncode);
  EXPECT_EQ(direct, once);
  // Naming the same stream twice works in place, as the null destination did above.
  c.ProcessStream(&stream, &stream, -1, actDecode);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(stream.Memory()), data.size()), data);

  // Files: to a new file, back in place, and a hash that only reads.
  char dir[] = "/tmp/kv_protectionXXXXXX";
  // mkdtemp writes the generated name over the X characters, so dir has to be a writable array.
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string src = std::string(dir) + "/src", dst = std::string(dir) + "/dst";
  WriteFile(src, data);
  // The old content is twice as long as the new, so a tail left behind would show in the
  // comparison with once.
  WriteFile(dst, std::string(20000, 'x'));  // replaced, not overwritten in part
  c.ProcessFile(src, dst, actEncode);
  EXPECT_EQ(ReadFile(dst), once);
  EXPECT_EQ(ReadFile(src), data);
  // An empty destination name means the source file is rewritten in place.
  c.ProcessFile(dst, "", actDecode);
  EXPECT_EQ(ReadFile(dst), data);
  THash_MD5 md5;
  // ProcessFile starts and finishes the digest itself, while the direct hash below needs Start,
  // Update and Finish in that order.
  md5.ProcessFile(src, "", actCalculate);
  THash_MD5 direct5;
  direct5.Start();
  direct5.Update(data.data(), int32_t(data.size()));
  direct5.Finish();
  EXPECT_EQ(std::string(reinterpret_cast<char*>(md5.Digest()), 16), std::string(reinterpret_cast<char*>(direct5.Digest()), 16));
  EXPECT_EQ(ReadFile(src), data);
  std::remove(src.c_str());
  std::remove(dst.c_str());
  // rmdir removes only an empty directory, so both files have to go first.
  rmdir(dir);
}

}  // namespace
}  // namespace kv::engine
