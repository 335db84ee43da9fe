/*
 * Builds the AES tables at compile time, expands keys, and runs single blocks, CBC chains and
 * counter keystreams either in portable table code or with the CPU's AES instructions. Key setup
 * yields encryption words and, derived from them, decryption words; a block routine takes one of
 * the two kinds with its round count, and they are not interchangeable. The bulk functions start
 * with the widest path that the CPU, the width limit and the length allow, then hand the rest to
 * narrower ones together with the chain value or counter reached.
 */
#include "common/crypto/Aes.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "common/Endian.h"
#include "common/crypto/Bytes.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KV_AES_HARDWARE 1
#endif

namespace kv::crypto {

namespace {

// Doubles a in AES's byte field: the bit shifted out of the top is folded back in as 0x1B, so 0x57
// gives 0xAE and 0x80 gives 0x1B.
constexpr uint8_t XTime(uint8_t a) { return static_cast<uint8_t>((a << 1) ^ ((a & 0x80) ? 0x1B : 0)); }

// Shift-and-add product: a is doubled for each bit of b and added by XOR where the bit is set, so
// b = 3 gives a ^ XTime(a). The time taken depends on b, which does not matter for the tables, as
// they are constants.
constexpr uint8_t GfMul(uint8_t a, uint8_t b) {
  uint8_t r = 0;
  while (b) {
    if (b & 1) r ^= a;
    a = XTime(a);
    b >>= 1;
  }
  return r;
}

// The shift is done in int, so the cast is what drops the bits pushed above bit 7.
constexpr uint8_t Rotl8(uint8_t v, int n) { return static_cast<uint8_t>((v << n) | (v >> (8 - n))); }

// The S-box from its definition: multiplicative inverse, then the affine map.
constexpr std::array<uint8_t, 256> MakeSBox() {
  std::array<uint8_t, 256> s{};
  for (int x = 0; x < 256; ++x) {
    // Zero has no inverse and keeps 0 here, which makes s[0] the bare constant 0x63.
    uint8_t inv = 0;
    if (x) {
      for (int y = 1; y < 256; ++y)
        if (GfMul(static_cast<uint8_t>(x), static_cast<uint8_t>(y)) == 1) { inv = static_cast<uint8_t>(y); break; }
    }
    s[x] = static_cast<uint8_t>(inv ^ Rotl8(inv, 1) ^ Rotl8(inv, 2) ^ Rotl8(inv, 3) ^ Rotl8(inv, 4) ^ 0x63);
  }
  return s;
}

constexpr std::array<uint8_t, 256> kSBox = MakeSBox();

constexpr std::array<uint8_t, 256> MakeInvSBox() {
  std::array<uint8_t, 256> s{};
  // The S-box is a permutation, so this loop fills every slot exactly once.
  for (int x = 0; x < 256; ++x) s[kSBox[x]] = static_cast<uint8_t>(x);
  return s;
}

constexpr std::array<uint8_t, 256> kInvSBox = MakeInvSBox();

// The first byte is the most significant, matching the big-endian loads of the block functions:
// one word is one column of the state, row 0 on top.
constexpr uint32_t Word(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  return (uint32_t(a) << 24) | (uint32_t(b) << 16) | (uint32_t(c) << 8) | d;
}

constexpr uint32_t Ror8(uint32_t w) { return (w >> 8) | (w << 24); }

// One lookup does the substitution and the column mix for one byte; the first index is the row the
// byte stands in. A column of a round is then four lookups and the round key, joined by XOR.
struct Tables {
  uint32_t Te[4][256];
  uint32_t Td[4][256];
};

// Te0[x] = MixColumns column of S[x]; Te1..3 are its byte rotations.
constexpr Tables MakeTables() {
  Tables t{};
  for (int x = 0; x < 256; ++x) {
    uint8_t s = kSBox[x];
    // For x = 0 the S-box gives 0x63, its double is 0xC6 and its triple 0xA5, so Te[0][0] is
    // 0xC66363A5 and Te[1][0], one byte rotated, is 0xA5C66363.
    uint32_t e = Word(GfMul(s, 2), s, s, GfMul(s, 3));
    uint8_t i = kInvSBox[x];
    // The same layout for decryption, with the inverse S-box and the factors of InvMixColumns.
    uint32_t d = Word(GfMul(i, 14), GfMul(i, 9), GfMul(i, 13), GfMul(i, 11));
    for (int k = 0; k < 4; ++k) {
      t.Te[k][x] = e;
      t.Td[k][x] = d;
      e = Ror8(e);
      d = Ror8(d);
    }
  }
  return t;
}

constexpr Tables kT = MakeTables();

inline uint32_t InvMixColumnWord(uint32_t w) {
  // Td of the S-box output undoes the inverse S-box, leaving InvMixColumns.
  return kT.Td[0][kSBox[w >> 24]] ^ kT.Td[1][kSBox[(w >> 16) & 0xFF]] ^
         kT.Td[2][kSBox[(w >> 8) & 0xFF]] ^ kT.Td[3][kSBox[w & 0xFF]];
}

}  // namespace

// Lengths between the standard sizes count as the next larger one: 20 bytes get 12 rounds, and
// AesExpandKey pads such a key with zeros to 24 bytes.
int AesRoundsForKeyLength(int keyLength) { return keyLength <= 16 ? 10 : keyLength <= 24 ? 12 : 14; }

// Substitutes each byte in its place; the rotation that key expansion also needs is done by the
// caller.
uint32_t AesSubWord(uint32_t w) {
  return Word(kSBox[w >> 24], kSBox[(w >> 16) & 0xFF], kSBox[(w >> 8) & 0xFF], kSBox[w & 0xFF]);
}

// Counts from zero: i = 0 gives 0x01000000, and i = 8 gives 0x1B000000, where the doubling first
// wraps.
uint32_t AesRcon(int i) {
  uint8_t r = 1;
  for (int k = 0; k < i; ++k) r = XTime(r);
  return uint32_t(r) << 24;
}

// Fills w with 4 * (rounds + 1) words, so it needs room for 44, 52 or 60. Only the first 32 bytes
// of a longer key count, and key is not read when the length is zero or less.
int AesExpandKey(const uint8_t* key, int keyLength, uint32_t* w) {
  if (keyLength < 0) keyLength = 0;
  if (keyLength > 32) keyLength = 32;
  const int rounds = AesRoundsForKeyLength(keyLength);
  // Key length in words: 10, 12 and 14 rounds give 4, 6 and 8.
  const int nk = rounds - 6;
  uint8_t padded[32] = {};
  if (keyLength) std::memcpy(padded, key, keyLength);
  for (int i = 0; i < nk; ++i) w[i] = LoadBE32(padded + 4 * i);
  const int total = 4 * (rounds + 1);
  for (int i = nk; i < total; ++i) {
    uint32_t t = w[i - 1];
    // Each nk-th word is rotated, substituted and given a round constant: with nk = 4, word 4
    // takes AesRcon(0) and word 40 takes AesRcon(9). Keys of 8 words get a further plain
    // substitution halfway, at words 12, 20 and so on.
    if (i % nk == 0)
      t = AesSubWord((t << 8) | (t >> 24)) ^ AesRcon(i / nk - 1);
    else if (nk > 6 && i % nk == 4)
      t = AesSubWord(t);
    w[i] = w[i - nk] ^ t;
  }
  // The array is about to go out of scope, so ordinary stores could be dropped as dead; volatile
  // ones must be carried out.
  volatile uint8_t* wipe = padded;
  for (int i = 0; i < 32; ++i) wipe[i] = 0;
  return rounds;
}

// Turns the round keys round, so that decryption can walk forward through them too. The inner ones
// pass through InvMixColumns because the decryption rounds add the key after that step; the two
// outer ones are added where no mixing takes place. The arrays must not overlap, as enc is read
// from its far end while dec is filled from the front.
void AesInvertKey(const uint32_t* enc, int rounds, uint32_t* dec) {
  for (int r = 0; r <= rounds; ++r)
    for (int c = 0; c < 4; ++c) {
      // With 10 rounds, r = 1 reads encryption words 36 to 39.
      uint32_t w = enc[4 * (rounds - r) + c];
      dec[4 * r + c] = (r == 0 || r == rounds) ? w : InvMixColumnWord(w);
    }
}

// Keep the returned round count with the schedule: each later call takes it as an argument of its
// own.
int AesSetKey(const uint8_t* key, int keyLength, AesSchedule& schedule) {
  const int rounds = AesExpandKey(key, keyLength, schedule.Enc);
  AesInvertKey(schedule.Enc, rounds, schedule.Dec);
  return rounds;
}

// Takes encryption words. The whole block is in s0 to s3 before anything is stored, so in and out
// may be the same buffer, as the CBC loop below relies on.
void AesEncryptBlockSoftware(const uint32_t* rk, int rounds, const uint8_t* in, uint8_t* out) {
  uint32_t s0 = LoadBE32(in) ^ rk[0], s1 = LoadBE32(in + 4) ^ rk[1];
  uint32_t s2 = LoadBE32(in + 8) ^ rk[2], s3 = LoadBE32(in + 12) ^ rk[3];
  for (int r = 1; r < rounds; ++r) {
    rk += 4;
    // ShiftRows is in the choice of columns: row k of column c comes from column c + k, modulo 4.
    // The results wait in t0 to t3 because each of the four needs all the old columns.
    const uint32_t t0 = kT.Te[0][s0 >> 24] ^ kT.Te[1][(s1 >> 16) & 0xFF] ^ kT.Te[2][(s2 >> 8) & 0xFF] ^ kT.Te[3][s3 & 0xFF] ^ rk[0];
    const uint32_t t1 = kT.Te[0][s1 >> 24] ^ kT.Te[1][(s2 >> 16) & 0xFF] ^ kT.Te[2][(s3 >> 8) & 0xFF] ^ kT.Te[3][s0 & 0xFF] ^ rk[1];
    const uint32_t t2 = kT.Te[0][s2 >> 24] ^ kT.Te[1][(s3 >> 16) & 0xFF] ^ kT.Te[2][(s0 >> 8) & 0xFF] ^ kT.Te[3][s1 & 0xFF] ^ rk[2];
    const uint32_t t3 = kT.Te[0][s3 >> 24] ^ kT.Te[1][(s0 >> 16) & 0xFF] ^ kT.Te[2][(s1 >> 8) & 0xFF] ^ kT.Te[3][s2 & 0xFF] ^ rk[3];
    s0 = t0; s1 = t1; s2 = t2; s3 = t3;
  }
  // The last round has no MixColumns, so it uses the bare S-box instead of the tables.
  rk += 4;
  auto last = [&](uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t k) {
    return Word(kSBox[a >> 24], kSBox[(b >> 16) & 0xFF], kSBox[(c >> 8) & 0xFF], kSBox[d & 0xFF]) ^ k;
  };
  StoreBE32(out, last(s0, s1, s2, s3, rk[0]));
  StoreBE32(out + 4, last(s1, s2, s3, s0, rk[1]));
  StoreBE32(out + 8, last(s2, s3, s0, s1, rk[2]));
  StoreBE32(out + 12, last(s3, s0, s1, s2, rk[3]));
}

// Needs the words made by AesInvertKey, not the encryption words: the Td lookups include
// InvMixColumns, and the key is added to their result. It can also work in place.
void AesDecryptBlockSoftware(const uint32_t* rk, int rounds, const uint8_t* in, uint8_t* out) {
  uint32_t s0 = LoadBE32(in) ^ rk[0], s1 = LoadBE32(in + 4) ^ rk[1];
  uint32_t s2 = LoadBE32(in + 8) ^ rk[2], s3 = LoadBE32(in + 12) ^ rk[3];
  for (int r = 1; r < rounds; ++r) {
    rk += 4;
    // The inverse shift goes the other way: row k of column c comes from column c - k, hence s0,
    // s3, s2, s1.
    const uint32_t t0 = kT.Td[0][s0 >> 24] ^ kT.Td[1][(s3 >> 16) & 0xFF] ^ kT.Td[2][(s2 >> 8) & 0xFF] ^ kT.Td[3][s1 & 0xFF] ^ rk[0];
    const uint32_t t1 = kT.Td[0][s1 >> 24] ^ kT.Td[1][(s0 >> 16) & 0xFF] ^ kT.Td[2][(s3 >> 8) & 0xFF] ^ kT.Td[3][s2 & 0xFF] ^ rk[1];
    const uint32_t t2 = kT.Td[0][s2 >> 24] ^ kT.Td[1][(s1 >> 16) & 0xFF] ^ kT.Td[2][(s0 >> 8) & 0xFF] ^ kT.Td[3][s3 & 0xFF] ^ rk[2];
    const uint32_t t3 = kT.Td[0][s3 >> 24] ^ kT.Td[1][(s2 >> 16) & 0xFF] ^ kT.Td[2][(s1 >> 8) & 0xFF] ^ kT.Td[3][s0 & 0xFF] ^ rk[3];
    s0 = t0; s1 = t1; s2 = t2; s3 = t3;
  }
  rk += 4;
  auto last = [&](uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t k) {
    return Word(kInvSBox[a >> 24], kInvSBox[(b >> 16) & 0xFF], kInvSBox[(c >> 8) & 0xFF], kInvSBox[d & 0xFF]) ^ k;
  };
  StoreBE32(out, last(s0, s3, s2, s1, rk[0]));
  StoreBE32(out + 4, last(s1, s0, s3, s2, rk[1]));
  StoreBE32(out + 8, last(s2, s1, s0, s3, rk[2]));
  StoreBE32(out + 12, last(s3, s2, s1, s0, rk[3]));
}

#if KV_AES_HARDWARE
namespace {

// The CPU's AES instructions work on round keys in byte order; ours are words
// with the first key byte most significant, so each word's bytes are reversed
// as the key is loaded. The decryption words are those of the equivalent
// inverse cipher, which is what the instructions expect.
__attribute__((target("aes,ssse3"))) inline __m128i RoundKey(const uint32_t* words) {
  // A word 0x00010203 lies in memory as 03 02 01 00 on x86; the shuffle makes it 00 01 02 03.
  const __m128i swap = _mm_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
  return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(words)), swap);
}

