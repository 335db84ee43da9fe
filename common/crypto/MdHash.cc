/*
 * Turns one 64-byte block at a time into an update of the caller's chaining words. Each
 * compression decodes the block into 16 words, runs its rounds on local copies and folds the
 * result back into st, so blocks must arrive in message order with st kept between calls. The
 * RIPEMD forms share two line runners and differ in how the lines start, swap and are combined.
 * The MD4, MD5 and SHA functions have their own loops but share some boolean helpers. Nothing is
 * kept here between calls; the caller loads the initial values and pads the message.
 */
#include "common/crypto/MdHash.h"

#include <utility>

#include "common/crypto/Bytes.h"

namespace kv::crypto {

const uint32_t kMdInitState[10] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0,
                                   0x76543210, 0xFEDCBA98, 0x89ABCDEF, 0x01234567, 0x3C2D1E0F};
// Not a prefix of kMdInitState: that table has a fifth word in each half, while RipeMd256Compress
// expects its right line to start at word 4.
const uint32_t kRipeMd256InitState[8] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476,
                                         0x76543210, 0xFEDCBA98, 0x89ABCDEF, 0x01234567};

namespace {

void LoadWordsLE(const uint8_t* block, uint32_t* x) {
  for (int i = 0; i < 16; ++i) x[i] = LoadLE32(block + 4 * i);
}

// ---- MD4 and MD5 ----

inline uint32_t F(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (~x & z); }
// Bitwise majority of the three inputs; ShaCompress uses it as well, for steps 40 to 59.
inline uint32_t G4(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (x & z) | (y & z); }
// Here z is the selector: its one bits take x and its zero bits take y, whereas in F the first
// argument selects.
inline uint32_t G5(uint32_t x, uint32_t y, uint32_t z) { return (x & z) | (y & ~z); }
inline uint32_t H(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
inline uint32_t I5(uint32_t x, uint32_t y, uint32_t z) { return y ^ (x | ~z); }

// ---- RIPEMD ----

constexpr uint8_t kR[80] = {
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
    7, 4, 13, 1, 10, 6, 15, 3, 12, 0, 9, 5, 2, 14, 11, 8,
    3, 10, 14, 4, 9, 15, 8, 1, 2, 7, 0, 6, 13, 11, 5, 12,
    1, 9, 11, 10, 0, 8, 12, 4, 13, 3, 7, 15, 14, 5, 6, 2,
    4, 0, 5, 9, 7, 12, 2, 10, 14, 1, 3, 8, 11, 6, 15, 13};
constexpr uint8_t kRP[80] = {
    5, 14, 7, 0, 9, 2, 11, 4, 13, 6, 15, 8, 1, 10, 3, 12,
    6, 11, 3, 7, 0, 13, 5, 10, 14, 15, 8, 12, 4, 9, 1, 2,
    15, 5, 1, 3, 7, 14, 6, 9, 11, 8, 12, 2, 10, 0, 4, 13,
    8, 6, 4, 1, 3, 11, 15, 0, 5, 12, 2, 13, 9, 7, 10, 14,
    12, 15, 10, 4, 1, 5, 8, 7, 6, 2, 13, 14, 0, 3, 9, 11};
// Indexed by step, not by message word: kS[i] belongs to the step that reads x[kR[i]], and kSP[i]
// pairs with kRP[i] in the same way.
constexpr uint8_t kS[80] = {
    11, 14, 15, 12, 5, 8, 7, 9, 11, 13, 14, 15, 6, 7, 9, 8,
    7, 6, 8, 13, 11, 9, 7, 15, 7, 12, 15, 9, 11, 7, 13, 12,
    11, 13, 6, 7, 14, 9, 13, 15, 14, 8, 13, 6, 5, 12, 7, 5,
    11, 12, 14, 15, 14, 15, 9, 8, 9, 14, 5, 6, 8, 6, 5, 12,
    9, 15, 5, 11, 6, 8, 13, 12, 5, 12, 13, 14, 11, 8, 5, 6};
constexpr uint8_t kSP[80] = {
    8, 9, 9, 11, 13, 15, 15, 5, 7, 7, 8, 11, 14, 14, 12, 6,
    9, 13, 15, 7, 12, 8, 9, 11, 7, 7, 12, 7, 6, 15, 13, 11,
    9, 7, 15, 11, 8, 6, 6, 14, 12, 13, 5, 14, 13, 13, 7, 5,
    15, 5, 8, 11, 14, 14, 6, 14, 6, 9, 12, 9, 12, 5, 15, 8,
    8, 5, 12, 9, 12, 5, 14, 6, 8, 13, 6, 5, 15, 13, 11, 11};
constexpr uint32_t kK[5] = {0x00000000, 0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC, 0xA953FD4E};
constexpr uint32_t kKP160[5] = {0x50A28BE6, 0x5C4DD124, 0x6D703EF3, 0x7A6D76E9, 0x00000000};
// Separate from kKP160 because the right line's last round adds zero, and in this form that is the
// fourth round, not the fifth.
constexpr uint32_t kKP128[4] = {0x50A28BE6, 0x5C4DD124, 0x6D703EF3, 0x00000000};

// The five boolean functions; round j of the left line uses Fn(j), the right
// line Fn(4 - j) for the 160/320 forms and Fn(3 - j) for the 128/256 forms.
inline uint32_t Fn(int j, uint32_t x, uint32_t y, uint32_t z) {
  switch (j) {
    case 0: return x ^ y ^ z;
    case 1: return (x & y) | (~x & z);
    case 2: return (x | ~y) ^ z;
    case 3: return (x & z) | (y & ~z);
    // Reached with j = 4 only, so just by the five-word lines: the left one in its last round and
    // the right one in its first.
    default: return x ^ (y | ~z);
  }
}

// Four-word line step (RIPEMD-128/256).
inline void Step4(uint32_t* v, int f, uint32_t x, uint32_t k, int s) {
  const uint32_t t = Rotl32(v[0] + Fn(f, v[1], v[2], v[3]) + x + k, s);
  // The words shift one place per step, oldest first so that none is overwritten before it is
  // copied. A round of 16 steps is four full turns.
  v[0] = v[3]; v[3] = v[2]; v[2] = v[1]; v[1] = t;
}

// Five-word line step (RIPEMD-160/320).
inline void Step5(uint32_t* v, int f, uint32_t x, uint32_t k, int s) {
  const uint32_t t = Rotl32(v[0] + Fn(f, v[1], v[2], v[3]) + x + k, s) + v[4];
  // v[4] has to take the old v[3] before the rotated v[2] replaces it. Sixteen steps are not a
  // multiple of five, so the words end a round one place further on.
  v[0] = v[4]; v[4] = v[3]; v[3] = Rotl32(v[2], 10); v[2] = v[1]; v[1] = t;
}

// Runs both lines of the four-round form; after round r, swap[r] (when not
// negative) names the register exchanged between the lines (RIPEMD-256).
void RipeMd4Lines(const uint32_t* x, uint32_t* l, uint32_t* r, const int* swap) {
  for (int j = 0; j < 4; ++j) {
    for (int i = 16 * j; i < 16 * j + 16; ++i) {
      // i runs on across rounds and indexes the tables directly, so this form uses just the first
      // 64 of their 80 entries.
      Step4(l, j, x[kR[i]], kK[j], kS[i]);
      Step4(r, 3 - j, x[kRP[i]], kKP128[j], kSP[i]);
    }
    // The exchange comes after both lines finish the round, so the next round already works on the
    // swapped word. With a null swap the lines stay independent until the caller combines them.
    if (swap && swap[j] >= 0) std::swap(l[swap[j]], r[swap[j]]);
  }
}

void RipeMd5Lines(const uint32_t* x, uint32_t* l, uint32_t* r, const int* swap) {
  for (int j = 0; j < 5; ++j) {
    for (int i = 16 * j; i < 16 * j + 16; ++i) {
      Step5(l, j, x[kR[i]], kK[j], kS[i]);
      Step5(r, 4 - j, x[kRP[i]], kKP160[j], kSP[i]);
    }
    if (swap && swap[j] >= 0) std::swap(l[swap[j]], r[swap[j]]);
  }
}

}  // namespace

// Instead of writing out each step with its registers permuted, the loops rename a to d after
// every step. Sixteen steps bring the names back in line, so the final additions match their
// words.
void Md4Compress(uint32_t* st, const uint8_t* block) {
  uint32_t x[16];
  LoadWordsLE(block, x);
  uint32_t a = st[0], b = st[1], c = st[2], d = st[3];
  static constexpr int s1[4] = {3, 7, 11, 19}, s2[4] = {3, 5, 9, 13}, s3[4] = {3, 9, 11, 15};
  static constexpr int o2[4] = {0, 1, 2, 3}, o3[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
  for (int i = 0; i < 16; ++i) {
    const uint32_t t = Rotl32(a + F(b, c, d) + x[i], s1[i % 4]);
    a = d; d = c; c = b; b = t;
  }
  for (int i = 0; i < 16; ++i) {
    // Reads the words column by column: i = 0 to 5 gives 0, 4, 8, 12, 1, 5. The third round's o3
    // is i with its four bits reversed, such as 3 (0011) to 12 (1100).
    const uint32_t t = Rotl32(a + G4(b, c, d) + x[o2[i / 4] + 4 * (i % 4)] + 0x5A827999, s2[i % 4]);
    a = d; d = c; c = b; b = t;
  }
  for (int i = 0; i < 16; ++i) {
    const uint32_t t = Rotl32(a + H(b, c, d) + x[o3[i]] + 0x6ED9EBA1, s3[i % 4]);
    a = d; d = c; c = b; b = t;
  }
  // Adding the old chaining words is what keeps the function one-way; the steps above can each be
  // undone when the block is known.
  st[0] += a; st[1] += b; st[2] += c; st[3] += d;
}

void Md5Compress(uint32_t* st, const uint8_t* block) {
  // K[i] = floor(|sin(i + 1)| * 2^32), as tabulated in the standard.
  static constexpr uint32_t K[64] = {
      0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
      0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
      0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
      0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
      0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
      0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
      0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
      0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
  static constexpr int S[16] = {7, 12, 17, 22, 5, 9, 14, 20, 4, 11, 16, 23, 6, 10, 15, 21};
  uint32_t x[16];
  LoadWordsLE(block, x);
  uint32_t a = st[0], b = st[1], c = st[2], d = st[3];
  for (int i = 0; i < 64; ++i) {
    uint32_t f;
    int g;
    // The multipliers 5, 3 and 7 are odd, so each round reads all 16 words once. For example i =
    // 17 gives 86 % 16 = 6, and i = 49 gives 343 % 16 = 7.
    switch (i / 16) {
      case 0: f = F(b, c, d); g = i; break;
      case 1: f = G5(b, c, d); g = (5 * i + 1) % 16; break;
      case 2: f = H(b, c, d); g = (3 * i + 5) % 16; break;
      default: f = I5(b, c, d); g = (7 * i) % 16; break;
    }
    // Unlike MD4, b is added after the rotation. The shift repeats every four steps within a
    // round: i = 21 uses S[5] = 9.
    const uint32_t t = b + Rotl32(a + f + x[g] + K[i], S[(i / 16) * 4 + i % 4]);
    a = d; d = c; c = b; b = t;
  }
  st[0] += a; st[1] += b; st[2] += c; st[3] += d;
}

void RipeMd128Compress(uint32_t* st, const uint8_t* block) {
  uint32_t x[16];
  LoadWordsLE(block, x);
  uint32_t l[4] = {st[0], st[1], st[2], st[3]}, r[4] = {st[0], st[1], st[2], st[3]};
  RipeMd4Lines(x, l, r, nullptr);
  // New word i is old word i + 1 plus left word i + 2 plus right word i + 3, modulo 4. The new
  // st[0] waits in t because st[3] still needs the old one.
  const uint32_t t = st[1] + l[2] + r[3];
  st[1] = st[2] + l[3] + r[0];
  st[2] = st[3] + l[0] + r[1];
  st[3] = st[0] + l[1] + r[2];
  st[0] = t;
}

void RipeMd160Compress(uint32_t* st, const uint8_t* block) {
  uint32_t x[16];
  LoadWordsLE(block, x);
  uint32_t l[5] = {st[0], st[1], st[2], st[3], st[4]}, r[5] = {st[0], st[1], st[2], st[3], st[4]};
  RipeMd5Lines(x, l, r, nullptr);
  // The same rotated sum as in RIPEMD-128 with indices modulo 5, and again t protects the old
  // st[0] until st[4] has used it.
  const uint32_t t = st[1] + l[2] + r[3];
  st[1] = st[2] + l[3] + r[4];
  st[2] = st[3] + l[4] + r[0];
  st[3] = st[4] + l[0] + r[1];
  st[4] = st[0] + l[1] + r[2];
  st[0] = t;
}

void RipeMd256Compress(uint32_t* st, const uint8_t* block) {
  uint32_t x[16];
  LoadWordsLE(block, x);
  uint32_t l[4] = {st[0], st[1], st[2], st[3]}, r[4] = {st[4], st[5], st[6], st[7]};
  static constexpr int swap[4] = {0, 1, 2, 3};  // A, B, C, D after rounds 1..4
  RipeMd4Lines(x, l, r, swap);
  // Each half is added to its own line with no cross sum, so the swaps between rounds are the only
  // mixing of the two halves.
  for (int i = 0; i < 4; ++i) {
    st[i] += l[i];
    st[4 + i] += r[i];
  }
}

void RipeMd320Compress(uint32_t* st, const uint8_t* block) {
  uint32_t x[16];
  LoadWordsLE(block, x);
  uint32_t l[5] = {st[0], st[1], st[2], st[3], st[4]}, r[5] = {st[5], st[6], st[7], st[8], st[9]};
  static constexpr int swap[5] = {1, 3, 0, 2, 4};  // B, D, A, C, E after rounds 1..5
  // The entries are positions in l and r after the round's shifting, so this order is tied to the
  // way Step5 moves its words.
  RipeMd5Lines(x, l, r, swap);
  for (int i = 0; i < 5; ++i) {
    st[i] += l[i];
    st[5 + i] += r[i];
  }
}

void ShaCompress(uint32_t* st, const uint8_t* block, bool rotate) {
  uint32_t w[80];
  for (int i = 0; i < 16; ++i) w[i] = LoadBE32(block + 4 * i);
  for (int i = 16; i < 80; ++i) {
    const uint32_t v = w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16];
    // This one-bit rotation is the whole difference between SHA-0 and SHA-1; the rounds below are
    // common to both.
    w[i] = rotate ? Rotl32(v, 1) : v;
  }
  uint32_t a = st[0], b = st[1], c = st[2], d = st[3], e = st[4];
  for (int i = 0; i < 80; ++i) {
    uint32_t f, k;
    if (i < 20) { f = F(b, c, d); k = 0x5A827999; }
    else if (i < 40) { f = b ^ c ^ d; k = 0x6ED9EBA1; }
    else if (i < 60) { f = G4(b, c, d); k = 0x8F1BBCDC; }
    else { f = b ^ c ^ d; k = 0xCA62C1D6; }
    const uint32_t t = Rotl32(a, 5) + f + e + k + w[i];
    // The new word enters at a, not at b as in MD4, and b is rotated by 30 on its way to c.
    e = d; d = c; c = Rotl32(b, 30); b = a; a = t;
  }
  st[0] += a; st[1] += b; st[2] += c; st[3] += d; st[4] += e;
}

}  // namespace kv::crypto
