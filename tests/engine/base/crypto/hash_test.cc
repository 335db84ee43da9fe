#include <cryptopp/ripemd.h>
#include <gtest/gtest.h>
#include <openssl/md4.h>
#include <openssl/md5.h>
#include <openssl/ripemd.h>
#include <openssl/sha.h>
#include <zlib.h>

#include <functional>
#include <random>

#include "engine/base/crypto/Checksum.h"
#include "engine/base/crypto/HashMD.h"
#include "engine/base/crypto/HashSquare.h"
#include "engine/base/crypto/MAC.h"
#include "tests/common/crypto/Oracle.h"

namespace kv::engine {
namespace {

using crypto::test::ToHex;
using Bytes = std::vector<uint8_t>;

Bytes Digest(THash& h, const Bytes& data) {
  h.Start();
  h.Update(data.data(), static_cast<int32_t>(data.size()));
  h.Finish();
  return Bytes(h.Digest(), h.Digest() + h.DigestSize());
}

template <class H>
Bytes CryptoPP(const Bytes& d) {
  Bytes out(H::DIGESTSIZE);
  H().CalculateDigest(out.data(), d.data(), d.size());
  return out;
}

template <size_t N, unsigned char* (*F)(const unsigned char*, size_t, unsigned char*)>
Bytes OpenSsl(const Bytes& d) {
  Bytes out(N);
  F(d.data(), d.size(), out.data());
  return out;
}

struct Row {
  const THashClass& cls;
  std::function<Bytes(const Bytes&)> oracle;
};

// Each digest class against its oracle, for lengths around the block
// boundaries and a long input (inputs 55 and 56 bytes long finish in one and
// two blocks).
TEST(Hash, DigestClassesMatchOracles) {
  const Row rows[] = {
      {THash_MD4::ClassInfo, OpenSsl<16, MD4>},
      {THash_MD5::ClassInfo, OpenSsl<16, MD5>},
      {THash_RipeMD128::ClassInfo, CryptoPP<CryptoPP::RIPEMD128>},
      {THash_RipeMD160::ClassInfo, OpenSsl<20, RIPEMD160>},
      {THash_RipeMD256::ClassInfo, CryptoPP<CryptoPP::RIPEMD256>},
      {THash_RipeMD320::ClassInfo, CryptoPP<CryptoPP::RIPEMD320>},
      {THash_SHA1::ClassInfo, OpenSsl<20, SHA1>},
      {THash_CRC32::ClassInfo,
       [](const Bytes& d) {
         const uint32_t c = crc32(0, d.data(), static_cast<uInt>(d.size()));
         return Bytes{uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), uint8_t(c >> 24)};
       }},
  };
  std::mt19937 rng(3);
  for (const Row& r : rows) {
    auto h = CreateHash(r.cls);
    for (size_t len : {0, 1, 3, 55, 56, 63, 64, 65, 100, 1000, 70000}) {
      const Bytes data = crypto::test::RandomBytes(rng, len);
      EXPECT_EQ(ToHex(Digest(*h, data)), ToHex(r.oracle(data))) << r.cls.ClassName << " len " << len;
    }
    // Pieces of 1, 63 and 36 bytes give the digest of the whole.
    const Bytes data = crypto::test::RandomBytes(rng, 100);
    h->Start();
    h->Update(data.data(), 1);
    h->Update(data.data() + 1, 63);
    h->Update(data.data() + 64, 36);
    h->Update(data.data(), 0);
    h->Update(data.data(), -5);
    h->Finish();
    EXPECT_EQ(ToHex(h->Digest(), h->DigestSize()), ToHex(r.oracle(data))) << r.cls.ClassName;
  }
}

TEST(Hash, ShaAndSha1DifferAsPublished) {
  const Bytes abc = {'a', 'b', 'c'};
  THash_SHA sha;
  THash_SHA1 sha1;
  EXPECT_EQ(ToHex(Digest(sha, abc)), "0164b8a914cd2a5e74c4f7ff082c4d97f1edf880");
  EXPECT_EQ(ToHex(Digest(sha1, abc)), "a9993e364706816aba3e25717850c26c9cd0d89d");
  THash_RipeMD256 r256;
  EXPECT_EQ(ToHex(Digest(r256, {})), "02ba4c4e5f8ecd1877fc52d64d30e37a2d9774fb1e5d026380ae0168e3c5522d");
}

TEST(Hash, Checksums) {
  const Bytes abc = {'a', 'b', 'c'}, digits = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  struct { const THashClass& cls; Bytes data; const char* digest; } cases[] = {
      {Thash_CRC16_Standard::ClassInfo, abc, "3897"},
      {Thash_CRC16_Standard::ClassInfo, digits, "3dbb"},   // CRC-16/ARC check value
      {THash_CRC16_CCITT::ClassInfo, digits, "9da6"},      // shift-in register
      {THash_CRC32::ClassInfo, abc, "c2412435"},
      {THash_XOR16::ClassInfo, {'a', 'b'}, "420c"},        // rot5(0x61) ^ 0x62
      {THash_XOR32::ClassInfo, abc, "422f0c00"},           // 0x6261, then rot5 and ^ 0x6362
      {THash_XOR32::ClassInfo, {'a'}, "61000000"},         // one byte reads nothing beyond it
      {THash_XOR32::ClassInfo, {'a', 'b'}, "61620000"},
  };
  for (const auto& c : cases) {
    auto h = CreateHash(c.cls);
    EXPECT_EQ(ToHex(Digest(*h, c.data)), c.digest) << c.cls.ClassName;
  }
}

TEST(Hash, SquareHashIsDeterministicAndSensitive) {
  THash_Square a, b;
  Bytes data(37, 7);
  const Bytes d1 = Digest(a, data);
  EXPECT_EQ(d1, Digest(b, data));
  data[36] ^= 1;
  EXPECT_NE(d1, Digest(b, data));
  EXPECT_NE(Digest(a, {}), Digest(a, {0}));
  EXPECT_EQ(a.DigestSize(), 16);
}

// The MAC's key digest is XORed into the started state: the same as OpenSSL's
// MD5 with its chaining words XORed by MD5(key) before the message.
TEST(Hash, MacKeysTheStartState) {
  const std::string key = "secret key", msg = "the message to authenticate";
  auto mac = std::make_shared<TMAC>(key);
  THash_MD5 keyed(mac);
  keyed.Start();
  keyed.Update(msg.data(), static_cast<int32_t>(msg.size()));
  keyed.Finish();

  uint8_t kd[16];
  MD5(reinterpret_cast<const uint8_t*>(key.data()), key.size(), kd);
  MD5_CTX ctx;
  MD5_Init(&ctx);
  uint32_t* words[4] = {&ctx.A, &ctx.B, &ctx.C, &ctx.D};
  for (int i = 0; i < 4; ++i) *words[i] ^= uint32_t(kd[4 * i]) | kd[4 * i + 1] << 8 | kd[4 * i + 2] << 16 | uint32_t(kd[4 * i + 3]) << 24;
  MD5_Update(&ctx, msg.data(), msg.size());
  uint8_t want[16];
  MD5_Final(want, &ctx);
  EXPECT_EQ(ToHex(keyed.Digest(), 16), ToHex(want, 16));

  // An empty key leaves the plain digest.
  THash_MD5 plain(std::make_shared<TMAC>());
  const Bytes m(msg.begin(), msg.end());
  EXPECT_EQ(ToHex(Digest(plain, m)), ToHex(OpenSsl<16, MD5>(m)));
}

TEST(Hash, CodingActions) {
  Bytes data(50);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i);
  // As a keystream, encode and decode are the same XOR and undo each other.
  Bytes work = data;
  THash_RipeMD160 h;
  h.ProcessBuffer(work.data(), 50, actEncode);
  EXPECT_NE(work, data);
  h.ProcessBuffer(work.data(), 50, actDecode);
  EXPECT_EQ(work, data);
  // Calculate feeds the hash and leaves the data alone; the digest is ready after it.
  h.ProcessBuffer(work.data(), 50, actCalculate);
  EXPECT_EQ(work, data);
  EXPECT_EQ(ToHex(h.Digest(), 20), ToHex(OpenSsl<20, RIPEMD160>(data)));
  // A class without a digest cannot transform data (and does not hang).
  TChecksum none;
  none.ProcessBuffer(work.data(), 50, actScramble);
  EXPECT_EQ(work, data);
}

TEST(Hash, ClassListInToolkitOrder) {
  const auto list = HashClassList();
  ASSERT_EQ(list.size(), 14u);
  EXPECT_EQ(list[0].first, "Message Digest 4=Hash");
  EXPECT_EQ(list[3].first, "Secure Hash Algorithm 1=Hash");
  EXPECT_EQ(list[8].first, "Square=Hash");
  EXPECT_EQ(list[12].first, "CRC-16 Standard=Checksum");
  EXPECT_EQ(list[13].second, &THash_CRC32::ClassInfo);
  RegisterHashClass(THash_MD5::ClassInfo);  // entering again replaces, not adds
  EXPECT_EQ(HashClassList().size(), 14u);
}

}  // namespace
}  // namespace kv::engine
