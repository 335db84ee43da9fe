#include <gtest/gtest.h>

#include <cstring>

#include "common/crypto/Crc16.h"
#include "engine/base/crypto/Random.h"
#include "engine/base/crypto/StringFormat.h"
#include "engine/base/streams/ZYRMemoryStream.h"

namespace kv::engine {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Take(TRandom& r, int n) {
  Bytes b(n);
  r.Fill(b.data(), n);
  return b;
}

TEST(Random, LfsrSizes) {
  auto r = TRandom::Create<TRandom_LFSR>("seed", nullptr, false, 2000);
  EXPECT_EQ(r->SizeInBits(), 1232);
  r->SelectSize(2032);
  EXPECT_EQ(r->SizeInBits(), 2032);
  EXPECT_EQ(r->LastIndex(), 253);
  r->SelectSize(31);
  EXPECT_EQ(r->SizeInBits(), 128);
  r->SelectSize(2032);
  r->SelectSize(0);
  EXPECT_EQ(r->SizeInBits(), 128);
  // Asking for the current size again does not re-seed.
  r->Reseed("abc", 3);
  const Bytes first = Take(*r, 8);
  r->Reseed("abc", 3);
  r->SelectSize(128);
  EXPECT_EQ(Take(*r, 8), first);
}

// The register by hand: a 32-bit register (tap 0xF5) seeded from "abcd"
// gives, step by step, the bytes the generator emits from the end backwards.
TEST(Random, LfsrStepsAsDefined) {
  auto r = TRandom::Create<TRandom_LFSR>("abcd", nullptr, false, 32);
  // Feedback table of tap 0xF5: reversed tap 0xAF, carry-less product with i.
  auto clmul = [](int i) {
    uint16_t v = 0;
    for (int b = 7; b >= 0; --b) { v = uint16_t(v << 1); if (i & (1 << b)) v ^= 0xAF; }
    return v;
  };
  uint8_t reg[256] = {};
  const char* seed = "abcd";
  for (int i = 0; i < 4; ++i) reg[i] = uint8_t(seed[i]);
  uint32_t s = RandomFixedSeed;  // stirred with the fixed seed
  for (auto& byte : reg) {
    s = (s & 0xFFFFFF00u) | ((s ^ byte) & 0xFF);
    s = s * 134775813u + 1;
    byte = uint8_t(s >> 24);
  }
  Bytes want(10);
  int idx = 0;
  for (int k = 0; k < 10; ++k) {
    const uint8_t b = reg[idx];
    const uint16_t t = clmul(b);
    reg[idx] = uint8_t(t);
    reg[(idx + 3) % 4] ^= uint8_t(t >> 8);
    idx = (idx + 1) % 4;
    want[9 - k] = b;  // the first byte lands last
  }
  EXPECT_EQ(Take(*r, 10), want);
}

TEST(Random, SeedingAndIntegers) {
  auto a = TRandom::Create<TRandom_LFSR>("same seed", nullptr, false, 128);
  auto b = TRandom::Create<TRandom_LFSR>("same seed", nullptr, false, 128);
  EXPECT_EQ(Take(*a, 100), Take(*b, 100));
  // A seed text longer than the register wraps and adds into its first bytes.
  std::string longSeed(20, 'x');
  auto c = TRandom::Create<TRandom_LFSR>(longSeed, nullptr, false, 128);
  std::string folded(16, 'x');
  for (int i = 0; i < 4; ++i) folded[i] = char('x' + 'x');
  auto d = TRandom::Create<TRandom_LFSR>(folded, nullptr, false, 128);
  EXPECT_EQ(Take(*c, 16), Take(*d, 16));

  auto r = TRandom::Create<TRandom_LFSR>("ints", nullptr, false, 128);
  bool negative = false;
  for (int i = 0; i < 2000; ++i) {
    const int32_t v = r->NextInt(10);
    ASSERT_GE(v, 0);
    ASSERT_LE(v, 10);
    const int32_t w = r->NextInt(-10);
    ASSERT_GE(w, -10);
    ASSERT_LE(w, 10);
    negative |= w < 0;
  }
  EXPECT_TRUE(negative);
  const int32_t before = r->ProducedCount();
  r->NextInt(0);
  EXPECT_EQ(r->ProducedCount(), before + 4);

  // The congruential base generator: each byte given is added into the 32-bit start value.
  auto base = TRandom::Create<TRandom>("abcdabcd", nullptr, false, 32);
  EXPECT_EQ(base->CurrentSeed(), uint32_t('a' * 2) | uint32_t('b' * 2) << 8 | uint32_t('c' * 2 & 0xFF) << 16 |
                                     uint32_t('d' * 2 & 0xFF) << 24);
}

TEST(Random, StateRecords) {
  for (bool lfsr : {false, true}) {
    std::unique_ptr<TRandom> a = lfsr ? std::unique_ptr<TRandom>(TRandom::Create<TRandom_LFSR>("s", nullptr, false, 320))
                                      : std::unique_ptr<TRandom>(TRandom::Create<TRandom>("s", nullptr, false, 32));
    Take(*a, 37);
    Bytes rec = a->SaveStateRecord();
    ASSERT_EQ(rec.size(), lfsr ? 282u : 22u);
    EXPECT_EQ(rec[rec.size() - 1], 0x01);  // flags 0x0100
    std::unique_ptr<TRandom> b = lfsr ? std::unique_ptr<TRandom>(TRandom::Create<TRandom_LFSR>("other", nullptr, false, 128))
                                      : std::unique_ptr<TRandom>(TRandom::Create<TRandom>("other", nullptr, false, 32));
    b->RestoreStateRecord(rec);
    EXPECT_EQ(b->ProducedCount(), 37);
    EXPECT_EQ(b->SizeInBits(), a->SizeInBits());
    EXPECT_EQ(Take(*b, 50), Take(*a, 50));

    // A changed byte, a short or long record, bad flags: refused, generator unchanged.
    Bytes bad = rec;
    bad[10] ^= 1;
    EXPECT_THROW(b->RestoreStateRecord(bad), ERandom);
    bad = rec;
    bad.pop_back();
    EXPECT_THROW(b->RestoreStateRecord(bad), ERandom);
    bad = rec;
    bad.insert(bad.begin() + 5, 0);
    EXPECT_THROW(b->RestoreStateRecord(bad), ERandom);
    bad = rec;
    bad[bad.size() - 1] = 2;
    try {
      b->RestoreStateRecord(bad);
      FAIL();
    } catch (const ERandom& e) {
      EXPECT_STREQ(e.what(), "Invalid Random Data detected.");
    }
    EXPECT_EQ(b->ProducedCount(), 87);
  }
}

// Records with a valid check word but impossible fields are refused too.
TEST(Random, StateRecordFieldsChecked) {
  auto a = TRandom::Create<TRandom_LFSR>("s", nullptr, false, 128);
  Bytes rec = a->SaveStateRecord();
  auto reseal = [](Bytes r) {
    const uint16_t check = uint16_t(~crypto::Crc16ArcUpdate(0xFFFF, r.data(), r.size() - 4));
    r[r.size() - 4] = uint8_t(check);
    r[r.size() - 3] = uint8_t(check >> 8);
    return r;
  };
  Bytes badIndex = rec;
  badIndex[6 + 264] = 200;  // position beyond a 16-byte register
  EXPECT_THROW(a->RestoreStateRecord(reseal(badIndex)), ERandom);
  Bytes badSize = rec;
  badSize[2] = 129;  // not a register size
  EXPECT_THROW(a->RestoreStateRecord(reseal(badSize)), ERandom);
  EXPECT_NO_THROW(a->RestoreStateRecord(reseal(rec)));
}

// XORs every byte with 0x5A: enough of a protection to seal a state record.
class XorProtection : public TProtection {
 public:
  int32_t ProcessBlock(void* buffer, int32_t size, TCodeAction a) override {
    for (int32_t i = 0; i < size; ++i) static_cast<uint8_t*>(buffer)[i] ^= 0x5A;
    return size;
  }
};

TEST(Random, ProtectedStatesNeedTheirLink) {
  auto sealed = TRandom::Create<TRandom_LFSR>("s", std::make_shared<XorProtection>(), false, 128);
  Bytes rec = sealed->SaveStateRecord();
  EXPECT_EQ(rec[rec.size() - 2], 0x01);
  auto open = TRandom::Create<TRandom_LFSR>("s", nullptr, false, 128);
  try {
    open->RestoreStateRecord(rec);
    FAIL();
  } catch (const ERandom& e) {
    EXPECT_STREQ(e.what(), "Random Data are protected.");
  }
  auto withLink = TRandom::Create<TRandom_LFSR>("t", std::make_shared<XorProtection>(), false, 128);
  withLink->RestoreStateRecord(rec);
  EXPECT_EQ(Take(*withLink, 20), Take(*sealed, 20));
}

TEST(Random, KeystreamCoding) {
  auto r = TRandom::Create<TRandom_LFSR>("key", nullptr, false, 128);
  Bytes data(5000, 0x33), work = data;
  r->ProcessBuffer(work.data(), int32_t(work.size()), actEncode);
  EXPECT_NE(work, data);
  r->ProcessBuffer(work.data(), int32_t(work.size()), actDecode);
  EXPECT_EQ(work, data);
  r->ProcessBuffer(work.data(), int32_t(work.size()), actCalculate);
  EXPECT_EQ(work, data);
}

// The text and stream forms of a state.
TEST(Random, StateTextAndStream) {
  auto a = TRandom::Create<TRandom_LFSR>("text", nullptr, false, 128);
  Take(*a, 5);
  const std::string text = a->SaveState();
  EXPECT_EQ(text.size(), 376u);  // Base64 of 282 bytes
  auto b = TRandom::Create<TRandom_LFSR>("", nullptr, false, 64);
  b->RestoreState(text);
  EXPECT_EQ(Take(*b, 30), Take(*a, 30));
  // One character changed in the middle, still valid Base64.
  std::string bad = text;
  bad[150] = bad[150] == 'A' ? 'B' : 'A';
  try {
    b->RestoreState(bad);
    FAIL();
  } catch (const ERandom& e) {
    EXPECT_STREQ(e.what(), "Invalid Random Data detected.");
  }
  EXPECT_THROW(b->RestoreState("!!not base64!!"), std::exception);

  TZYRMemoryStream stream;
  a->WriteToStream(stream);
  const std::string written(reinterpret_cast<char*>(stream.Memory()), size_t(stream.Size()));
  EXPECT_EQ(written.substr(0, 10), "LFSR0182\r\n");  // 376 characters and 5 CR LF pairs
  auto c = TRandom::Create<TRandom_LFSR>("", nullptr, false, 128);
  stream.SetPosition(0);
  c->ReadFromStream(stream);
  EXPECT_EQ(Take(*c, 30), Take(*a, 30));
  // Another generator's stream is refused silently.
  auto base = TRandom::Create<TRandom>("", nullptr, false, 32);
  stream.SetPosition(0);
  EXPECT_THROW(base->ReadFromStream(stream), EAbort);
}

}  // namespace
}  // namespace kv::engine