// N blocks from In to Out one direction; four in flight hide the latency of
// each round instruction.
template <bool Decrypt, int N>
__attribute__((target("aes,ssse3"))) void Hardware(const uint32_t* rk, int rounds,
                                                          const uint8_t* in, uint8_t* out) {
  const auto* v = reinterpret_cast<const __m128i*>(in);
  auto* w = reinterpret_cast<__m128i*>(out);
  __m128i k = RoundKey(rk), s[N];
  // All N blocks are loaded before the first store at the end, so in and out may be the same
  // address.
  for (int i = 0; i < N; ++i) s[i] = _mm_xor_si128(_mm_loadu_si128(v + i), k);
  for (int r = 1; r < rounds; ++r) {
    k = RoundKey(rk + 4 * r);
    for (int i = 0; i < N; ++i) s[i] = Decrypt ? _mm_aesdec_si128(s[i], k) : _mm_aesenc_si128(s[i], k);
  }
  k = RoundKey(rk + 4 * rounds);
  for (int i = 0; i < N; ++i)
    _mm_storeu_si128(w + i, Decrypt ? _mm_aesdeclast_si128(s[i], k) : _mm_aesenclast_si128(s[i], k));
}

// SSSE3 is asked for as well because RoundKey shuffles bytes with it. Until this initialiser has
// run the value is false, so a call from another file's static initialiser takes the table code
// and gets the same result.
const bool kHardware = [] {
  __builtin_cpu_init();  // static initialisers may run before the library's own
  return __builtin_cpu_supports("aes") && __builtin_cpu_supports("ssse3");
}();

