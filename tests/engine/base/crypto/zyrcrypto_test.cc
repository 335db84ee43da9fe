/*
 * Checks buffer encryption against outside references, namely OpenSSL and pinned checksums, and
 * against itself through round trips and batch calls compared with single ones. PasswordInfo
 * builds a record that names algorithm, mode and password, Page supplies repeatable plaintext, and
 * the tests hand both to EncryptBuffer, DecryptBuffer or EncryptBuffers, which take their settings
 * from the record. The single-buffer calls work in place, so a test copies its plaintext before
 * enciphering it. Later tests cover the schedule cached with a record, error codes, the key check
 * block and the random and checksum helpers.
 */
#include <cryptopp/ripemd.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <atomic>
#include <cstring>
#include <random>
#include <thread>

#include "engine/base/crypto/ZYRCrypto.h"
#include "engine/base/runtime/ZYRException.h"
#include "tests/common/crypto/Oracle.h"
#include "tests/support/NativeError.h"

namespace kv::engine {
namespace {

using crypto::test::ToHex;
using Bytes = std::vector<uint8_t>;

TZYRCryptoInfo PasswordInfo(uint8_t algorithm, uint8_t mode, const std::string& password) {
  TZYRCryptoInfo info;
  info.CryptoAlgorithm = algorithm;
  info.CryptoMode = mode;
  info.Password = password;
  return info;
}

// The generator is seeded afresh on each call, so the same n and seed give the same bytes, and a
// test can rebuild a plaintext that an in-place call has overwritten.
Bytes Page(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  return crypto::test::RandomBytes(rng, n);
}

// Algorithms 1 and 2 in CBC are AES-128/256-CBC with the key RIPEMD-128/256
// of the password and the default IV block (every byte 0xFF), or the IV of
// the record when it asks for its own.
TEST(ZYRCrypto, RijndaelCbcEqualsOpenSsl) {
  const std::string password = "Pa55word";
  struct { uint8_t algorithm; const EVP_CIPHER* cipher; bool r128; } rows[] = {
      {craRijndael_128, EVP_aes_128_cbc(), true}, {craRijndael_256, EVP_aes_256_cbc(), false}};
  for (const auto& r : rows)
    for (bool ownIv : {false, true}) {
      Bytes key(r.r128 ? 16 : 32);
      const auto* pw = reinterpret_cast<const uint8_t*>(password.data());
      if (r.r128) CryptoPP::RIPEMD128().CalculateDigest(key.data(), pw, password.size());
      else CryptoPP::RIPEMD256().CalculateDigest(key.data(), pw, password.size());
      TZYRCryptoInfo info = PasswordInfo(r.algorithm, acmCBC, password);
      Bytes iv(16, 0xFF);
      if (ownIv) {
        info.UseInitVector = true;
        // The values wrap at 256, so byte 31 is 341 - 256 = 85. The 32-byte field is filled to its
        // end although AES works on 16-byte blocks, so the reference IV is the first half alone.
        for (int i = 0; i < 32; ++i) info.InitVector[i] = uint8_t(i * 11);
        iv.assign(info.InitVector, info.InitVector + 16);
      }
      const Bytes plain = Page(4096, r.algorithm);
      Bytes theirs(plain.size() + 16);
      int n = 0;
      EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
      EVP_EncryptInit_ex(ctx, r.cipher, nullptr, key.data(), iv.data());
      // Without padding the 4096 bytes are exactly 256 blocks, and all of them come out of the
      // update call, so no final call is needed.
      EVP_CIPHER_CTX_set_padding(ctx, 0);
      EVP_EncryptUpdate(ctx, theirs.data(), &n, plain.data(), int(plain.size()));
      EVP_CIPHER_CTX_free(ctx);
      theirs.resize(n);

      Bytes ours = plain;
      EncryptBuffer(info, ours.data(), int32_t(ours.size()));
      EXPECT_EQ(ToHex(ours), ToHex(theirs)) << int(r.algorithm) << (ownIv ? " own IV" : " default IV");
    }
}

// Several buffers enciphered at once, in place or into other buffers, hold
// exactly what each enciphered alone holds, in every algorithm and mode and
// for sizes with and without a partial last block.
TEST(ZYRCrypto, BuffersAtOnceEqualOneByOne) {
  for (uint8_t alg = 1; alg <= 12; ++alg)
    for (uint8_t mode = 0; mode <= 3; ++mode)
      for (size_t size : {size_t(4096), size_t(40), size_t(7)}) {
        // For these modes the 4096-byte page runs with algorithms 1 and 2 alone, while sizes 40
        // and 7 still run with all twelve. 40 bytes are two 16-byte blocks and a rest of 8, or
        // five 8-byte blocks, and 7 bytes are less than either block.
        if (mode >= acmCFB && size == 4096 && alg > 2) continue;  // byte modes: slow and alike for all
        const TZYRCryptoInfo info = PasswordInfo(alg, mode, "pages at once");
        const int count = alg == 1 ? 11 : 3;
        std::vector<Bytes> plain, apart, expected;
        for (int i = 0; i < count; ++i) {
          plain.push_back(Page(size, alg * 100 + mode * 10 + i));
          apart.emplace_back(size);
          // The expected bytes are made from a copy first, because the batch call below overwrites
          // the odd plaintexts in place.
          expected.push_back(plain.back());
          EncryptBuffer(info, expected.back().data(), int32_t(size));
        }
        std::vector<const uint8_t*> from;
        std::vector<uint8_t*> to;
        for (int i = 0; i < count; ++i) {
          from.push_back(plain[i].data());
          to.push_back(i % 2 ? plain[i].data() : apart[i].data());
        }
        EncryptBuffers(info, from.data(), to.data(), int32_t(size), count);
        for (int i = 0; i < count; ++i)
          ASSERT_EQ(ToHex(Bytes(to[i], to[i] + size)), ToHex(expected[i]))
              << int(alg) << "/" << int(mode) << " size " << size << " buffer " << i;
        // The pooled cipher is back at its IV: a single call still matches.
        Bytes again = Page(size, alg * 100 + mode * 10);
        EncryptBuffer(info, again.data(), int32_t(size));
        EXPECT_EQ(ToHex(again), ToHex(expected[0]));
      }
}

// Every algorithm in every mode returns a page, keeps its length, and
// changes it; the same password under algorithms 1 and 2 differs.
TEST(ZYRCrypto, EveryAlgorithmAndModeRoundTrips) {
  for (uint8_t alg = 1; alg <= 12; ++alg)
    for (uint8_t mode = 0; mode <= 3; ++mode)
      for (size_t size : {size_t(4096), size_t(28), size_t(1)}) {
        const TZYRCryptoInfo info = PasswordInfo(alg, mode, "page key");
        const Bytes plain = Page(size, alg * 16 + mode);
        Bytes work = plain;
        EncryptBuffer(info, work.data(), int32_t(size));
        // A single byte can encipher to itself by chance, about once in 256, so the change is not
        // demanded for size 1.
        if (size > 1) { EXPECT_NE(work, plain) << int(alg) << "/" << int(mode); }
        DecryptBuffer(info, work.data(), int32_t(size));
        ASSERT_EQ(work, plain) << int(alg) << "/" << int(mode) << " size " << size;
      }
  Bytes a = Page(64, 1), b = a;
  EncryptBuffer(PasswordInfo(craRijndael_128, acmCBC, "same"), a.data(), 64);
  EncryptBuffer(PasswordInfo(craRijndael_256, acmCBC, "same"), b.data(), 64);
  EXPECT_NE(a, b);
}

// The key is given as 32 raw bytes in Key with KeySize instead of a password. The 300 bytes are 18
// blocks of 16 and a rest of 12, so a partial tail is enciphered in CFB too.
TEST(ZYRCrypto, RawKeysAndIvs) {
  TZYRCryptoInfo info;
  info.CryptoAlgorithm = craTwofish_256;
  info.CryptoMode = acmCFB;
  info.KeySize = 32;
  for (int i = 0; i < 32; ++i) info.Key[i] = uint8_t(i);
  const Bytes plain = Page(300, 5);
  Bytes withDefault = plain;
  EncryptBuffer(info, withDefault.data(), 300);
  info.UseInitVector = true;
  std::memset(info.InitVector, 0x11, sizeof info.InitVector);
  Bytes withIv = plain;
  EncryptBuffer(info, withIv.data(), 300);
  EXPECT_NE(withIv, withDefault);
  DecryptBuffer(info, withIv.data(), 300);
  EXPECT_EQ(withIv, plain);
  // Blowfish cannot run on an empty key.
  TZYRCryptoInfo empty;
  empty.CryptoAlgorithm = craBlowfish;
  Bytes x(8);
  EXPECT_ANY_THROW(EncryptBuffer(empty, x.data(), 8));
}

// Each call starts at the IV: a middle range does not decipher alone.
TEST(ZYRCrypto, CallsDoNotChain) {
  const TZYRCryptoInfo info = PasswordInfo(craRijndael_128, acmCBC, "p");
  const Bytes plain = Page(4096, 9);
  Bytes ct = plain;
  EncryptBuffer(info, ct.data(), 4096);
  Bytes again = plain;
  EncryptBuffer(info, again.data(), 4096);
  EXPECT_EQ(again, ct);
  // Offset 100 lies 4 bytes inside the seventh 16-byte block, and CBC would also need the
  // ciphertext block before the range, which a call that starts at the IV does not have.
  Bytes middle(ct.begin() + 100, ct.begin() + 200);
  DecryptBuffer(info, middle.data(), 100);
  EXPECT_NE(middle, Bytes(plain.begin() + 100, plain.begin() + 200));
}

// The cached schedule follows every change of the key fields.
TEST(ZYRCrypto, CachedScheduleFollowsKeyChanges) {
  TZYRCryptoInfo info = PasswordInfo(craBlowfish, acmCBC, "first");
  const Bytes plain = Page(512, 3);
  // The record is passed by reference, so successive calls use one object and whatever schedule it
  // has cached. The plaintext is copied anew, so results differ through the record alone.
  auto encrypt = [&](const TZYRCryptoInfo& i) {
    Bytes b = plain;
    EncryptBuffer(i, b.data(), int32_t(b.size()));
    return b;
  };
  const Bytes first = encrypt(info);
  info.Password = "second";
  const Bytes second = encrypt(info);
  EXPECT_EQ(second, encrypt(PasswordInfo(craBlowfish, acmCBC, "second")));
  EXPECT_NE(first, second);
  info.CryptoAlgorithm = craTwofish_128;
  EXPECT_EQ(encrypt(info), encrypt(PasswordInfo(craTwofish_128, acmCBC, "second")));
  info.Password = "";
  info.KeySize = 16;
  std::memset(info.Key, 7, 16);
  const Bytes raw = encrypt(info);
  // One key byte changes by direct assignment, with no call that tells the cache, so EncryptBuffer
  // has to notice the change from the fields.
  info.Key[3] = 8;
  EXPECT_NE(encrypt(info), raw);
  // A copy shares the cache but not the fields.
  TZYRCryptoInfo copy = info;
  // Byte 3 goes back to 7 in the copy while info keeps 8. The copy is used first and info after
  // it, which shows that neither picks up the schedule of the other.
  copy.Key[3] = 7;
  EXPECT_EQ(encrypt(copy), raw);
  EXPECT_NE(encrypt(info), raw);

  // Threads sharing one record get the same bytes.
  const TZYRCryptoInfo shared = PasswordInfo(craTwofish_256, acmCBC, "threads");
  const Bytes want = encrypt(shared);
  std::vector<std::thread> threads;
  // The workers count mismatches in an atomic and the main thread checks the sum after the joins;
  // the 4 threads make 200 comparisons in all.
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i)
        if (encrypt(shared) != want) ++wrong;
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong, 0);
}

