/*
 * Checks the compression functions of the MD4 family together with MdBlockBuffer, which cuts input
 * into 64-byte blocks and pads the end. Digest joins the two: the buffer calls back with each full
 * block, the callback runs the chosen compression on a local state, and the state words are
 * written out as the digest. A table pairs each algorithm with a library oracle, and the tests go
 * through it by index or in a loop. SHA-0 stands outside the table and has fixed vectors only.
 */
#include "common/crypto/MdHash.h"

#include <cryptopp/ripemd.h>
#include <gtest/gtest.h>
#include <openssl/md4.h>
#include <openssl/md5.h>
#include <openssl/ripemd.h>
#include <openssl/sha.h>

#include <cstring>
#include <functional>

#include "Oracle.h"
#include "common/crypto/Bytes.h"

namespace kv::crypto {
namespace {

using test::ToHex;
using Oracle = std::function<std::vector<uint8_t>(const std::vector<uint8_t>&)>;

struct Algo {
  const char* name;
  void (*compress)(uint32_t*, const uint8_t*);
  // State words, which are also the digest words: 5 means a 20-byte digest.
  int words;
  bool sha;  // big-endian length and digest
  Oracle oracle;
};

// These two bind the flag that tells SHA-0 from SHA-1, so that both fit the two-argument compress
// pointer.
void Sha0(uint32_t* s, const uint8_t* b) { ShaCompress(s, b, false); }
void Sha1(uint32_t* s, const uint8_t* b) { ShaCompress(s, b, true); }

// Digest of data added in pieces of the given sizes (cycled).
std::vector<uint8_t> Digest(const Algo& a, const std::vector<uint8_t>& data, std::vector<size_t> pieces = {}) {
  // Ten words is the largest state, that of RIPEMD-320.
  uint32_t st[10];
  // Shorter states take a prefix of the common table: four words for MD5, five for SHA-1.
  // RIPEMD-256 alone has its own start values.
  const uint32_t* init = a.compress == RipeMd256Compress ? kRipeMd256InitState : kMdInitState;
  std::copy(init, init + a.words, st);
  MdBlockBuffer buf;
  buf.Reset();
  auto c = [&](const uint8_t* b) { a.compress(st, b); };
  size_t pos = 0, k = 0;
  while (pos < data.size()) {
    // The last piece is clamped to what is left: 150 bytes in pieces {1, 63, 36} go in as 1, 63,
    // 36, 1, 49. Empty data skips the loop, leaving Finish to produce the only block.
    size_t n = pieces.empty() ? data.size() : std::min(pieces[k++ % pieces.size()], data.size() - pos);
    buf.Update(data.data() + pos, n, c);
    pos += n;
  }
  buf.Finish(a.sha, c);
  std::vector<uint8_t> out(4 * a.words);
  for (int i = 0; i < a.words; ++i)
    a.sha ? StoreBE32(&out[4 * i], st[i]) : StoreLE32(&out[4 * i], st[i]);
  return out;
}

// The function shares its name with the library's namespace. A name before :: is looked up among
// namespaces and types only, so CryptoPP::RIPEMD128 still finds the library.
template <class H>
Oracle CryptoPP() {
  return [](const std::vector<uint8_t>& d) {
    H h;
    std::vector<uint8_t> out(H::DIGESTSIZE);
    h.CalculateDigest(out.data(), d.data(), d.size());
    return out;
  };
}

// N must be the digest size of F, which writes that many bytes into out without being told its
// length.
template <size_t N, unsigned char* (*F)(const unsigned char*, size_t, unsigned char*)>
Oracle OpenSsl() {
  return [](const std::vector<uint8_t>& d) {
    std::vector<uint8_t> out(N);
    F(d.data(), d.size(), out.data());
    return out;
  };
}

// PublishedVectors refers to these by position, from 0 for MD4 to 6 for SHA-1, so the order must
// stay.
const std::vector<Algo>& Algos() {
  static const std::vector<Algo> a = {
      {"MD4", Md4Compress, 4, false, OpenSsl<16, MD4>()},
      {"MD5", Md5Compress, 4, false, OpenSsl<16, MD5>()},
      {"RIPEMD-128", RipeMd128Compress, 4, false, CryptoPP<CryptoPP::RIPEMD128>()},
      {"RIPEMD-160", RipeMd160Compress, 5, false, OpenSsl<20, RIPEMD160>()},
      {"RIPEMD-256", RipeMd256Compress, 8, false, CryptoPP<CryptoPP::RIPEMD256>()},
      {"RIPEMD-320", RipeMd320Compress, 10, false, CryptoPP<CryptoPP::RIPEMD320>()},
      {"SHA-1", Sha1, 5, true, OpenSsl<20, SHA1>()},
  };
  return a;
}

std::vector<uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

// Published digests of "" and "abc" (the standards' own test lists).
TEST(MdHash, PublishedVectors) {
  struct { int algo; const char* text; const char* digest; } cases[] = {
      {0, "abc", "a448017aaf21d8525fc10ae87aa6729d"},
      {1, "abc", "900150983cd24fb0d6963f7d28e17f72"},
      {2, "", "cdf26213a150dc3ecb610f18f6b38b46"},
      {2, "abc", "c14a12199c66e4ba84636b0f69144c77"},
      {3, "abc", "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc"},
      {4, "", "02ba4c4e5f8ecd1877fc52d64d30e37a2d9774fb1e5d026380ae0168e3c5522d"},
      {4, "abc", "afbd6e228b9d8cbbcef5ca2d03e6dba10ac0bc7dcbe4680e1e42d2e975459b65"},
      {5, "abc", "de4c01b3054f8930a79d09ae738e92301e5a17085beffdc1b8d116713e74f82fa942d64cdbc4682d"},
      {6, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ToHex(Digest(Algos()[c.algo], Bytes(c.text))), c.digest) << Algos()[c.algo].name << " " << c.text;
}

// SHA-0 has no library oracle left; FIPS 180 (1993) gives these.
TEST(MdHash, Sha0Fips180Vectors) {
  // The oracle is left empty, and calling it would throw, so this entry must not join Algos().
  const Algo sha0{"SHA-0", Sha0, 5, true, {}};
  EXPECT_EQ(ToHex(Digest(sha0, Bytes("abc"))), "0164b8a914cd2a5e74c4f7ff082c4d97f1edf880");
  EXPECT_EQ(ToHex(Digest(sha0, Bytes("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"))),
            "d2516ee1acfa5baf33dfc1c471e438449ef134c8");
  // 1000000 is 15625 * 64, so the message ends on a block boundary and the padding fills a block
  // of its own.
  EXPECT_EQ(ToHex(Digest(sha0, std::vector<uint8_t>(1000000, 'a'), {4096})),
            "3232affa48628a26653b5aaa44541fd90d690603");
}

// Every length from 0 to 300 (all padding boundaries), added whole and in
// uneven pieces, against the oracle libraries.
TEST(MdHash, MatchesOraclesOverLengthsAndPieces) {
  std::mt19937 rng(11);
  for (const auto& a : Algos()) {
    // At 55 bytes the 0x80 marker and the 8-byte length just fill the block; at 56 they spill into
    // a second one.
    for (size_t len = 0; len <= 300; ++len) {
      auto data = test::RandomBytes(rng, len);
      const auto want = ToHex(a.oracle(data));
      ASSERT_EQ(ToHex(Digest(a, data)), want) << a.name << " len " << len;
      ASSERT_EQ(ToHex(Digest(a, data, {1, 63, 36})), want) << a.name << " pieces, len " << len;
    }
  }
}

// The length field counts 64 bits: 600 MiB (over 2^32 bits) is padded with
// its true bit length, not the length modulo 2^32.
TEST(MdHash, LengthFieldHasSixtyFourBits) {
  const std::vector<uint8_t> chunk(1 << 20, 0);
  MdBlockBuffer buf;
  buf.Reset();
  uint8_t last[64] = {};
  // Nothing is hashed: each block overwrites the one before, so after Finish only the padding
  // block with the length in bytes 56 to 63 remains.
  auto keepLast = [&](const uint8_t* b) { std::memcpy(last, b, 64); };
  for (int i = 0; i < 600; ++i) buf.Update(chunk.data(), chunk.size(), keepLast);
  buf.Finish(false, keepLast);
  // 600 * 2^20 bytes * 8 = 0x12C000000 bits, so the high word is 1, and a 32-bit count would lose
  // it.
  const uint64_t bits = uint64_t(600) << 23;
  uint64_t stored = 0;
  for (int i = 0; i < 8; ++i) stored |= uint64_t(last[56 + i]) << (8 * i);
  EXPECT_EQ(stored, bits);
  // Reset must clear the length too, or the second pass would report 1200 MiB.
  buf.Reset();
  for (int i = 0; i < 600; ++i) buf.Update(chunk.data(), chunk.size(), keepLast);
  buf.Finish(true, keepLast);
  EXPECT_EQ(last[59], uint8_t(bits >> 32));  // big-endian: the high word first
  EXPECT_EQ(last[63], uint8_t(bits));
}

}  // namespace
}  // namespace kv::crypto
