/*
 * Checks the archive's cipher, password hash and checksums against published vectors, OpenSSL,
 * Crypto++ and a chaining reference written out here. Short keys must agree with standard AES,
 * while 32-byte keys follow a schedule of the kit's own, so fixed round keys are compared instead
 * of a library's. A string key is hashed to 32 bytes first and therefore takes that same schedule.
 * The cipher object carries feedback between calls, so a buffer has to be opened from the feedback
 * state its sealing started with.
 */
#include "archive/KBXCipher.h"

#include <cryptopp/ripemd.h>
#include <gtest/gtest.h>
#include <openssl/aes.h>

#include <random>
#include <string>
#include <vector>

#include "archive/KBXChecksum.h"
#include "archive/KBXException.h"
#include "archive/KBXHash.h"
#include "tests/common/crypto/Oracle.h"

namespace kv::archive {
namespace {

using kv::crypto::test::FromHex;
using kv::crypto::test::ToHex;

std::string Hex(const std::array<uint8_t, 16>& a) { return ToHex(a.data(), a.size()); }

TEST(ArchiveCipher, AesBlocksForShortKeys) {
  // FIPS-197 appendix C: AES-128 and AES-192.
  struct Case {
    const char* key;
    const char* cipher;
  } cases[] = {
      {"000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
      {"000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191"},
  };
  for (const Case& c : cases) {
    auto key = FromHex(c.key);
    TCipher_Rijndael cipher;
    cipher.Init(key.data(), int(key.size()));
    auto block = FromHex("00112233445566778899aabbccddeeff");
    cipher.EncryptBlock(block.data());
    EXPECT_EQ(ToHex(block), c.cipher);
    cipher.DecryptBlock(block.data());
    EXPECT_EQ(ToHex(block), "00112233445566778899aabbccddeeff");
  }
  // Random keys and blocks against OpenSSL.
  std::mt19937 rng(5);
  // 32 is left out on purpose: the kit expands such keys differently from OpenSSL, as the next
  // test shows.
  for (int keyLength : {16, 24}) {
    for (int n = 0; n < 20; ++n) {
      auto key = kv::crypto::test::RandomBytes(rng, size_t(keyLength));
      auto block = kv::crypto::test::RandomBytes(rng, 16);
      AES_KEY ref;
      // OpenSSL takes the key length in bits, Init in bytes: 16 becomes 128 and 24 becomes 192.
      AES_set_encrypt_key(key.data(), keyLength * 8, &ref);
      uint8_t expect[16];
      AES_encrypt(block.data(), expect, &ref);
      TCipher_Rijndael cipher;
      cipher.Init(key.data(), keyLength);
      cipher.EncryptBlock(block.data());
      EXPECT_EQ(ToHex(block.data(), 16), ToHex(expect, 16));
    }
  }
}

// The kit's own expansion of 32-byte keys: round keys 0 to 2 are FIPS-197's,
// the rest follow the kit (vectors of tools/archive_cipher_vectors.py).
TEST(ArchiveCipher, VariantKeyScheduleFor32ByteKeys) {
  std::vector<uint8_t> key(32);
  for (int i = 0; i < 32; ++i) key[size_t(i)] = uint8_t(i);
  TCipher_Rijndael cipher;
  cipher.Init(key.data(), 32);
  // 14 rounds need 15 round keys, which is why the loops over RoundKey run from 0 to 14.
  ASSERT_EQ(cipher.Rounds(), 14);
  const char* roundKeys[] = {
      "000102030405060708090a0b0c0d0e0f", "101112131415161718191a1b1c1d1e1f",
      "a573c29fa176c498a97fce93a572c09c", "b32368511255acc9ab3a724a0e48b2d6",
      "f54434345432f0acfd4d3e3f583ffea3", "81692df8782017c32a535fb27668a515",
      "b4426d0ce0709da01d3da39f45025d3c", "aa1c3c2f16575b28804f639d603ffe3d",
      "c9f94adc2989d77c34b474e371b629df", "78e4b06eb519feb6f8abd3f3d526008b",
      "2e9a77df0713a0a333a7d4404211fd9f", "1677192a999baa6deedccad94cbdaae6",
      "7436f9f67325595540828d150293708a", "633838deee47fb138de4f207a2fa51f5",
      "19e71fcc6ac246992a40cb8c28d3bb06"};
  for (int r = 0; r < 15; ++r) EXPECT_EQ(Hex(cipher.RoundKey(r)), roundKeys[r]) << r;
  auto block = FromHex("00112233445566778899aabbccddeeff");
  cipher.EncryptBlock(block.data());
  EXPECT_EQ(ToHex(block), "7db8ca4ebc1555cd9b4e8c321b572299");
  // Guards against putting the standard AES-256 schedule in place of the kit's; existing archives
  // keyed with 32 bytes would then no longer open.
  EXPECT_NE(ToHex(block), "8ea2b7ca516745bfeafc49904b496089");  // FIPS-197 AES-256
  cipher.DecryptBlock(block.data());
  EXPECT_EQ(ToHex(block), "00112233445566778899aabbccddeeff");
}

TEST(ArchiveCipher, RipeMD256AndKeyFromPassword) {
  // Published RIPEMD-256 vectors.
  const std::pair<std::string, const char*> vectors[] = {
      {"", "02ba4c4e5f8ecd1877fc52d64d30e37a2d9774fb1e5d026380ae0168e3c5522d"},
      {"abc", "afbd6e228b9d8cbbcef5ca2d03e6dba10ac0bc7dcbe4680e1e42d2e975459b65"},
      {"message digest", "87e971759a1ce47a514d5c914c392c9018c7c46bc14465554afcdf54a5070c0e"},
  };
  for (auto& [text, digest] : vectors) {
    THash_RipeMD256 hash;
    hash.Update(text.data(), text.size());
    hash.Finish();
    EXPECT_EQ(ToHex(hash.DigestBytes(), 32), digest);
  }
  // A long, oddly split input against Crypto++.
  std::string text(1000, 'x');
  // Steps of 7 through the alphabet (a, h, o, v, c, ...) reach all 26 letters before repeating,
  // because 7 and 26 share no factor.
  for (size_t i = 0; i < text.size(); ++i) text[i] = char('a' + i * 7 % 26);
  THash_RipeMD256 hash;
  // The second call starts inside a 64-byte hash block: 61 of its bytes complete the first block,
  // 14 full blocks follow and 40 bytes are left for Finish to pad. A mistake in carrying a partial
  // block over would change the digest.
  hash.Update(text.data(), 3);
  hash.Update(text.data() + 3, 997);
  hash.Finish();
  CryptoPP::RIPEMD256 ref;
  uint8_t expect[32];
  ref.CalculateDigest(expect, reinterpret_cast<const uint8_t*>(text.data()), text.size());
  EXPECT_EQ(ToHex(hash.DigestBytes(), 32), ToHex(expect, 32));

  // The string form keys the cipher with the digest of the string's bytes.
  TCipher_Rijndael fromString("secret");
  THash_RipeMD256 h;
  h.Update("secret", 6);
  h.Finish();
  TCipher_Rijndael fromKey;
  fromKey.Init(h.DigestBytes(), 32);
  // Comparing the round keys shows that both ciphers hold the same key without encrypting
  // anything.
  for (int r = 0; r < 15; ++r) EXPECT_EQ(fromString.RoundKey(r), fromKey.RoundKey(r));
}

// Mode 0 chaining written out over OpenSSL's AES-128 block, the initial vector
// being the encryption of sixteen 0xFF bytes.
std::vector<uint8_t> Mode0Reference(const std::vector<uint8_t>& key, const std::vector<uint8_t>& in) {
  AES_KEY k;
  AES_set_encrypt_key(key.data(), 128, &k);
  uint8_t f[16];
  std::fill(f, f + 16, 0xFF);
  AES_encrypt(f, f, &k);
  std::vector<uint8_t> out(in.size());
  size_t i = 0;
  for (; i + 16 <= in.size(); i += 16) {
    uint8_t b[16];
    for (int j = 0; j < 16; ++j) b[j] = in[i + size_t(j)] ^ f[j];
    AES_encrypt(b, b, &k);
    for (int j = 0; j < 16; ++j) {
      out[i + size_t(j)] = b[j];
      // The feedback is XORed with the new ciphertext, not replaced by it as in plain CBC, so it
      // depends on the earlier blocks as well. Using CBC's rule would agree for the first block
      // and differ from the second on.
      f[j] ^= b[j];
    }
  }
  // A tail shorter than 16 bytes is XORed with the encrypted feedback, so the output stays as long
  // as the input. For 100 bytes, six blocks are chained and the last 4 bytes use s[0] to s[3].
  if (i < in.size()) {
    uint8_t s[16];
    AES_encrypt(f, s, &k);
    for (size_t j = 0; i + j < in.size(); ++j) out[i + j] = in[i + j] ^ s[j];
  }
  return out;
}

TEST(ArchiveCipher, Mode0Sealing) {
  std::mt19937 rng(9);
  auto key = kv::crypto::test::RandomBytes(rng, 16);
  // 1 and 15 take the tail path alone, 16, 32 and 4064 (254 blocks) the block path alone, and 100
  // takes both.
  for (size_t n : {size_t(1), size_t(15), size_t(16), size_t(32), size_t(100), size_t(4064)}) {
    auto plain = kv::crypto::test::RandomBytes(rng, n);
    TCipher_Rijndael cipher;
    cipher.Init(key.data(), 16);
    std::vector<uint8_t> sealed(n);
    cipher.EncryptBuffer(plain.data(), sealed.data(), n);
    EXPECT_EQ(sealed, Mode0Reference(key, plain)) << n;
    // A second cipher opens the data because the first one's feedback has moved on while sealing.
    TCipher_Rijndael opener;
    opener.Init(key.data(), 16);
    std::vector<uint8_t> back(n);
    opener.DecryptBuffer(sealed.data(), back.data(), n);
    EXPECT_EQ(back, plain) << n;
  }
  // With a string key: same length out, reproducible from a fresh cipher, in place.
  auto data = kv::crypto::test::RandomBytes(rng, 100);
  auto a = data, b = data;
  TCipher_Rijndael("pw").EncryptBuffer(a.data(), a.data(), 100);
  TCipher_Rijndael("pw").EncryptBuffer(b.data(), b.data(), 100);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, data);
  TCipher_Rijndael("pw").DecryptBuffer(a.data(), a.data(), 100);
  EXPECT_EQ(a, data);
  // Feedback carries on from call to call until it is reset.
  TCipher_Rijndael c("pw");
  auto x = data, y = data;
  // Two whole blocks of the same data are sealed twice. The other 68 bytes stay equal in x, y and
  // z, so a difference can come from the feedback alone.
  c.EncryptBuffer(x.data(), x.data(), 32);
  c.EncryptBuffer(y.data(), y.data(), 32);
  EXPECT_NE(x, y);
  c.ResetFeedback();
  auto z = data;
  c.EncryptBuffer(z.data(), z.data(), 32);
  EXPECT_EQ(x, z);
}

TEST(ArchiveCipher, UninitialisedCipherRefuses) {
  TCipher_Rijndael cipher("");
  uint8_t buf[4] = {};
  try {
    cipher.EncryptBuffer(buf, buf, 4);
    // FAIL() leaves the test at once, so the DecryptBuffer check below runs only after
    // EncryptBuffer has thrown.
    FAIL();
  } catch (const ECipherException& e) {
    EXPECT_STREQ(e.what(), "TCipher_Rijndael is not initialized call Init() or InitKey() before.");
    EXPECT_EQ(e.Code(), 3);
  }
  EXPECT_THROW(cipher.DecryptBuffer(buf, buf, 4), ECipherException);
}

TEST(ArchiveCipher, Crc16AndChecksums) {
  EXPECT_EQ(CRC16(0, "123456789", 9), 0xBB3D);  // CRC-16/ARC catalogue check value
  const uint8_t seven[7] = {1, 0, 0, 0, 0x10, 0x20, 0x30};
  // Type 0 gives 1 here, the first four bytes read as a little-endian word; the three bytes after
  // them leave no trace in the result.
  EXPECT_EQ(CalcChecksum(seven, 7, 0), 1u);
  EXPECT_EQ(CalcChecksum(seven, 7, 1), CRC16(0, seven, 7));
  EXPECT_EQ(CalcChecksum(seven, 7, 2), 0u);
  // Type 2 accepts a stored value that differs from the 0 CalcChecksum returns for it, so it
  // detects no damage.
  EXPECT_TRUE(VerifyChecksum(seven, 7, 2, 12345));
  EXPECT_TRUE(VerifyChecksum(seven, 7, 0, 1));
  // The stored value 1 is right for type 0 but not for type 1, so the type has to be kept along
  // with the value.
  EXPECT_FALSE(VerifyChecksum(seven, 7, 1, 1));
}

}  // namespace
}  // namespace kv::archive