// 13 and 4 are the first values past algorithms 1 to 12 and modes 0 to 3. Enciphering and
// deciphering have separate codes for each of the two errors, while the text is the same in both
// directions.
TEST(ZYRCrypto, UnknownAlgorithmOrMode) {
  Bytes b(16);
  struct { uint8_t alg, mode; bool decrypt; int32_t code; const char* text; } cases[] = {
      {13, 1, false, 10699, "Error - unknown crypto algorithm = 13"},
      {13, 1, true, 10700, "Error - unknown crypto algorithm = 13"},
      {1, 4, false, 10701, "Error - unknown crypto mode = 4"},
      {1, 4, true, 10702, "Error - unknown crypto mode = 4"},
  };
  for (const auto& c : cases) {
    TZYRCryptoInfo info = PasswordInfo(c.alg, c.mode, "x");
    try {
      c.decrypt ? DecryptBuffer(info, b.data(), 16) : EncryptBuffer(info, b.data(), 16);
      FAIL();
    } catch (const EZYRException& e) {
      EXPECT_EQ(e.NativeError(), c.code);
      // rfind with position 0 tests for a prefix, as what() goes on after this text with the
      // native error suffix.
      EXPECT_EQ(std::string(e.what()).rfind(c.text, 0), 0u) << e.what();
    }
  }
}

