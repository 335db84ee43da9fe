// The block cipher cores against their published vectors and, for random keys
// and blocks, against OpenSSL (Blowfish, DES) and Crypto++ (Twofish, Square).
#include <cryptopp/square.h>
#include <cryptopp/twofish.h>
#include <gtest/gtest.h>
#include <openssl/blowfish.h>
#include <openssl/des.h>

#include <cstring>
#include <functional>
#include <memory>

#include "Oracle.h"
#include "common/crypto/Blowfish.h"
#include "common/crypto/Des.h"
#include "common/crypto/Square.h"
#include "common/crypto/Twofish.h"

namespace kv::crypto {
namespace {

using test::FromHex;
using test::ToHex;

// One cipher under test: encrypt/decrypt with our core and with the oracle.
struct Cipher {
  const char* name;
  int block;
  // In bytes. The random test walks this list, so a length added here must be one that both ours
  // and theirs accept.
  std::vector<int> keyLengths;
  // Both sides share one signature and set up the key again on each call, so no state passes
  // between calls. They read and write exactly one block.
  std::function<void(const std::vector<uint8_t>& key, const uint8_t* in, uint8_t* out, bool decrypt)> ours, theirs;
};

// The order is part of the contract: PublishedVectors picks its cipher by position, with 0 for
// Blowfish, 1 for Twofish and 3 for DES. New entries belong at the end, or the numbers there must
// change too.
std::vector<Cipher> Ciphers() {
  return {
      {"Blowfish", 8, {1, 5, 8, 16, 31, 32, 56},
       [](const auto& key, const uint8_t* in, uint8_t* out, bool dec) {
         auto s = std::make_unique<BlowfishSchedule>();
         BlowfishSetKey(key.data(), static_cast<int>(key.size()), *s);
         dec ? BlowfishDecryptBlock(*s, in, out) : BlowfishEncryptBlock(*s, in, out);
       },
       [](const auto& key, const uint8_t* in, uint8_t* out, bool dec) {
         BF_KEY k;
         // The length goes in as bytes here, unlike OpenSSL's AES key setup, which counts bits.
         BF_set_key(&k, static_cast<int>(key.size()), key.data());
         BF_ecb_encrypt(in, out, &k, dec ? BF_DECRYPT : BF_ENCRYPT);
       }},
      {"Twofish", 16, {16, 24, 32},
       [](const auto& key, const uint8_t* in, uint8_t* out, bool dec) {
         auto s = std::make_unique<TwofishSchedule>();
         TwofishSetKey(key.data(), static_cast<int>(key.size()), *s);
         dec ? TwofishDecryptBlock(*s, in, out) : TwofishEncryptBlock(*s, in, out);
       },
       [](const auto& key, const uint8_t* in, uint8_t* out, bool dec) {
         // Crypto++ has a separate class for each direction, so the flag chooses the type of a
         // temporary that is keyed, used for one block and dropped.
         if (dec) CryptoPP::Twofish::Decryption(key.data(), key.size()).ProcessBlock(in, out);
         else CryptoPP::Twofish::Encryption(key.data(), key.size()).ProcessBlock(in, out);
       }},
      {"Square", 16, {16},
       [](const auto& key, const uint8_t* in, uint8_t* out, bool dec) {
         SquareSchedule s;
         SquareSetKey(key.data(), s);
         dec ? SquareDecryptBlock(s, in, out) : SquareEncryptBlock(s, in, out);
       },
       [](const auto& key, const uint8_t* in, uint8_t* out, bool dec) {
         if (dec) CryptoPP::Square::Decryption(key.data(), key.size()).ProcessBlock(in, out);
         else CryptoPP::Square::Encryption(key.data(), key.size()).ProcessBlock(in, out);
       }},
      {"DES", 8, {8},
       [](const auto& key, const uint8_t* in, uint8_t* out, bool dec) {
         DesSchedule s;
         // The direction goes into the schedule, and DesCryptBlock takes no flag. A schedule made
         // for encryption therefore cannot decrypt; the other cores here use one schedule for
         // both.
         DesSetKey(key.data(), dec, s);
         DesCryptBlock(s, in, out);
       },
       [](const auto& key, const uint8_t* in, uint8_t* out, bool dec) {
         DES_cblock k;
         std::memcpy(k, key.data(), 8);
         DES_key_schedule ks;
         // The unchecked form skips the parity and weak-key tests, which random key bytes would
         // mostly fail.
         DES_set_key_unchecked(&k, &ks);
         // Despite its name, const_DES_cblock is a plain non-const array type in OpenSSL, hence
         // the const_cast; the input is only read.
         DES_ecb_encrypt(reinterpret_cast<const_DES_cblock*>(const_cast<uint8_t*>(in)), reinterpret_cast<DES_cblock*>(out), &ks,
                         dec ? DES_DECRYPT : DES_ENCRYPT);
       }},
  };
}

TEST(BlockCipherCores, PublishedVectors) {
  // The number selects an entry of Ciphers(). Square, number 2, has no row here and is checked
  // only against Crypto++ below.
  struct { int cipher; const char* key; const char* plain; const char* cipherText; } cases[] = {
      {0, "0000000000000000", "0000000000000000", "4ef997456198dd78"},  // Blowfish variable-key set
      {0, "ffffffffffffffff", "ffffffffffffffff", "51866fd5b85ecb8a"},
      {0, "3000000000000000", "1000000000000001", "7d856f9a613063f2"},
      {1, "00000000000000000000000000000000", "00000000000000000000000000000000",
       "9f589f5cf6122c32b6bfec2f2ae8c35a"},  // Twofish, 128-bit
      {1, "0123456789abcdeffedcba98765432100011223344556677", "00000000000000000000000000000000",
       "cfd1d2e5a9be9cdf501f13b892bd2248"},  // Twofish, 192-bit
      {1, "0123456789abcdeffedcba987654321000112233445566778899aabbccddeeff",
       "00000000000000000000000000000000", "37527be0052334b89f0cfccae87cfa20"},  // Twofish, 256-bit
      {3, "133457799bbcdff1", "0123456789abcdef", "85e813540f0ab405"},  // DES worked example
  };
  const auto ciphers = Ciphers();
  for (const auto& c : cases) {
    const auto& ci = ciphers[c.cipher];
    const auto key = FromHex(c.key), plain = FromHex(c.plain);
    std::vector<uint8_t> out(ci.block), back(ci.block);
    ci.ours(key, plain.data(), out.data(), false);
    EXPECT_EQ(ToHex(out), c.cipherText) << ci.name << " " << c.key;
    // Decrypts the output just made, so after a wrong encryption this second check fails as well
    // and says little by itself.
    ci.ours(key, out.data(), back.data(), true);
    EXPECT_EQ(ToHex(back), ToHex(plain)) << ci.name;
  }
}

TEST(BlockCipherCores, MatchOraclesForRandomKeys) {
  // One generator feeds all ciphers in list order, so adding a cipher or key length changes the
  // keys of those after it. The failure message prints the key for that reason.
  std::mt19937 rng(5);
  for (const auto& ci : Ciphers())
    for (int keyLen : ci.keyLengths)
      for (int round = 0; round < 20; ++round) {
        const auto key = test::RandomBytes(rng, keyLen), in = test::RandomBytes(rng, ci.block);
        // The same random block serves as plaintext and then as ciphertext, so decryption is
        // compared on its own and not merely as the inverse of encryption. The twelve key lengths,
        // 20 rounds and two directions make 480 comparisons.
        for (bool dec : {false, true}) {
          std::vector<uint8_t> ours(ci.block), theirs(ci.block);
          ci.ours(key, in.data(), ours.data(), dec);
          ci.theirs(key, in.data(), theirs.data(), dec);
          ASSERT_EQ(ToHex(ours), ToHex(theirs)) << ci.name << " key " << ToHex(key) << (dec ? " decrypt" : " encrypt");
        }
      }
}

}  // namespace
}  // namespace kv::crypto
