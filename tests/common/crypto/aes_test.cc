/*
 * Checks AES block, multi-block, CBC and counter-mode calls against a published vector, OpenSSL
 * and the table-driven software rounds. In the tests that encrypt or decrypt, AesSetKey comes
 * first: it fills the schedule's Enc and Dec parts and returns the round count, and the later
 * calls need one of those parts together with that count. The software rounds are themselves
 * compared with OpenSSL here, which is what lets them act as the reference for the multi-block and
 * keystream tests. Random input comes from fixed seeds, so a failure repeats on the next run.
 */
#include "common/crypto/Aes.h"

#include <gtest/gtest.h>
#include <openssl/aes.h>

#include <cstring>

#include "Oracle.h"
#include "common/Endian.h"

namespace kv::crypto {
namespace {

using test::FromHex;
using test::ToHex;

TEST(Aes, Fips197AppendixC) {
  const auto plain = FromHex("00112233445566778899aabbccddeeff");
  // The three cases share these 32 bytes and read only the first keyLen of them: the 16-byte key
  // ends at 0f, the 24-byte key at 17.
  const auto key = FromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
  struct { int keyLen; int rounds; const char* cipher; } cases[] = {
      {16, 10, "69c4e0d86a7b0430d8cdb78070b4c55a"},
      {24, 12, "dda97ca4864cdfe06eaf70a0ec0d7191"},
      {32, 14, "8ea2b7ca516745bfeafc49904b496089"},
  };
  for (const auto& c : cases) {
    AesSchedule s;
    ASSERT_EQ(AesSetKey(key.data(), c.keyLen, s), c.rounds);
    uint8_t out[16], back[16];
    AesEncryptBlock(s.Enc, c.rounds, plain.data(), out);
    EXPECT_EQ(ToHex(out, 16), c.cipher) << c.keyLen;
    AesDecryptBlock(s.Dec, c.rounds, out, back);
    EXPECT_EQ(ToHex(back, 16), ToHex(plain));
  }
}

// Random keys of every standard length against OpenSSL, through the CPU's AES
// instructions (where present) and the table-driven rounds alike; a 20-byte
// key is the 24-byte key with four zero bytes.
TEST(Aes, MatchesOpenSslForRandomKeys) {
  std::mt19937 rng(7);
  for (int keyLen : {16, 20, 24, 32}) {
    for (int round = 0; round < 50; ++round) {
      auto key = test::RandomBytes(rng, keyLen);
      auto block = test::RandomBytes(rng, 16);
      AesSchedule s;
      const int rounds = AesSetKey(key.data(), keyLen, s);
      std::vector<uint8_t> padded = key;
      // The oracle takes only the standard sizes, so 20 bytes grow to 24 here, while AesSetKey is
      // still given the length 20 and has to pad by itself.
      padded.resize(keyLen <= 16 ? 16 : keyLen <= 24 ? 24 : 32, 0);
      AES_KEY ek, dk;
      // OpenSSL counts the key length in bits, so 24 bytes are passed as 192.
      AES_set_encrypt_key(padded.data(), static_cast<int>(padded.size() * 8), &ek);
      AES_set_decrypt_key(padded.data(), static_cast<int>(padded.size() * 8), &dk);
      uint8_t ours[16], theirs[16];
      AesEncryptBlock(s.Enc, rounds, block.data(), ours);
      AES_encrypt(block.data(), theirs, &ek);
      ASSERT_EQ(ToHex(ours, 16), ToHex(theirs, 16));
      AesEncryptBlockSoftware(s.Enc, rounds, block.data(), ours);
      ASSERT_EQ(ToHex(ours, 16), ToHex(theirs, 16));
      // Decrypts the random block itself, not the ciphertext from above, so a fault shared by both
      // directions cannot cancel out.
      AesDecryptBlock(s.Dec, rounds, block.data(), ours);
      AES_decrypt(block.data(), theirs, &dk);
      ASSERT_EQ(ToHex(ours, 16), ToHex(theirs, 16));
      AesDecryptBlockSoftware(s.Dec, rounds, block.data(), ours);
      ASSERT_EQ(ToHex(ours, 16), ToHex(theirs, 16));
    }
  }
}

// Several blocks at once give what one block at a time gives, for every
// count around the width the CPU path works in.
TEST(Aes, BlocksSideBySideMatchOneByOne) {
  std::mt19937 rng(11);
  for (int keyLen : {16, 32}) {
    auto key = test::RandomBytes(rng, keyLen);
    AesSchedule s;
    const int rounds = AesSetKey(key.data(), keyLen, s);
    for (size_t count : {0, 1, 3, 4, 5, 8, 9}) {
      auto data = test::RandomBytes(rng, int(count * 16));
      // The references start as copies of the same input because all the calls below work in
      // place. A count of 0 leaves the vectors empty, and the multi-block calls must accept that.
      auto expected = data, enciphered = data, expectedEnc = data;
      for (size_t i = 0; i < count; ++i) AesDecryptBlockSoftware(s.Dec, rounds, &expected[i * 16], &expected[i * 16]);
      AesDecryptBlocks(s.Dec, rounds, data.data(), count);
      EXPECT_EQ(data, expected) << keyLen << " " << count;
      for (size_t i = 0; i < count; ++i)
        AesEncryptBlockSoftware(s.Enc, rounds, &expectedEnc[i * 16], &expectedEnc[i * 16]);
      AesEncryptBlocks(s.Enc, rounds, enciphered.data(), enciphered.data(), count);
      EXPECT_EQ(enciphered, expectedEnc) << keyLen << " " << count;
    }
  }
}

// CBC chains side by side and the fused CBC decryption (also made ready
// ahead) against OpenSSL's CBC, for chain and block counts around the steps
// of each instruction width; the counter keystream against single blocks of
// the table-driven rounds.
TEST(Aes, CbcChainsAndCounterStreamMatchReferences) {
  std::mt19937 rng(23);
  for (int run = 0; run < 6; ++run) {
    // Division binds tighter than the shift: runs 0 and 1 give 512, runs 2 and 3 give 256, runs 4
    // and 5 give 128. Since keyLen follows the parity of run, each width meets both key sizes.
    const int width = 512 >> run / 2;
    const int keyLen = run % 2 ? 32 : 16;
    SCOPED_TRACE("instructions up to " + std::to_string(width) + " bits");
    AesLimitInstructionWidth(width);
    auto key = test::RandomBytes(rng, keyLen);
    auto iv = test::RandomBytes(rng, 16);
    AesSchedule s;
    const int rounds = AesSetKey(key.data(), keyLen, s);
    AES_KEY ek;
    AES_set_encrypt_key(key.data(), keyLen * 8, &ek);
    for (size_t lanes : {1, 3, 8, 9, 16, 17, 35}) {
      // For example 1 lane gives 14 blocks, 9 lanes give 53 and 35 lanes give 1.
      const size_t blocks = 1 + lanes % 5 * 13;  // 1 .. 53 blocks: each width's step and odd counts
      std::vector<std::vector<uint8_t>> plain, out;
      std::vector<const uint8_t*> in;
      std::vector<uint8_t*> to;
      for (size_t i = 0; i < lanes; ++i) {
        plain.push_back(test::RandomBytes(rng, int(blocks * 16)));
        out.emplace_back(blocks * 16);
      }
      for (size_t i = 0; i < lanes; ++i) {
        in.push_back(plain[i].data());
        to.push_back(i % 2 ? plain[i].data() : out[i].data());  // in place and apart
      }
      // Odd lanes are encrypted over their own plaintext, so the original has to be kept for the
      // oracle and for the decryption checks.
      std::vector<std::vector<uint8_t>> before = plain;
      AesCbcEncryptChains(s.Enc, rounds, iv.data(), in.data(), to.data(), lanes, blocks);
      for (size_t i = 0; i < lanes; ++i) {
        // AES_cbc_encrypt writes the last ciphertext block back into its IV argument, so each lane
        // needs a fresh copy; all lanes start from the same iv.
        std::vector<uint8_t> theirs(blocks * 16), chain = iv;
        AES_cbc_encrypt(before[i].data(), theirs.data(), theirs.size(), &ek, chain.data(), AES_ENCRYPT);
        std::vector<uint8_t> ours(to[i], to[i] + blocks * 16);
        ASSERT_EQ(ToHex(ours), ToHex(theirs)) << keyLen << " lanes " << lanes << " chain " << i;
        // Taken before the next call, which decrypts ours in place.
        std::vector<uint8_t> prepared = ours;
        AesCbcDecrypt(s.Dec, rounds, iv.data(), ours.data(), blocks);
        ASSERT_EQ(ToHex(ours), ToHex(before[i])) << keyLen << " lanes " << lanes << " chain " << i;
        AesCbcDecryptor(s.Dec, rounds, iv.data()).Decrypt(prepared.data(), blocks);
        ASSERT_EQ(ToHex(prepared), ToHex(before[i])) << keyLen << " lanes " << lanes << " chain " << i;
      }
    }
    for (size_t size : {0, 5, 16, 127, 128, 129, 255, 256, 257, 4096, 4100}) {
      uint8_t counter[16], reference[16];
      for (auto& b : counter) b = uint8_t(rng());
      // Byte 15 stays random, so the low word wraps to zero after at most 256 steps, which the
      // 4096-byte run (256 blocks) is sure to reach. Bytes 0 to 7 must not change when it does.
      std::memset(counter + 8, 0xFF, 7);  // the low word carries over within its 8 bytes
      std::memcpy(reference, counter, 16);
      std::vector<uint8_t> ours(size), theirs(size);
      AesCtrKeystream(s.Enc, rounds, counter, ours.data(), size);
      for (size_t at = 0; at < size; at += 16) {
        uint8_t block[16];
        AesEncryptBlockSoftware(s.Enc, rounds, reference, block);
        StoreBE64(reference + 8, LoadBE64(reference + 8) + 1);
        // A short tail uses only the start of its block but still costs a whole counter step: 4100
        // bytes take 257 blocks, the last one giving 4 bytes.
        std::memcpy(theirs.data() + at, block, std::min<size_t>(16, size - at));
      }
      EXPECT_EQ(ToHex(ours), ToHex(theirs)) << size;
      // The caller's counter must come back advanced by the blocks used: by 1 for 5 bytes, not at
      // all for 0.
      EXPECT_EQ(ToHex(counter, 16), ToHex(reference, 16)) << size;
    }
  }
  // The limit outlasts the loop, whose last runs set 128, so it is raised again for the tests that
  // follow.
  AesLimitInstructionWidth(512);
}

TEST(Aes, KeyExpansionPieces) {
  // The S-box replaces each byte in its place: 00, 01, 02, 53 become 63, 7c, 77, ed.
  EXPECT_EQ(AesSubWord(0x00010253), 0x637c77edu);
  EXPECT_EQ(AesRcon(0), 0x01000000u);
  EXPECT_EQ(AesRcon(7), 0x80000000u);
  // Doubling 0x80 leaves the byte range, so the result is reduced by the AES polynomial: 0x100 ^
  // 0x11B = 0x1B, kept in the top byte.
  EXPECT_EQ(AesRcon(8), 0x1B000000u);
}

}  // namespace
}  // namespace kv::crypto