TEST(ZYRCrypto, KeyCheckBlock) {
  TZYRKeyCheckBlock block;
  block.fill(0xEE);
  const TZYRCryptoInfo a = PasswordInfo(craRijndael_256, acmCBC, "password A");
  CreateKeyCheckBlock(a, block.data());
  EXPECT_EQ(block[260], craRijndael_256);
  EXPECT_EQ(block[261], acmCBC);
  EXPECT_EQ(block[262], 1);
  for (int i = 263; i < 268; ++i) EXPECT_EQ(block[i], 0xEE);  // reserved bytes untouched
  EXPECT_TRUE(VerifyKeyCheckBlock(block.data(), a));
  // Each of the three records differs from a in one field, password, mode or algorithm, and that
  // one difference must make the check fail.
  EXPECT_FALSE(VerifyKeyCheckBlock(block.data(), PasswordInfo(craRijndael_256, acmCBC, "password B")));
  EXPECT_FALSE(VerifyKeyCheckBlock(block.data(), PasswordInfo(craRijndael_256, acmCFB, "password A")));
  EXPECT_FALSE(VerifyKeyCheckBlock(block.data(), PasswordInfo(craTwofish_256, acmCBC, "password A")));

  // Not encrypted: only byte 260 is written and any block verifies.
  TZYRKeyCheckBlock plain;
  plain.fill(0x77);
  TZYRCryptoInfo none;
  CreateKeyCheckBlock(none, plain.data());
  EXPECT_EQ(plain[260], 0);
  EXPECT_EQ(plain[0], 0x77);
  EXPECT_EQ(plain[261], 0x77);
  EXPECT_TRUE(VerifyKeyCheckBlock(block.data(), none));
  Bytes untouched(40, 5);
  EncryptBuffer(none, untouched.data(), 40);
  EXPECT_EQ(untouched, Bytes(40, 5));
}

