/*
 * Runs a 16-round Feistel cipher on 8-byte blocks and builds its key-dependent tables. The digits
 * of pi are computed on the first key setup and kept; a setup copies them into the schedule, mixes
 * in the key, then replaces the tables with the cipher's own output. The block calls only read the
 * schedule, so it must be set up first.
 */
#include "common/crypto/Blowfish.h"

#include <cstring>
#include <vector>

#include "common/crypto/Bytes.h"

namespace kv::crypto {

namespace {

// The initial P-array and S-boxes are the fractional hexadecimal digits of pi
// (1042 words). They are computed once with Machin's formula,
// pi = 16 atan(1/5) - 4 atan(1/239), in fixed point with 32-bit limbs.
class PiDigits {
 public:
  static constexpr int kWords = 18 + 4 * 256;

  PiDigits() {
    constexpr int limbs = kWords + 4;  // guard limbs absorb truncation errors
    std::vector<uint32_t> pi(limbs + 1, 0), t(limbs + 1), a(limbs + 1);
    auto atanInto = [&](uint32_t x, uint32_t factor, bool add) {
      // a = factor / x, then alternately subtract and add a / (2k+1), a /= x^2.
      std::fill(a.begin(), a.end(), 0);
      a[0] = factor;
      Div(a, x);
      const uint64_t x2 = uint64_t(x) * x;
      // Division rounds down, so a reaches zero and ends the loop. For x = 5 and factor = 16 the
      // first terms are 16/5 = 3.2 and 16/125/3 = 0.0427, giving 3.2 and then 3.1573.
      for (uint32_t k = 0; !IsZero(a); ++k) {
        t = a;
        Div(t, 2 * k + 1);
        ((k % 2 == 0) == add) ? Add(pi, t) : Sub(pi, t);
        if (x2 > 0xFFFFFFFFu) { Div(a, x); Div(a, x); } else { Div(a, static_cast<uint32_t>(x2)); }
      }
    };
    atanInto(5, 16, true);
    atanInto(239, 4, false);
    for (int i = 0; i < kWords; ++i) Words[i] = pi[i + 1];
  }

  uint32_t Words[kWords];

 private:
  // Numbers are limb 0 the integer part, limbs 1.. the fraction, most significant first.
  static void Div(std::vector<uint32_t>& v, uint32_t d) {
    uint64_t rem = 0;
    for (auto& limb : v) {
      const uint64_t cur = (rem << 32) | limb;
      limb = static_cast<uint32_t>(cur / d);
      rem = cur % d;
    }
  }
  static void Add(std::vector<uint32_t>& v, const std::vector<uint32_t>& w) {
    uint64_t carry = 0;
    for (size_t i = v.size(); i-- > 0;) {
      const uint64_t s = uint64_t(v[i]) + w[i] + carry;
      v[i] = static_cast<uint32_t>(s);
      carry = s >> 32;
    }
  }
  static void Sub(std::vector<uint32_t>& v, const std::vector<uint32_t>& w) {
    int64_t borrow = 0;
    for (size_t i = v.size(); i-- > 0;) {
      const int64_t s = int64_t(v[i]) - w[i] - borrow;
      v[i] = static_cast<uint32_t>(s);
      borrow = s < 0 ? 1 : 0;
    }
  }
  static bool IsZero(const std::vector<uint32_t>& v) {
    for (uint32_t limb : v)
      if (limb) return false;
    return true;
  }
};

const PiDigits& Pi() {
  static const PiDigits pi;
  return pi;
}

inline uint32_t F(const BlowfishSchedule& s, uint32_t x) {
  return ((s.S[0][x >> 24] + s.S[1][(x >> 16) & 0xFF]) ^ s.S[2][(x >> 8) & 0xFF]) + s.S[3][x & 0xFF];
}

inline void Encrypt(const BlowfishSchedule& s, uint32_t& l, uint32_t& r) {
  // Two rounds a pass with the halves trading roles, which spares a swap after each round; the one
  // at the end sets the output order.
  for (int i = 0; i < 16; i += 2) {
    l ^= s.P[i];
    r ^= F(s, l);
    r ^= s.P[i + 1];
    l ^= F(s, r);
  }
  l ^= s.P[16];
  r ^= s.P[17];
  std::swap(l, r);
}

inline void Decrypt(const BlowfishSchedule& s, uint32_t& l, uint32_t& r) {
  // The same steps with P taken from 17 down to 0 undo Encrypt; the S-boxes serve unchanged.
  for (int i = 17; i > 1; i -= 2) {
    l ^= s.P[i];
    r ^= F(s, l);
    r ^= s.P[i - 1];
    l ^= F(s, r);
  }
  l ^= s.P[1];
  r ^= s.P[0];
  std::swap(l, r);
}

}  // namespace

void BlowfishSetKey(const uint8_t* key, int keyLength, BlowfishSchedule& s) {
  const uint32_t* pi = Pi().Words;
  std::memcpy(s.P, pi, sizeof s.P);
  std::memcpy(s.S, pi + 18, sizeof s.S);
  for (int i = 0, k = 0; i < 18; ++i) {
    uint32_t w = 0;
    // k runs on across words: a 5-byte key gives bytes 0 1 2 3, then 4 0 1 2. A keyLength of 0
    // would divide by zero.
    for (int b = 0; b < 4; ++b, k = (k + 1) % keyLength) w = (w << 8) | key[k];
    s.P[i] ^= w;
  }
  // l and r carry over from one encryption to the next and on into the S-boxes, and each call sees
  // the entries already replaced, so the order is fixed.
  uint32_t l = 0, r = 0;
  for (int i = 0; i < 18; i += 2) {
    Encrypt(s, l, r);
    s.P[i] = l;
    s.P[i + 1] = r;
  }
  for (auto& box : s.S)
    for (int j = 0; j < 256; j += 2) {
      Encrypt(s, l, r);
      box[j] = l;
      box[j + 1] = r;
    }
}

void BlowfishEncryptBlock(const BlowfishSchedule& s, const uint8_t* in, uint8_t* out) {
  // Both halves are read before out is written, so in and out may be the same.
  uint32_t l = LoadBE32(in), r = LoadBE32(in + 4);
  Encrypt(s, l, r);
  StoreBE32(out, l);
  StoreBE32(out + 4, r);
}

void BlowfishDecryptBlock(const BlowfishSchedule& s, const uint8_t* in, uint8_t* out) {
  uint32_t l = LoadBE32(in), r = LoadBE32(in + 4);
  Decrypt(s, l, r);
  StoreBE32(out, l);
  StoreBE32(out + 4, r);
}

}  // namespace kv::crypto