// The round keys of one call, loaded once.
struct HardwareKeys {
  // One key is added before the first round and one in each round, hence the extra slot; rounds
  // must not exceed kAesMaxRounds.
  __m128i K[kAesMaxRounds + 1];
  int Rounds;
  __attribute__((target("aes,ssse3"))) HardwareKeys(const uint32_t* rk, int rounds) : Rounds(rounds) {
    for (int r = 0; r <= rounds; ++r) K[r] = RoundKey(rk + 4 * r);
  }
};

// N CBC chains, one block of each per step.
template <int N>
__attribute__((target("aes,ssse3"))) void CbcEncryptChains(const HardwareKeys& k, const uint8_t* iv,
                                                           const uint8_t* const* in, uint8_t* const* out,
                                                           size_t blocks) {
  // The last cipher block of each chain, starting as the shared IV. Blocks of one chain depend on
  // each other and cannot overlap in time, so the parallel work comes from separate chains.
  __m128i f[N];
  const __m128i start = _mm_loadu_si128(reinterpret_cast<const __m128i*>(iv));
  for (int i = 0; i < N; ++i) f[i] = start;
  for (size_t b = 0; b < blocks; ++b) {
    const size_t at = b * kAesBlockSize;
    for (int i = 0; i < N; ++i)
      f[i] = _mm_xor_si128(_mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in[i] + at)), f[i]),
                           k.K[0]);
    for (int r = 1; r < k.Rounds; ++r)
      for (int i = 0; i < N; ++i) f[i] = _mm_aesenc_si128(f[i], k.K[r]);
    for (int i = 0; i < N; ++i) {
      f[i] = _mm_aesenclast_si128(f[i], k.K[k.Rounds]);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out[i] + at), f[i]);
    }
  }
}