// The stored bytes of every algorithm and mode, pinned: the oracle tests
// above check the algorithms, these values hold the choices around them (the
// default IV fill, key hashes, tail rule) fixed for files already written.
// Made by tools/crypto_pinned_vectors.sh.
TEST(ZYRCrypto, StoredBytesArePinned) {
  // Rows are algorithms 1 to 12, hence the index alg - 1, and columns are modes 0 to 3.
  static const uint32_t kCrc[12][4] = {
      {0x04993E15u, 0xF1B3203Eu, 0x5861DFCEu, 0xCDB31713u},
      {0x3B4EC1C9u, 0xC26F13B2u, 0x33DD7F9Bu, 0xDA8DA05Cu},
      {0xC0A1C43Bu, 0x7CB30199u, 0x3E30E025u, 0x6ACCA94Du},
      {0x562C5A75u, 0x176B0B83u, 0xFA26286Au, 0xB273B396u},
      {0x218C6395u, 0x85FE2F41u, 0x1C95662Du, 0x2D1C4E2Au},
      {0x1CE47721u, 0x0BBFADB4u, 0x46766B50u, 0x0E41E24Du},
      {0xD42C53A7u, 0x8C834310u, 0x1C1FB852u, 0x5F2A4D04u},
      {0x2D56CD61u, 0xA065475Au, 0x0946C911u, 0xE3E449FCu},
      {0xAA29CAECu, 0x573F5BDBu, 0x048B7884u, 0xB4B4E8C1u},
      {0x5F3B17DFu, 0x188C603Bu, 0x223D82CEu, 0x2A6BA854u},
      {0xD25D2C16u, 0xAB5F5AACu, 0x552F69F3u, 0xFD062A49u},
      {0x0BCA9DE5u, 0x55F70F2Bu, 0x58E79A36u, 0x5916919Bu},
  };
  for (uint8_t alg = 1; alg <= 12; ++alg)
    for (uint8_t mode = 0; mode < 4; ++mode) {
      Bytes b(100);
      // 100 bytes are six 16-byte blocks or twelve 8-byte blocks with 4 left over, so the tail
      // rule takes part in each checksum.
      for (int i = 0; i < 100; ++i) b[i] = uint8_t(i);
      EncryptBuffer(PasswordInfo(alg, mode, "Kelvorin"), b.data(), 100);
      EXPECT_EQ(crc32(0, b.data(), 100), kCrc[alg - 1][mode]) << int(alg) << "/" << int(mode);
    }
}

TEST(ZYRCrypto, RandomHelpers) {
  const std::string s = MakeRandomString(100);
  ASSERT_EQ(s.size(), 100u);
  EXPECT_EQ(s.find('\0'), std::string::npos);
  Bytes a(32), b(32);
  FillRandomBuffer(a.data(), 32);
  FillRandomBuffer(b.data(), 32);
  EXPECT_NE(a, b);
  // This is CRC-32 with a start value of 0 and no inversion at start or end; the usual CRC-32 of
  // "abc" is 0x352441C2.
  EXPECT_EQ(CalcBufferChecksum(0, "abc", 3), 0xCA6598D0u);
  EXPECT_EQ(kv::test::NativeErrorOf([] { CalcBufferChecksum(0, "abc", -1); }), 10705);
  EXPECT_EQ(DefaultCryptoMode, acmCBC);
  EXPECT_EQ(TZYRCryptoInfo().CryptoMode, acmCBC);
}

}  // namespace
}  // namespace kv::engine
