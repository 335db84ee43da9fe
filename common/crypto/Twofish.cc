/*
 * Expands a key into a Twofish schedule and runs the 16-round cipher with it. TwofishSetKey
 * derives 40 subkeys through H and four 256-entry tables through the same HByte and MdsColumn
 * steps. The block functions then need only G's table lookups and the subkeys, and they leave the
 * schedule unchanged. One schedule serves both directions, so it must be set before either is
 * called. The q permutations are worked out at compile time.
 */
#include "common/crypto/Twofish.h"

#include <array>

#include "common/crypto/Bytes.h"

namespace kv::crypto {

namespace {

// The fixed permutations q0 and q1, built from their 4-bit tables.
constexpr uint8_t kQt[2][4][16] = {
    {{0x8, 0x1, 0x7, 0xD, 0x6, 0xF, 0x3, 0x2, 0x0, 0xB, 0x5, 0x9, 0xE, 0xC, 0xA, 0x4},
     {0xE, 0xC, 0xB, 0x8, 0x1, 0x2, 0x3, 0x5, 0xF, 0x4, 0xA, 0x6, 0x7, 0x0, 0x9, 0xD},
     {0xB, 0xA, 0x5, 0xE, 0x6, 0xD, 0x9, 0x0, 0xC, 0x8, 0xF, 0x3, 0x2, 0x4, 0x7, 0x1},
     {0xD, 0x7, 0xF, 0x4, 0x1, 0x2, 0x6, 0xE, 0x9, 0xB, 0x3, 0x0, 0x8, 0x5, 0xC, 0xA}},
    {{0x2, 0x8, 0xB, 0xD, 0xF, 0x7, 0x6, 0xE, 0x3, 0x1, 0x9, 0x4, 0x0, 0xA, 0xC, 0x5},
     {0x1, 0xE, 0x2, 0xB, 0x4, 0xC, 0x3, 0x7, 0x6, 0xD, 0xA, 0x5, 0xF, 0x9, 0x0, 0x8},
     {0x4, 0xC, 0x7, 0x5, 0x1, 0x6, 0x9, 0xA, 0x0, 0xE, 0xD, 0x8, 0x2, 0xB, 0x3, 0xF},
     {0xB, 0x9, 0x5, 0x1, 0xC, 0x3, 0xD, 0xE, 0x6, 0x4, 0x7, 0xF, 0x2, 0x0, 0x8, 0xA}}};

// Rotates within four bits, for v below 16; the mask drops what the left shift pushes out, so 3
// becomes 9.
constexpr uint8_t Ror4(uint8_t v) { return static_cast<uint8_t>(((v >> 1) | (v << 3)) & 0xF); }

constexpr std::array<std::array<uint8_t, 256>, 2> MakeQ() {
  std::array<std::array<uint8_t, 256>, 2> q{};
  for (int n = 0; n < 2; ++n)
    for (int x = 0; x < 256; ++x) {
      uint8_t a = static_cast<uint8_t>(x >> 4), b = static_cast<uint8_t>(x & 0xF);
      // Two mixing passes, each followed by a pair of 4-bit tables. For q0 of 0 the first pass
      // gives a = 8, b = 0xE and the second a = 9, b = 0xA, which the swapped join below makes
      // 0xA9.
      for (int step = 0; step < 2; ++step) {
        const uint8_t a1 = a ^ b;
        const uint8_t b1 = static_cast<uint8_t>(a ^ Ror4(b) ^ ((8 * a) & 0xF));
        a = kQt[n][2 * step][a1];
        b = kQt[n][2 * step + 1][b1];
      }
      q[n][x] = static_cast<uint8_t>(16 * b + a);
    }
  return q;
}

constexpr auto kQ = MakeQ();

constexpr uint8_t GfMul(uint8_t a, uint8_t b, uint16_t poly) {
  uint16_t r = 0, aa = a;
  for (; b; b >>= 1) {
    if (b & 1) r ^= aa;
    aa <<= 1;
    // poly includes the x^8 bit, so this XOR also clears bit 8 and keeps aa within a byte: 0x80
    // doubled under 0x169 becomes 0x69.
    if (aa & 0x100) aa ^= poly;
  }
  return static_cast<uint8_t>(r);
}

constexpr uint8_t kMds[4][4] = {
    {0x01, 0xEF, 0x5B, 0x5B}, {0x5B, 0xEF, 0xEF, 0x01}, {0xEF, 0x5B, 0x01, 0xEF}, {0xEF, 0x01, 0xEF, 0x5B}};
constexpr uint8_t kRs[4][8] = {{0x01, 0xA4, 0x55, 0x87, 0x5A, 0x58, 0xDB, 0x9E},
                               {0xA4, 0x56, 0x82, 0xF3, 0x1E, 0xC6, 0x68, 0xE5},
                               {0x02, 0xA1, 0xFC, 0xC1, 0x47, 0xAE, 0x3D, 0x19},
                               {0xA4, 0x55, 0x87, 0x5A, 0x58, 0xDB, 0x9E, 0x03}};

// MDS column j times byte y, as a little-endian word.
uint32_t MdsColumn(int j, uint8_t y) {
  uint32_t w = 0;
  // Row i lands in byte i, so column 0 with y = 1 gives 0xEFEF5B01.
  for (int i = 0; i < 4; ++i) w |= uint32_t(GfMul(kMds[i][j], y, 0x169)) << (8 * i);
  return w;
}

// The q chain of h for byte position j with the key words L[0..k-1], without MDS.
uint8_t HByte(int j, uint8_t y, const uint32_t* l, int k) {
  // Which permutation each stage uses for byte j: stage for L3, L2, L1, L0, then the last.
  static constexpr int q4[4] = {1, 0, 0, 1}, q3[4] = {1, 1, 0, 0}, q2[4] = {0, 1, 0, 1},
                       q1[4] = {0, 0, 1, 1}, q0[4] = {1, 0, 1, 0};
  auto kb = [&](int i) { return static_cast<uint8_t>(l[i] >> (8 * j)); };
  // Longer keys add stages in front of the common ones: k = 4 runs all of them, k = 3 skips this
  // one and k = 2 starts at kb(1).
  if (k == 4) y = kQ[q4[j]][y] ^ kb(3);
  if (k >= 3) y = kQ[q3[j]][y] ^ kb(2);
  y = kQ[q2[j]][y] ^ kb(1);
  y = kQ[q1[j]][y] ^ kb(0);
  return kQ[q0[j]][y];
}

uint32_t H(uint32_t x, const uint32_t* l, int k) {
  uint32_t z = 0;
  for (int j = 0; j < 4; ++j) z ^= MdsColumn(j, HByte(j, static_cast<uint8_t>(x >> (8 * j)), l, k));
  return z;
}

// Equals H(x, sv, k) for the reversed key words of TwofishSetKey, with the q chain and the matrix
// product already folded into S.
inline uint32_t G(const TwofishSchedule& s, uint32_t x) {
  return s.S[0][x & 0xFF] ^ s.S[1][(x >> 8) & 0xFF] ^ s.S[2][(x >> 16) & 0xFF] ^ s.S[3][x >> 24];
}

}  // namespace

// keyLength is in bytes and must be 16, 24 or 32: HByte reads at least two key words, and the
// local arrays hold four.
void TwofishSetKey(const uint8_t* key, int keyLength, TwofishSchedule& s) {
  const int k = keyLength / 8;
  uint32_t me[4], mo[4], sv[4];
  for (int i = 0; i < k; ++i) {
    // Even-numbered key words go to me and odd ones to mo, while all eight bytes of the group also
    // produce one S-box word.
    me[i] = LoadLE32(key + 8 * i);
    mo[i] = LoadLE32(key + 8 * i + 4);
    uint32_t w = 0;
    for (int r = 0; r < 4; ++r) {
      uint8_t acc = 0;
      for (int c = 0; c < 8; ++c) acc ^= GfMul(kRs[r][c], key[8 * i + c], 0x14D);
      w |= uint32_t(acc) << (8 * r);
    }
    sv[k - 1 - i] = w;  // the S-box key words are used in reverse order
  }
  for (int i = 0; i < 20; ++i) {
    // The multiplication copies the index into all four bytes; it peaks at 39, so nothing carries.
    // For i = 3 the inputs 6 and 7 yield K[6] and K[7], with sums wrapping modulo 2^32.
    const uint32_t a = H(0x01010101u * (2 * i), me, k);
    const uint32_t b = Rotl32(H(0x01010101u * (2 * i + 1), mo, k), 8);
    s.K[2 * i] = a + b;
    s.K[2 * i + 1] = Rotl32(a + 2 * b, 9);
  }
  for (int j = 0; j < 4; ++j)
    for (int x = 0; x < 256; ++x) s.S[j][x] = MdsColumn(j, HByte(j, static_cast<uint8_t>(x), sv, k));
  // These locals hold the key words and values derived from them, which should not stay on the
  // stack.
  SecureWipe(me, sizeof me);
  SecureWipe(mo, sizeof mo);
  SecureWipe(sv, sizeof sv);
}

void TwofishEncryptBlock(const TwofishSchedule& s, const uint8_t* in, uint8_t* out) {
  uint32_t r[4];
  // K[0..3] whiten the input, K[4..7] the output, and the rounds use K[8..39]. All words are
  // loaded before any is stored, so in may equal out.
  for (int i = 0; i < 4; ++i) r[i] = LoadLE32(in + 4 * i) ^ s.K[i];
  // Each pass does two rounds with the halves trading roles, which saves moving words between
  // rounds.
  for (int round = 0; round < 16; round += 2) {
    uint32_t t0 = G(s, r[0]), t1 = G(s, Rotl32(r[1], 8));
    r[2] = Rotr32(r[2] ^ (t0 + t1 + s.K[2 * round + 8]), 1);
    r[3] = Rotl32(r[3], 1) ^ (t0 + 2 * t1 + s.K[2 * round + 9]);
    t0 = G(s, r[2]);
    t1 = G(s, Rotl32(r[3], 8));
    r[0] = Rotr32(r[0] ^ (t0 + t1 + s.K[2 * round + 10]), 1);
    r[1] = Rotl32(r[1], 1) ^ (t0 + 2 * t1 + s.K[2 * round + 11]);
  }
  for (int i = 0; i < 4; ++i) StoreLE32(out + 4 * i, r[(i + 2) % 4] ^ s.K[i + 4]);
}

void TwofishDecryptBlock(const TwofishSchedule& s, const uint8_t* in, uint8_t* out) {
  uint32_t r[4];
  // Puts the words back where encryption's last round left them, undoing the half swap in its
  // output.
  for (int i = 0; i < 4; ++i) r[(i + 2) % 4] = LoadLE32(in + 4 * i) ^ s.K[i + 4];
  for (int round = 14; round >= 0; round -= 2) {
    // Encryption's second round left r[2] and r[3] unchanged, so t0 and t1 come out the same here.
    // It must be undone first, since the other round needs r[0] and r[1] restored.
    uint32_t t0 = G(s, r[2]), t1 = G(s, Rotl32(r[3], 8));
    // Reverses an XOR followed by a right rotation, so it rotates left first and then applies the
    // XOR; r[1] needs the opposite order.
    r[0] = Rotl32(r[0], 1) ^ (t0 + t1 + s.K[2 * round + 10]);
    r[1] = Rotr32(r[1] ^ (t0 + 2 * t1 + s.K[2 * round + 11]), 1);
    t0 = G(s, r[0]);
    t1 = G(s, Rotl32(r[1], 8));
    r[2] = Rotl32(r[2], 1) ^ (t0 + t1 + s.K[2 * round + 8]);
    r[3] = Rotr32(r[3] ^ (t0 + 2 * t1 + s.K[2 * round + 9]), 1);
  }
  for (int i = 0; i < 4; ++i) StoreLE32(out + 4 * i, r[i] ^ s.K[i]);
}

}  // namespace kv::crypto