// Each cipher block is loaded before any plain block is stored, so the chain
// value of the next group is still at hand when deciphering in place.
__attribute__((target("aes,ssse3"))) void CbcDecryptHardware(const HardwareKeys& k, const uint8_t* iv,
                                                             uint8_t* blocks, size_t count) {
  // Unlike encryption, CBC decryption runs in parallel within one chain, since each plain block
  // needs only its own cipher block and the one before.
  constexpr size_t N = 8;
  auto* v = reinterpret_cast<__m128i*>(blocks);
  __m128i prev = _mm_loadu_si128(reinterpret_cast<const __m128i*>(iv));
  size_t i = 0;
  for (; i + N <= count; i += N) {
    __m128i c[N], s[N];
    for (size_t j = 0; j < N; ++j) {
      c[j] = _mm_loadu_si128(v + i + j);
      s[j] = _mm_xor_si128(c[j], k.K[0]);
    }
    for (int r = 1; r < k.Rounds; ++r)
      for (size_t j = 0; j < N; ++j) s[j] = _mm_aesdec_si128(s[j], k.K[r]);
    for (size_t j = 0; j < N; ++j) {
      s[j] = _mm_aesdeclast_si128(s[j], k.K[k.Rounds]);
      _mm_storeu_si128(v + i + j, _mm_xor_si128(s[j], j == 0 ? prev : c[j - 1]));
    }
    prev = c[N - 1];
  }
  // The last 0 to 7 blocks, one by one; c keeps the cipher block that the store overwrites, as it
  // is the next chain value.
  for (; i < count; ++i) {
    const __m128i c = _mm_loadu_si128(v + i);
    __m128i s = _mm_xor_si128(c, k.K[0]);
    for (int r = 1; r < k.Rounds; ++r) s = _mm_aesdec_si128(s, k.K[r]);
    _mm_storeu_si128(v + i, _mm_xor_si128(_mm_aesdeclast_si128(s, k.K[k.Rounds]), prev));
    prev = c;
  }
}

__attribute__((target("aes,ssse3"))) void CtrHardware(const HardwareKeys& k, uint8_t* counter, uint8_t* out,
                                                      size_t size) {
  // Writes bare keystream; nothing is combined with data here. The first 8 counter bytes stay
  // fixed and the last 8 count as a big-endian number, which wraps at 2^64 without a carry into
  // the first half.
  constexpr size_t N = 8;
  uint64_t prefix, next;
  std::memcpy(&prefix, counter, 8);
  next = LoadBE64(counter + 8);
  const auto block = [&](uint64_t n) {
    // The low half of the register is first in memory, so prefix goes there; the byte swap puts
    // the number back in big-endian order.
    return _mm_xor_si128(_mm_set_epi64x(int64_t(__builtin_bswap64(n)), int64_t(prefix)), k.K[0]);
  };
  size_t at = 0;
  while (at < size) {
    __m128i s[N];
    // Eight blocks are started even if fewer are wanted, but next advances only for those written
    // out, so the stored counter is right for any size.
    for (size_t j = 0; j < N; ++j) s[j] = block(next + j);
    for (int r = 1; r < k.Rounds; ++r)
      for (size_t j = 0; j < N; ++j) s[j] = _mm_aesenc_si128(s[j], k.K[r]);
    for (size_t j = 0; j < N && at < size; ++j) {
      s[j] = _mm_aesenclast_si128(s[j], k.K[k.Rounds]);
      if (size - at >= kAesBlockSize) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), s[j]);
        at += kAesBlockSize;
      } else {
        // A short last block goes through a buffer so that nothing is stored past out + size. The
        // unused rest of its keystream is dropped: 20 bytes use up two counter values.
        alignas(16) uint8_t last[kAesBlockSize];
        _mm_store_si128(reinterpret_cast<__m128i*>(last), s[j]);
        std::memcpy(out + at, last, size - at);
        at = size;
      }
      ++next;
    }
  }
  StoreBE64(counter + 8, next);
}

