#include "common/crypto/Square.h"

#include <array>
#include <cstring>

namespace kv::crypto {

namespace {

// Arithmetic in GF(2^8) modulo x^8 + x^7 + x^6 + x^5 + x^4 + x^2 + 1.
constexpr uint8_t Mul(uint8_t a, uint8_t b) {
  uint16_t r = 0, aa = a;
  for (; b; b >>= 1) {
    if (b & 1) r ^= aa;
    aa <<= 1;
    if (aa & 0x100) aa ^= 0x1F5;
  }
  return static_cast<uint8_t>(r);
}

constexpr uint8_t Inverse(uint8_t a) {
  if (a == 0) return 0;
  for (int y = 1; y < 256; ++y)
    if (Mul(a, static_cast<uint8_t>(y)) == 1) return static_cast<uint8_t>(y);
  return 0;
}

// gamma: inversion followed by an affine map with the constant 0xB1; output
// bit t is the parity of the inverse masked with kTrans[t].
constexpr uint8_t kTrans[8] = {0x01, 0x03, 0x05, 0x0F, 0x1F, 0x3D, 0x7B, 0xD6};

struct Boxes {
  uint8_t Se[256];
  uint8_t Sd[256];
};

constexpr Boxes MakeBoxes() {
  Boxes b{};
  for (int i = 0; i < 256; ++i) {
    const uint8_t inv = Inverse(static_cast<uint8_t>(i));
    uint8_t v = 0xB1;
    for (int t = 0; t < 8; ++t) {
      uint8_t u = inv & kTrans[t];
      u ^= u >> 4; u ^= u >> 2; u ^= u >> 1;
      v ^= static_cast<uint8_t>((u & 1) << t);
    }
    b.Se[i] = v;
    b.Sd[v] = static_cast<uint8_t>(i);
  }
  return b;
}

constexpr Boxes kBoxes = MakeBoxes();

// theta multiplies each row by c(x) = 2 + x + x^2 + 3x^3 modulo x^4 + 1;
// kThetaInv is the coefficient row of its inverse d(x), c(x)d(x) = 1.
constexpr uint8_t kTheta[4] = {2, 1, 1, 3};

constexpr std::array<uint8_t, 4> FindInverse() {
  // Gauss-Jordan elimination of the 4x4 circulant matrix of c(x).
  uint8_t m[4][8] = {};
  for (int k = 0; k < 4; ++k) {
    for (int j = 0; j < 4; ++j) m[k][j] = kTheta[(k - j + 4) % 4];
    m[k][4 + k] = 1;
  }
  for (int col = 0; col < 4; ++col) {
    int piv = col;
    while (m[piv][col] == 0) ++piv;
    for (int j = 0; j < 8; ++j) std::swap(m[col][j], m[piv][j]);
    const uint8_t inv = Inverse(m[col][col]);
    for (int j = 0; j < 8; ++j) m[col][j] = Mul(m[col][j], inv);
    for (int r = 0; r < 4; ++r)
      if (r != col && m[r][col]) {
        const uint8_t f = m[r][col];
        for (int j = 0; j < 8; ++j) m[r][j] ^= Mul(f, m[col][j]);
      }
  }
  // The inverse of a circulant is a circulant: its first column gives d.
  return {m[0][4], m[1][4], m[2][4], m[3][4]};
}

constexpr std::array<uint8_t, 4> kThetaInv = FindInverse();

using Block = uint8_t[16];

// Row i is bytes 4i..4i+3; b_j = sum_k c_{(j-k) mod 4} a_k.
void MixRows(const uint8_t* coef, uint8_t* s) {
  for (int row = 0; row < 4; ++row) {
    uint8_t a[4];
    std::memcpy(a, s + 4 * row, 4);
    for (int j = 0; j < 4; ++j) {
      uint8_t v = 0;
      for (int k = 0; k < 4; ++k) v ^= Mul(coef[(j - k + 4) % 4], a[k]);
      s[4 * row + j] = v;
    }
  }
}

// Round tables: a full round's output row i is the XOR over k of
// T[k][s[k][i]] (gamma, pi and theta in one lookup), rows as little-endian
// words; T[k][x] has byte j = coef[(j - k) mod 4] * box[x].
struct RoundTables {
  uint32_t T[4][256];
};

constexpr RoundTables MakeRoundTables(const uint8_t* box, const uint8_t* coef) {
  RoundTables t{};
  for (int k = 0; k < 4; ++k)
    for (int x = 0; x < 256; ++x) {
      uint32_t w = 0;
      for (int j = 0; j < 4; ++j) w |= uint32_t(Mul(coef[(j - k + 4) % 4], box[x])) << (8 * j);
      t.T[k][x] = w;
    }
  return t;
}

constexpr RoundTables kEncTables = MakeRoundTables(kBoxes.Se, kTheta);
constexpr RoundTables kDecTables = MakeRoundTables(kBoxes.Sd, kThetaInv.data());

inline uint32_t Row(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

void Rounds(const uint8_t (*rk)[16], const uint8_t* box, const RoundTables& tables, const uint8_t* in, uint8_t* out) {
  uint8_t s[16];
  for (int i = 0; i < 16; ++i) s[i] = in[i] ^ rk[0][i];
  for (int r = 1; r < 8; ++r) {
    uint32_t rows[4];
    for (int i = 0; i < 4; ++i)
      rows[i] = tables.T[0][s[i]] ^ tables.T[1][s[4 + i]] ^ tables.T[2][s[8 + i]] ^ tables.T[3][s[12 + i]] ^ Row(rk[r] + 4 * i);
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) s[4 * i + j] = static_cast<uint8_t>(rows[i] >> (8 * j));
  }
  // The final round: gamma and pi only.
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) out[4 * i + j] = box[s[4 * j + i]] ^ rk[8][4 * i + j];
}

}  // namespace

void SquareSetKey(const uint8_t* key16, SquareSchedule& s) {
  uint8_t k[9][16];
  std::memcpy(k[0], key16, 16);
  uint8_t c = 1;
  for (int t = 1; t <= 8; ++t) {
    // Key evolution on rows: row0 ^= rotl(row3) ^ C_t, then each row ^= the one before.
    for (int j = 0; j < 4; ++j)
      k[t][j] = static_cast<uint8_t>(k[t - 1][j] ^ k[t - 1][12 + (j + 1) % 4] ^ (j == 0 ? c : 0));
    for (int i = 4; i < 16; ++i) k[t][i] = k[t - 1][i] ^ k[t][i - 4];
    c = Mul(c, 2);
  }
  // Encryption keys theta(k_0..k_7), k_8; decryption keys k_8, k_7..k_1, theta(k_0).
  for (int t = 0; t <= 8; ++t) {
    std::memcpy(s.Enc[t], k[t], 16);
    if (t < 8) MixRows(kTheta, s.Enc[t]);
  }
  std::memcpy(s.Dec[0], k[8], 16);
  for (int t = 1; t < 8; ++t) std::memcpy(s.Dec[t], k[8 - t], 16);
  std::memcpy(s.Dec[8], s.Enc[0], 16);
  volatile uint8_t* wipe = &k[0][0];
  for (size_t i = 0; i < sizeof k; ++i) wipe[i] = 0;
}

void SquareEncryptBlock(const SquareSchedule& s, const uint8_t* in, uint8_t* out) {
  Rounds(s.Enc, kBoxes.Se, kEncTables, in, out);
}

void SquareDecryptBlock(const SquareSchedule& s, const uint8_t* in, uint8_t* out) {
  Rounds(s.Dec, kBoxes.Sd, kDecTables, in, out);
}

}  // namespace kv::crypto
