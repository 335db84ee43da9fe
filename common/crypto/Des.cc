/*
 * Enciphers or deciphers 8-byte blocks with 16 Feistel rounds, using permutation and S-box tables
 * worked out at compile time from the bit lists. The key setup turns 8 key bytes into sixteen
 * pairs of subkey words and fixes the direction by the order it stores them in. The block function
 * then runs the same steps for both directions, so a schedule serves only the direction it was
 * made for.
 */
#include "common/crypto/Des.h"

#include <array>

#include "common/Endian.h"
#include "common/crypto/Bytes.h"

namespace kv::crypto {

namespace {

// Bit tables of the standard, bits numbered from 1 (most significant).
constexpr uint8_t kIP[64] = {58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
                             62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
                             57, 49, 41, 33, 25, 17, 9, 1, 59, 51, 43, 35, 27, 19, 11, 3,
                             61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};
constexpr uint8_t kP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1, 15, 23, 26, 5, 18, 31, 10,
                            2, 8, 24, 14, 32, 27, 3, 9, 19, 13, 30, 6, 22, 11, 4, 25};
// The first 28 entries pick the C half, the rest D. Multiples of 8 do not occur, so the lowest bit
// of each key byte has no effect.
constexpr uint8_t kPC1[56] = {57, 49, 41, 33, 25, 17, 9, 1, 58, 50, 42, 34, 26, 18,
                              10, 2, 59, 51, 43, 35, 27, 19, 11, 3, 60, 52, 44, 36,
                              63, 55, 47, 39, 31, 23, 15, 7, 62, 54, 46, 38, 30, 22,
                              14, 6, 61, 53, 45, 37, 29, 21, 13, 5, 28, 20, 12, 4};
// The first 24 entries are at most 28 and so draw on C alone, for S-boxes 1 to 4; the last 24 draw
// on D.
constexpr uint8_t kPC2[48] = {14, 17, 11, 24, 1, 5, 3, 28, 15, 6, 21, 10,
                              23, 19, 12, 4, 26, 8, 16, 7, 27, 20, 13, 2,
                              41, 52, 31, 37, 47, 55, 30, 40, 51, 45, 33, 48,
                              44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
// The shifts add up to 28, so both halves are back at their starting position after the last
// round.
constexpr uint8_t kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};
constexpr uint8_t kSBox[8][64] = {
    {14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7, 0, 15, 7, 4, 14, 2, 13, 1, 10, 6, 12, 11, 9, 5, 3, 8,
     4, 1, 14, 8, 13, 6, 2, 11, 15, 12, 9, 7, 3, 10, 5, 0, 15, 12, 8, 2, 4, 9, 1, 7, 5, 11, 3, 14, 10, 0, 6, 13},
    {15, 1, 8, 14, 6, 11, 3, 4, 9, 7, 2, 13, 12, 0, 5, 10, 3, 13, 4, 7, 15, 2, 8, 14, 12, 0, 1, 10, 6, 9, 11, 5,
     0, 14, 7, 11, 10, 4, 13, 1, 5, 8, 12, 6, 9, 3, 2, 15, 13, 8, 10, 1, 3, 15, 4, 2, 11, 6, 7, 12, 0, 5, 14, 9},
    {10, 0, 9, 14, 6, 3, 15, 5, 1, 13, 12, 7, 11, 4, 2, 8, 13, 7, 0, 9, 3, 4, 6, 10, 2, 8, 5, 14, 12, 11, 15, 1,
     13, 6, 4, 9, 8, 15, 3, 0, 11, 1, 2, 12, 5, 10, 14, 7, 1, 10, 13, 0, 6, 9, 8, 7, 4, 15, 14, 3, 11, 5, 2, 12},
    {7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15, 13, 8, 11, 5, 6, 15, 0, 3, 4, 7, 2, 12, 1, 10, 14, 9,
     10, 6, 9, 0, 12, 11, 7, 13, 15, 1, 3, 14, 5, 2, 8, 4, 3, 15, 0, 6, 10, 1, 13, 8, 9, 4, 5, 11, 12, 7, 2, 14},
    {2, 12, 4, 1, 7, 10, 11, 6, 8, 5, 3, 15, 13, 0, 14, 9, 14, 11, 2, 12, 4, 7, 13, 1, 5, 0, 15, 10, 3, 9, 8, 6,
     4, 2, 1, 11, 10, 13, 7, 8, 15, 9, 12, 5, 6, 3, 0, 14, 11, 8, 12, 7, 1, 14, 2, 13, 6, 15, 0, 9, 10, 4, 5, 3},
    {12, 1, 10, 15, 9, 2, 6, 8, 0, 13, 3, 4, 14, 7, 5, 11, 10, 15, 4, 2, 7, 12, 9, 5, 6, 1, 13, 14, 0, 11, 3, 8,
     9, 14, 15, 5, 2, 8, 12, 3, 7, 0, 4, 10, 1, 13, 11, 6, 4, 3, 2, 12, 9, 5, 15, 10, 11, 14, 1, 7, 6, 0, 8, 13},
    {4, 11, 2, 14, 15, 0, 8, 13, 3, 12, 9, 7, 5, 10, 6, 1, 13, 0, 11, 7, 4, 9, 1, 10, 14, 3, 5, 12, 2, 15, 8, 6,
     1, 4, 11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5, 9, 2, 6, 11, 13, 8, 1, 4, 10, 7, 9, 5, 0, 15, 14, 2, 3, 12},
    {13, 2, 8, 4, 6, 15, 11, 1, 10, 9, 3, 14, 5, 0, 12, 7, 1, 15, 13, 8, 10, 3, 7, 4, 12, 5, 6, 11, 0, 14, 9, 2,
     7, 11, 4, 1, 9, 12, 14, 2, 0, 6, 10, 13, 15, 3, 5, 8, 2, 1, 14, 7, 4, 10, 8, 13, 15, 12, 9, 0, 3, 5, 6, 11}};

constexpr uint64_t Bit64(int n) { return uint64_t(1) << (64 - n); }

// Table-driven 64-bit permutation: Out = OR over the eight input bytes of T[byte position][byte].
struct Perm64 {
  uint64_t T[8][256];
};

// A bit permutation can be done byte by byte and the results ORed, since no two input bits share
// an output bit. The table must hold 64 distinct entries. With kIP forward, entry 0 is 58, so byte
// 7 with value 0x40 (bit 58) sets output bit 1, the top bit.
constexpr Perm64 MakePerm(const uint8_t* table, bool inverse) {
  Perm64 p{};
  for (int pos = 0; pos < 8; ++pos)
    for (int v = 0; v < 256; ++v) {
      const uint64_t in = uint64_t(v) << (56 - 8 * pos);
      uint64_t out = 0;
      for (int i = 0; i < 64; ++i) {
        // Forward: output bit i+1 takes input bit table[i]; inverse the other way.
        const int from = inverse ? i + 1 : table[i], to = inverse ? table[i] : i + 1;
        if (in & Bit64(from)) out |= Bit64(to);
      }
      p.T[pos][v] = out;
    }
  return p;
}

constexpr Perm64 kIPTable = MakePerm(kIP, false);
constexpr Perm64 kFPTable = MakePerm(kIP, true);

inline uint64_t Permute(const Perm64& p, uint64_t x) {
  uint64_t out = 0;
  for (int pos = 0; pos < 8; ++pos) out |= p.T[pos][(x >> (56 - 8 * pos)) & 0xFF];
  return out;
}

// SP[j][v]: S-box j on the 6-bit input v (row from the outer bits), placed at
// its four output bits and passed through P.
constexpr std::array<std::array<uint32_t, 64>, 8> MakeSP() {
  std::array<std::array<uint32_t, 64>, 8> sp{};
  for (int j = 0; j < 8; ++j)
    for (int v = 0; v < 64; ++v) {
      // For v = 27 (011011) the outer bits give row 1 and the inner four column 13, so S-box 1
      // yields entry 29, which is 5.
      const int row = ((v >> 4) & 2) | (v & 1), col = (v >> 1) & 0xF;
      const uint32_t s = uint32_t(kSBox[j][16 * row + col]) << (28 - 4 * j);
      uint32_t out = 0;
      for (int i = 0; i < 32; ++i)
        if (s & (1u << (32 - kP[i]))) out |= 1u << (31 - i);
      sp[j][v] = out;
    }
  return sp;
}

constexpr auto kSP = MakeSP();

// f(R, K): S-boxes 1,3,5,7 read 6-bit windows of rotr(R, 3), S-boxes
// 2,4,6,8 of rotl(R, 1); the subkey word pair holds the matching groups.
inline uint32_t Feistel(uint32_t r, uint32_t k0, uint32_t k1) {
  // The rotations stand in for the expansion of R to 48 bits: neighbouring windows share two bits,
  // so they are split over two words where they no longer overlap. After the right rotation, bits
  // 29 to 24 of y hold bits 32, 1, 2, 3, 4, 5 of R, the input of S-box 1. The results can be ORed
  // because each S-box fills its own four output bits.
  const uint32_t y = Rotr32(r, 3) ^ k0, x = Rotl32(r, 1) ^ k1;
  return kSP[0][(y >> 24) & 63] | kSP[2][(y >> 16) & 63] | kSP[4][(y >> 8) & 63] | kSP[6][y & 63] |
         kSP[1][(x >> 24) & 63] | kSP[3][(x >> 16) & 63] | kSP[5][(x >> 8) & 63] | kSP[7][x & 63];
}

}  // namespace