// The same work two blocks to an instruction on CPUs with 256-bit AES
// instructions (VAES): sixteen chains or blocks in flight instead of eight.
#define KV_AES_WIDE __attribute__((target("vaes,avx2,aes,ssse3")))

#if defined(__clang__) && __clang_major__ < 16
// Older clang cannot name the feature (the fuzz builds): the eight-block path serves.
const bool kWideHardware = false;
#else
// Must stay below kHardware: variables of one file are initialised in the order they are defined,
// and this one reads that one. The 512-bit flag below depends on this one in the same way.
const bool kWideHardware = kHardware && __builtin_cpu_supports("vaes") && __builtin_cpu_supports("avx2");
#endif
// 512-bit AES instructions (VAES on AVX-512 registers): four blocks to an instruction.
#define KV_AES_WIDEST __attribute__((target("vaes,avx512f,avx2,aes,ssse3")))

#if defined(__clang__) && __clang_major__ < 16
const bool kWidestHardware = false;
#else
const bool kWidestHardware = kWideHardware && __builtin_cpu_supports("avx512f");
#endif
// A plain int without locking, so set it only while no other thread is in these functions. Below
// 512 it rules out the 512-bit path and below 256 the 256-bit one too; the 128-bit AES
// instructions stay in use at any value.
int gWidthLimit = 512;

bool UseWide() { return kWideHardware && gWidthLimit >= 256; }
bool UseWidest() { return kWidestHardware && gWidthLimit >= 512; }

struct WideKeys {
  // Each 128-bit half of a register is an AES block of its own, so both halves carry the same
  // round key.
  __m256i K[kAesMaxRounds + 1];
  int Rounds;
  KV_AES_WIDE explicit WideKeys(const HardwareKeys& k) : Rounds(k.Rounds) {
    for (int r = 0; r <= Rounds; ++r) K[r] = _mm256_broadcastsi128_si256(k.K[r]);
  }
};

// Sixteen CBC chains, two to a register.
KV_AES_WIDE void CbcEncryptChainsWide(const WideKeys& k, const uint8_t* iv, const uint8_t* const* in,
                                      uint8_t* const* out, size_t blocks) {
  constexpr int N = 8;
  __m256i f[N];
  const __m256i start = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(iv)));
  for (int i = 0; i < N; ++i) f[i] = start;
  for (size_t b = 0; b < blocks; ++b) {
    const size_t at = b * kAesBlockSize;
    for (int i = 0; i < N; ++i) {
      // Register i holds chain 2i in its low half and chain 2i + 1 in its high half; the intrinsic
      // takes the high address first.
      const __m256i x = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(in[2 * i + 1] + at),
                                            reinterpret_cast<const __m128i*>(in[2 * i] + at));
      f[i] = _mm256_xor_si256(_mm256_xor_si256(x, f[i]), k.K[0]);
    }
    for (int r = 1; r < k.Rounds; ++r)
      for (int i = 0; i < N; ++i) f[i] = _mm256_aesenc_epi128(f[i], k.K[r]);
    for (int i = 0; i < N; ++i) {
      f[i] = _mm256_aesenclast_epi128(f[i], k.K[k.Rounds]);
      _mm256_storeu2_m128i(reinterpret_cast<__m128i*>(out[2 * i + 1] + at), reinterpret_cast<__m128i*>(out[2 * i] + at),
                           f[i]);
    }
  }
}

// Sixteen blocks at a time; answers the blocks done and leaves the chain
// value for the rest in Prev.
KV_AES_WIDE size_t CbcDecryptWide(const WideKeys& k, uint8_t* prevBytes, uint8_t* blocks, size_t count) {
  // N counts registers of two blocks, so a step is 16 blocks. prevBytes is overwritten, so callers
  // pass a copy of the IV.
  constexpr size_t N = 8;
  __m128i prev = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prevBytes));
  size_t i = 0;
  for (; i + 2 * N <= count; i += 2 * N) {
    __m256i c[N], s[N];
    for (size_t j = 0; j < N; ++j) {
      c[j] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(blocks + (i + 2 * j) * kAesBlockSize));
      s[j] = _mm256_xor_si256(c[j], k.K[0]);
    }
    for (int r = 1; r < k.Rounds; ++r)
      for (size_t j = 0; j < N; ++j) s[j] = _mm256_aesdec_epi128(s[j], k.K[r]);
    // The selector 0x21 joins the high half of the register before to the low half of this one:
    // for j = 1, blocks 2 and 3 get cipher blocks 1 and 2.
    for (size_t j = 0; j < N; ++j) {
      s[j] = _mm256_aesdeclast_epi128(s[j], k.K[k.Rounds]);
      // The chain values of blocks 2j and 2j + 1 are the cipher blocks before them.
      const __m256i chain = j == 0 ? _mm256_inserti128_si256(_mm256_castsi128_si256(prev), _mm256_castsi256_si128(c[0]), 1)
                                   : _mm256_permute2x128_si256(c[j - 1], c[j], 0x21);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(blocks + (i + 2 * j) * kAesBlockSize),
                          _mm256_xor_si256(s[j], chain));
    }
    // The high half of the last register is the step's block 15, which the next step chains from.
    prev = _mm256_extracti128_si256(c[N - 1], 1);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(prevBytes), prev);
  return i;
}

// GCC 12's plain forms of a few AVX-512 intrinsics start from an undefined
// register its own warnings then flag; the zero-masked forms under a full
// mask are the same instructions.
KV_AES_WIDEST inline __m512i Broadcast512(__m128i x) { return _mm512_maskz_broadcast_i32x4(0xFFFF, x); }

// Thirty-two blocks at a time, four to a register, eight registers in flight
// (the instructions' latency over their throughput); answers the blocks done
// and leaves the chain value for the rest in Prev. As in the narrower paths,
// every cipher block of a step is in a register before any plain block is
// stored over it. Rounds is fixed for the usual key sizes (0: the keys'
// count), so the rounds run without a branch: a page read deciphers right
// after a system call, when the CPU's branch history is of little help.
template <int Rounds>
KV_AES_WIDEST size_t CbcDecryptWidest(const __m128i* keys, int keyRounds, uint8_t* prevBytes, uint8_t* blocks,
                                      size_t count) {
  constexpr size_t N = 8;
  constexpr size_t kStep = 4 * N;
  // With a non-zero template argument this is a compile-time constant and keyRounds is ignored.
  const int rounds = Rounds ? Rounds : keyRounds;
  __m512i k[kAesMaxRounds + 1];
  for (int r = 0; r <= rounds; ++r) k[r] = Broadcast512(_mm_loadu_si128(keys + r));
  // The block before the step's first, in the top lane, as the chain values'
  // shift below wants it.
  __m512i before = Broadcast512(_mm_loadu_si128(reinterpret_cast<const __m128i*>(prevBytes)));
  size_t i = 0;
  for (; i + kStep <= count; i += kStep) {
    __m512i c[N], s[N];
    for (size_t j = 0; j < N; ++j) {
      c[j] = _mm512_loadu_si512(blocks + (i + 4 * j) * kAesBlockSize);
      s[j] = _mm512_xor_si512(c[j], k[0]);
    }
    for (int r = 1; r < rounds; ++r)
      for (size_t j = 0; j < N; ++j) s[j] = _mm512_aesdec_epi128(s[j], k[r]);
    // The shift by 6 counts 64-bit elements: the last two of the register before come first,
    // followed by the first six of this one.
    for (size_t j = 0; j < N; ++j) {
      s[j] = _mm512_aesdeclast_epi128(s[j], k[rounds]);
      // Blocks 4j .. 4j + 3 take the cipher blocks 4j - 1 .. 4j + 2: the top
      // lane of the register before, then the three low lanes of this one.
      const __m512i chain = _mm512_maskz_alignr_epi64(0xFF, c[j], j == 0 ? before : c[j - 1], 6);
      _mm512_storeu_si512(blocks + (i + 4 * j) * kAesBlockSize, _mm512_xor_si512(s[j], chain));
    }
    before = c[N - 1];
  }
  // Lane 3 is the last cipher block done. With fewer than 32 blocks the loop never runs, and the
  // lane still holds the value from prevBytes, which is then written back unchanged.
  _mm_storeu_si128(reinterpret_cast<__m128i*>(prevBytes), _mm512_maskz_extracti32x4_epi32(0xF, before, 3));
  return i;
}

// Picks the instance with a fixed round count; any other count goes to the general one, which
// reads it from its argument.
size_t CbcDecryptWidest(const HardwareKeys& hk, uint8_t* prevBytes, uint8_t* blocks, size_t count) {
  switch (hk.Rounds) {
    case 10: return CbcDecryptWidest<10>(hk.K, 10, prevBytes, blocks, count);
    case 12: return CbcDecryptWidest<12>(hk.K, 12, prevBytes, blocks, count);
    case 14: return CbcDecryptWidest<14>(hk.K, 14, prevBytes, blocks, count);
    default: return CbcDecryptWidest<0>(hk.K, hk.Rounds, prevBytes, blocks, count);
  }
}

// Sixteen counter blocks at a time; answers the bytes written.
KV_AES_WIDE size_t CtrWide(const WideKeys& k, uint8_t* counter, uint8_t* out, size_t size) {
  // Only whole groups of 256 bytes are written. For 600 bytes it answers 512 and moves the counter
  // on by 32, leaving 88 bytes to CtrHardware.
  constexpr size_t N = 8;
  uint64_t prefix;
  std::memcpy(&prefix, counter, 8);
  uint64_t next = LoadBE64(counter + 8);
  size_t at = 0;
  for (; size - at >= 2 * N * kAesBlockSize; at += 2 * N * kAesBlockSize, next += 2 * N) {
    __m256i s[N];
    // The later of the two counter values is given first, as the arguments run from the high half
    // to the low.
    for (size_t j = 0; j < N; ++j)
      s[j] = _mm256_xor_si256(_mm256_set_epi64x(int64_t(__builtin_bswap64(next + 2 * j + 1)), int64_t(prefix),
                                                int64_t(__builtin_bswap64(next + 2 * j)), int64_t(prefix)),
                              k.K[0]);
    for (int r = 1; r < k.Rounds; ++r)
      for (size_t j = 0; j < N; ++j) s[j] = _mm256_aesenc_epi128(s[j], k.K[r]);
    for (size_t j = 0; j < N; ++j)
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + at + j * 32), _mm256_aesenclast_epi128(s[j], k.K[k.Rounds]));
  }
  StoreBE64(counter + 8, next);
  return at;
}

}  // namespace
#endif