void DesSetKey(const uint8_t* key8, bool decrypt, DesSchedule& s) {
  uint64_t key = LoadBE64(key8);
  uint32_t c = 0, d = 0;  // 28-bit halves in the low bits
  for (int i = 0; i < 28; ++i) {
    c = (c << 1) | ((key & Bit64(kPC1[i])) ? 1 : 0);
    d = (d << 1) | ((key & Bit64(kPC1[28 + i])) ? 1 : 0);
  }
  for (int round = 0; round < 16; ++round) {
    for (int n = 0; n < kShifts[round]; ++n) {
      // A rotation within 28 bits: bit 27 comes round to bit 0, and the mask clears what moved
      // past the half.
      c = ((c << 1) | (c >> 27)) & 0x0FFFFFFF;
      d = ((d << 1) | (d >> 27)) & 0x0FFFFFFF;
    }
    const uint64_t cd = (uint64_t(c) << 28) | d;  // bit 1 of CD at bit 55
    uint32_t k0 = 0, k1 = 0;
    for (int j = 0; j < 8; ++j) {
      uint32_t group = 0;
      for (int b = 0; b < 6; ++b) group = (group << 1) | ((cd >> (56 - kPC2[6 * j + b])) & 1);
      // Groups of S1,S3,S5,S7 go to word 0 at bits 24,16,8,0; S2,S4,S6,S8 to word 1.
      (j % 2 == 0 ? k0 : k1) |= group << (24 - 8 * (j / 2));
    }
    // Decryption needs the subkeys in reverse, so round 0 goes to slot 15 and DesCryptBlock needs
    // no direction of its own.
    const int slot = decrypt ? 15 - round : round;
    s.K[2 * slot] = k0;
    s.K[2 * slot + 1] = k1;
  }
  SecureWipe(&key, sizeof key);
}

void DesCryptBlock(const DesSchedule& s, const uint8_t* in, uint8_t* out) {
  uint64_t v = Permute(kIPTable, LoadBE64(in));
  uint32_t l = uint32_t(v >> 32), r = uint32_t(v);
  // Each pass does two rounds, updating l and then r in place, so the halves need no swap between
  // rounds. The last pass, round = 14, reads up to K[31].
  for (int round = 0; round < 16; round += 2) {
    l ^= Feistel(r, s.K[2 * round], s.K[2 * round + 1]);
    r ^= Feistel(l, s.K[2 * round + 2], s.K[2 * round + 3]);
  }
  // The halves go out with r on top. This exchange is what lets the same function undo itself when
  // the subkeys are reversed. The input was read in full before this store, so in and out may be
  // the same.
  StoreBE64(out, Permute(kFPTable, (uint64_t(r) << 32) | l));
}

}  // namespace kv::crypto