// A decryptor already built with a 512-bit path keeps it, since that choice is made in its
// constructor; calls that go through the dispatch follow the new limit.
void AesLimitInstructionWidth(int Bits) {
#if KV_AES_HARDWARE
  gWidthLimit = Bits;
#else
  (void)Bits;
#endif
}

// Encrypts lanes separate buffers of blocks blocks each, every one from the same IV. The final
// chain values are not handed back, but each is simply the last block of its output.
void AesCbcEncryptChains(const uint32_t* encWords, int rounds, const uint8_t* iv, const uint8_t* const* in,
                         uint8_t* const* out, size_t lanes, size_t blocks) {
#if KV_AES_HARDWARE
  if (kHardware) {
    const HardwareKeys k(encWords, rounds);
    size_t i = 0;
    // With the wide path 29 lanes run as 16 + 8 + 5, without it as 8 + 8 + 8 + 5. The number of
    // chains is a template argument, so the rest of 0 to 7 needs the switch.
    if (UseWide() && lanes >= 16) {
      const WideKeys wide(k);
      for (; i + 16 <= lanes; i += 16) CbcEncryptChainsWide(wide, iv, in + i, out + i, blocks);
    }
    for (; i + 8 <= lanes; i += 8) CbcEncryptChains<8>(k, iv, in + i, out + i, blocks);
    switch (lanes - i) {
      case 7: CbcEncryptChains<7>(k, iv, in + i, out + i, blocks); break;
      case 6: CbcEncryptChains<6>(k, iv, in + i, out + i, blocks); break;
      case 5: CbcEncryptChains<5>(k, iv, in + i, out + i, blocks); break;
      case 4: CbcEncryptChains<4>(k, iv, in + i, out + i, blocks); break;
      case 3: CbcEncryptChains<3>(k, iv, in + i, out + i, blocks); break;
      case 2: CbcEncryptChains<2>(k, iv, in + i, out + i, blocks); break;
      case 1: CbcEncryptChains<1>(k, iv, in + i, out + i, blocks); break;
      default: break;
    }
    return;
  }
#endif
  for (size_t i = 0; i < lanes; ++i) {
    // f is both the chain value and the working block: plain text is XORed in, it is encrypted in
    // place, and the result carries over to the next block.
    uint8_t f[kAesBlockSize];
    std::memcpy(f, iv, kAesBlockSize);
    for (size_t b = 0; b < blocks; ++b) {
      for (int j = 0; j < kAesBlockSize; ++j) f[j] ^= in[i][b * kAesBlockSize + j];
      AesEncryptBlockSoftware(encWords, rounds, f, f);
      std::memcpy(out[i] + b * kAesBlockSize, f, kAesBlockSize);
    }
  }
}

// Works in place and leaves iv alone. To continue the chain in a further call, save the last
// cipher block beforehand, as it is overwritten here.
void AesCbcDecrypt(const uint32_t* decWords, int rounds, const uint8_t* iv, uint8_t* blocks, size_t count) {
#if KV_AES_HARDWARE
  if (kHardware) {
    const HardwareKeys k(decWords, rounds);
    if (!UseWide() || count < 16) return CbcDecryptHardware(k, iv, blocks, count);
    // The wide routines move this copy forward, so each narrower one takes over at the right chain
    // value. With all widths available, 55 blocks go as 32 + 16 + 7.
    uint8_t prev[kAesBlockSize];
    std::memcpy(prev, iv, kAesBlockSize);
    size_t done = 0;
    if (UseWidest() && count >= 32) done = CbcDecryptWidest(k, prev, blocks, count);
    if (count - done >= 16) done += CbcDecryptWide(WideKeys(k), prev, blocks + done * kAesBlockSize, count - done);
    return CbcDecryptHardware(k, prev, blocks + done * kAesBlockSize, count - done);
  }
#endif
  uint8_t prev[kAesBlockSize], c[kAesBlockSize];
  std::memcpy(prev, iv, kAesBlockSize);
  for (size_t i = 0; i < count; ++i) {
    uint8_t* at = blocks + i * kAesBlockSize;
    // The cipher block is the next chain value and has to be saved before the block is deciphered
    // over it.
    std::memcpy(c, at, kAesBlockSize);
    AesDecryptBlockSoftware(decWords, rounds, at, at);
    for (int j = 0; j < kAesBlockSize; ++j) at[j] ^= prev[j];
    std::memcpy(prev, c, kAesBlockSize);
  }
}

// The paths a decryptor is given when it is made.
struct AesCbcDecryptorPaths {
  // Any CPU: the dispatch of AesCbcDecrypt on every call.
  static void Dispatched(const AesCbcDecryptor& d, uint8_t* blocks, size_t count) {
    // Starts from the stored IV each time, so every call deciphers a chain from its beginning;
    // nothing carries over between calls.
    AesCbcDecrypt(d.FWords, d.FRounds, d.FIV, blocks, count);
  }
#if KV_AES_HARDWARE
  // 512-bit instructions, the round keys as prepared; a rest of fewer than
  // thirty-two blocks goes the dispatched way from the chain value reached.
  template <int Rounds>
  static void Widest(const AesCbcDecryptor& d, uint8_t* blocks, size_t count) {
    // The decryptor is const and its IV is needed again by the next call, so the chain moves on in
    // a copy.
    uint8_t prev[kAesBlockSize];
    std::memcpy(prev, d.FIV, kAesBlockSize);
    const size_t done = CbcDecryptWidest<Rounds>(reinterpret_cast<const __m128i*>(d.FKeys), Rounds, prev, blocks, count);
    if (done < count) AesCbcDecrypt(d.FWords, d.FRounds, prev, blocks + done * kAesBlockSize, count - done);
  }
#endif
};

// Copies the words and the IV, so the caller need not keep its own. The path is chosen once, here,
// from the CPU and the width limit of the moment.
AesCbcDecryptor::AesCbcDecryptor(const uint32_t* decWords, int rounds, const uint8_t* iv) : FRounds(rounds) {
  std::memcpy(FWords, decWords, sizeof(uint32_t) * 4 * size_t(rounds + 1));
  std::memcpy(FIV, iv, kAesBlockSize);
  // Set first, so that the early return and unusual round counts below leave a working path.
  FPath = &AesCbcDecryptorPaths::Dispatched;
#if KV_AES_HARDWARE
  if (!UseWidest()) return;
  HardwareKeys k(decWords, rounds);
  // These keys are already in the byte order of the instructions, which spares each call on the
  // 512-bit path the conversion.
  std::memcpy(FKeys, k.K, sizeof(__m128i) * size_t(rounds + 1));
  SecureWipe(&k, sizeof k);
  switch (rounds) {
    case 10: FPath = &AesCbcDecryptorPaths::Widest<10>; break;
    case 12: FPath = &AesCbcDecryptorPaths::Widest<12>; break;
    case 14: FPath = &AesCbcDecryptorPaths::Widest<14>; break;
    default: break;
  }
#endif
}

// Clears both forms of the key and the IV, whichever path was in use.
AesCbcDecryptor::~AesCbcDecryptor() {
  SecureWipe(FKeys, sizeof FKeys);
  SecureWipe(FWords, sizeof FWords);
  SecureWipe(FIV, sizeof FIV);
}

// Moves counter on by one for each block begun, so 300 bytes advance it by 19. A following call
// starts at a fresh block, so only the last piece of a stream may have a length that is no
// multiple of 16.
void AesCtrKeystream(const uint32_t* encWords, int rounds, uint8_t* counter, uint8_t* out, size_t size) {
#if KV_AES_HARDWARE
  if (kHardware) {
    const HardwareKeys k(encWords, rounds);
    size_t done = 0;
    if (UseWide() && size >= 256) done = CtrWide(WideKeys(k), counter, out, size);
    if (done < size) CtrHardware(k, counter, out + done, size - done);
    return;
  }
#endif
  uint8_t block[kAesBlockSize];
  for (size_t at = 0; at < size; at += kAesBlockSize) {
    AesEncryptBlockSoftware(encWords, rounds, counter, block);
    // Only the last 8 bytes count up, exactly as in the hardware paths, so both give the same
    // stream.
    StoreBE64(counter + 8, LoadBE64(counter + 8) + 1);
    std::memcpy(out + at, block, std::min<size_t>(kAesBlockSize, size - at));
  }
}

// Each block is encrypted on its own, without chaining. With hardware, 10 blocks go as 4 + 4 and
// two single ones. in and out may be equal but must not partly overlap, or a group's store could
// spoil input not yet read.
void AesEncryptBlocks(const uint32_t* encWords, int rounds, const uint8_t* in, uint8_t* out, size_t count) {
  size_t i = 0;
#if KV_AES_HARDWARE
  if (kHardware)
    for (; i + 4 <= count; i += 4)
      Hardware<false, 4>(encWords, rounds, in + i * kAesBlockSize, out + i * kAesBlockSize);
#endif
  for (; i < count; ++i) AesEncryptBlock(encWords, rounds, in + i * kAesBlockSize, out + i * kAesBlockSize);
}

// Takes the words of AesInvertKey and deciphers independent blocks in place.
void AesDecryptBlocks(const uint32_t* decWords, int rounds, uint8_t* blocks, size_t count) {
  size_t i = 0;
#if KV_AES_HARDWARE
  if (kHardware)
    for (; i + 4 <= count; i += 4) {
      uint8_t* at = blocks + i * kAesBlockSize;
      Hardware<true, 4>(decWords, rounds, at, at);
    }
#endif
  for (; i < count; ++i) AesDecryptBlock(decWords, rounds, blocks + i * kAesBlockSize, blocks + i * kAesBlockSize);
}

// Tells whether the AES instructions are in use; the width limit does not change the answer.
bool AesHasHardware() {
#if KV_AES_HARDWARE
  return kHardware;
#else
  return false;
#endif
}

void AesEncryptBlock(const uint32_t* encWords, int rounds, const uint8_t* in, uint8_t* out) {
#if KV_AES_HARDWARE
  if (kHardware) return Hardware<false, 1>(encWords, rounds, in, out);
#endif
  AesEncryptBlockSoftware(encWords, rounds, in, out);
}

// As with the bulk form, decWords are the inverted words; both paths accept the same ones, so the
// choice does not show in the result.
void AesDecryptBlock(const uint32_t* decWords, int rounds, const uint8_t* in, uint8_t* out) {
#if KV_AES_HARDWARE
  if (kHardware) return Hardware<true, 1>(decWords, rounds, in, out);
#endif
  AesDecryptBlockSoftware(decWords, rounds, in, out);
}

}  // namespace kv::crypto
