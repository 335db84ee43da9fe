// The cipher framework and the ten algorithms. Block transforms are compared
// with OpenSSL and Crypto++; the modes with a reference written here from the
// mode definitions over the oracle's single-block calls (no library offers
// the chained XOR mode, the short-tail rule or 8-bit OFB), and CBC and CFB-8
// also straight with OpenSSL's own modes.
#include <cryptopp/square.h>
#include <cryptopp/twofish.h>
#include <gcrypt.h>
#include <gtest/gtest.h>
#include <openssl/aes.h>
#include <openssl/blowfish.h>
#include <openssl/des.h>
#include <openssl/evp.h>

#include <cstring>
#include <functional>
#include <random>

#include "engine/base/crypto/CipherAlgorithms.h"
#include "engine/base/crypto/HashMD.h"
#include "tests/common/crypto/Oracle.h"

namespace kv::engine {
namespace {

using crypto::test::RandomBytes;
using crypto::test::ToHex;
using Bytes = std::vector<uint8_t>;
using BlockFn = std::function<void(uint8_t* block)>;

// Fills a short key with zero bytes up to n; a key longer than n would be cut.
Bytes Padded(const Bytes& key, size_t n) {
  Bytes k = key;
  k.resize(n, 0);
  return k;
}

// Single DES of one 8-byte unit through OpenSSL.
void OpenSslDes(const uint8_t* key8, uint8_t* unit, bool decrypt) {
  DES_cblock k;
  std::memcpy(k, key8, 8);
  DES_key_schedule ks;
  // The unchecked call skips the parity and weak-key tests, so random key bytes are accepted as
  // they are.
  DES_set_key_unchecked(&k, &ks);
  DES_ecb_encrypt(reinterpret_cast<const_DES_cblock*>(unit), reinterpret_cast<DES_cblock*>(unit), &ks,
                  decrypt ? DES_DECRYPT : DES_ENCRYPT);
}

// The wide-block DES arrangements from single-DES oracle calls: a layer runs
// one DES operation on every 8-byte unit; between layers bytes 4-7 and 8-11
// change places.
void WideDes(const Bytes& key, uint8_t* block, int units, const int (&parts)[3], bool decrypt) {
  // Each layer works on the whole block before the next begins. The key must reach the highest
  // part used: index 2 reads bytes 16 to 23.
  for (int layer = 0; layer < 3; ++layer) {
    // The exchange runs before layers 1 and 2, not before the first. It undoes itself, so
    // decryption can use the same step. With three units, bytes 16 to 23 are never moved.
    if (layer > 0) {
      uint8_t t[4];
      std::memcpy(t, block + 4, 4);
      std::memcpy(block + 4, block + 8, 4);
      std::memcpy(block + 8, t, 4);
    }
    // Encrypting gives false, true, false over the layers; decrypting gives true, false, true.
    const bool dec = (layer == 1) != decrypt;  // E-D-E, or D-E-D backwards
    for (int u = 0; u < units; ++u) OpenSslDes(key.data() + 8 * parts[layer], block + 8 * u, dec);
  }
}

// Key parts of the three layers of three-key triple DES, each way.
constexpr int kForward[3] = {0, 1, 2}, kBackward[3] = {2, 1, 0}, kTwoKey[3] = {0, 1, 0};

// Pairs a cipher class under test with an independent single-block reference. The class is held by
// reference, so it must outlive the entry, as the static ClassInfo objects do.
struct Oracle {
  const TCipherClass& cls;
  // Encrypt or decrypt one block under key (already cut to MaxKeySize).
  std::function<void(const Bytes& key, uint8_t* block, bool decrypt)> block;
};

// The references take the raw test key and bring it to the length their library needs. Apart from
// Blowfish they pad with zeros, which fixes how our classes must treat short keys.
std::vector<Oracle> Oracles() {
  return {
      {TCipher_Rijndael::ClassInfo,
       [](const Bytes& key, uint8_t* b, bool dec) {
         // Rounds the length up to the next AES key size: 13 bytes become 16, 18 become 24 and 28
         // become 32.
         const Bytes k = Padded(key, key.size() <= 16 ? 16 : key.size() <= 24 ? 24 : 32);
         AES_KEY ks;
         // OpenSSL needs a different key schedule for each direction, so the schedule is built
         // inside the branch.
         if (dec) { AES_set_decrypt_key(k.data(), int(k.size() * 8), &ks); AES_decrypt(b, b, &ks); }
         else { AES_set_encrypt_key(k.data(), int(k.size() * 8), &ks); AES_encrypt(b, b, &ks); }
       }},
      {TCipher_Blowfish::ClassInfo,
       [](const Bytes& key, uint8_t* b, bool dec) {
         BF_KEY ks;
         // Blowfish repeats the key bytes cyclically while expanding them, so zero padding would
         // give a different schedule; the true length is passed instead.
         BF_set_key(&ks, int(key.size()), key.data());
         BF_ecb_encrypt(b, b, &ks, dec ? BF_DECRYPT : BF_ENCRYPT);
       }},
      {TCipher_Twofish::ClassInfo,
       [](const Bytes& key, uint8_t* b, bool dec) {
         const Bytes k = Padded(key, key.size() <= 16 ? 16 : key.size() <= 24 ? 24 : 32);
         if (dec) CryptoPP::Twofish::Decryption(k.data(), k.size()).ProcessBlock(b);
         else CryptoPP::Twofish::Encryption(k.data(), k.size()).ProcessBlock(b);
       }},
      {TCipher_Square::ClassInfo,
       [](const Bytes& key, uint8_t* b, bool dec) {
         const Bytes k = Padded(key, 16);
         if (dec) CryptoPP::Square::Decryption(k.data(), 16).ProcessBlock(b);
         else CryptoPP::Square::Encryption(k.data(), 16).ProcessBlock(b);
       }},
      {TCipher_1DES::ClassInfo, [](const Bytes& key, uint8_t* b, bool dec) { OpenSslDes(Padded(key, 8).data(), b, dec); }},
      {TCipher_2DES::ClassInfo,
       [](const Bytes& key, uint8_t* b, bool dec) {
         // Two-key triple DES: the first key serves the outer two steps and the second the middle
         // one.
         const Bytes k = Padded(key, 16);
         DES_cblock k1, k2;
         std::memcpy(k1, k.data(), 8);
         std::memcpy(k2, k.data() + 8, 8);
         DES_key_schedule s1, s2;
         DES_set_key_unchecked(&k1, &s1);
         DES_set_key_unchecked(&k2, &s2);
         DES_ecb3_encrypt(reinterpret_cast<const_DES_cblock*>(b), reinterpret_cast<DES_cblock*>(b), &s1, &s2, &s1,
                          dec ? DES_DECRYPT : DES_ENCRYPT);
       }},
      {TCipher_3DES::ClassInfo,
       [](const Bytes& key, uint8_t* b, bool dec) {
         const Bytes k = Padded(key, 24);
         DES_cblock k1, k2, k3;
         std::memcpy(k1, k.data(), 8);
         std::memcpy(k2, k.data() + 8, 8);
         std::memcpy(k3, k.data() + 16, 8);
         DES_key_schedule s1, s2, s3;
         DES_set_key_unchecked(&k1, &s1);
         DES_set_key_unchecked(&k2, &s2);
         DES_set_key_unchecked(&k3, &s3);
         // OpenSSL reverses the key order itself when decrypting, so the schedules are passed in
         // the same order both ways.
         DES_ecb3_encrypt(reinterpret_cast<const_DES_cblock*>(b), reinterpret_cast<DES_cblock*>(b), &s1, &s2, &s3,
                          dec ? DES_DECRYPT : DES_ENCRYPT);
       }},
      {TCipher_2DDES::ClassInfo,
       [](const Bytes& key, uint8_t* b, bool dec) { WideDes(Padded(key, 16), b, 2, kTwoKey, dec); }},
      {TCipher_3DDES::ClassInfo,
       [](const Bytes& key, uint8_t* b, bool dec) {
         // WideDes does not reorder keys, so the caller passes them backwards for decryption. The
         // two-key order 0, 1, 0 reads the same both ways and needs no second table.
         WideDes(Padded(key, 24), b, 2, dec ? kBackward : kForward, dec);
       }},
      {TCipher_3TDES::ClassInfo,
       [](const Bytes& key, uint8_t* b, bool dec) {
         WideDes(Padded(key, 24), b, 3, dec ? kBackward : kForward, dec);
       }},
  };
}

// The four modes from their definitions, over an ECB block function.
Bytes RefModes(int mode, const BlockFn& E, const BlockFn& D, Bytes iv, const Bytes& in, bool decode) {
  // The block length is taken from the IV, so the IV must be exactly one block long.
  const size_t B = iv.size();
  Bytes f = iv, out(in.size());
  size_t pos = 0;
  // Modes 0 and 1 chain whole blocks. They differ in what is fed forward: mode 1 passes on the
  // ciphertext block, mode 0 the ciphertext XORed with the old feedback.
  if (mode <= 1) {
    for (; pos + B <= in.size(); pos += B) {
      Bytes blk(in.begin() + pos, in.begin() + pos + B), res(B), nextF(B);
      if (!decode) {
        for (size_t i = 0; i < B; ++i) res[i] = blk[i] ^ f[i];
        E(res.data());
        for (size_t i = 0; i < B; ++i) nextF[i] = mode == 0 ? res[i] ^ f[i] : res[i];
      } else {
        res = blk;
        D(res.data());
        // The feedback is built from blk, which still holds the ciphertext, because res has
        // already become plaintext. Both directions thus feed forward the same value and stay in
        // step.
        for (size_t i = 0; i < B; ++i) { res[i] ^= f[i]; nextF[i] = mode == 0 ? blk[i] ^ f[i] : blk[i]; }
      }
      std::copy(res.begin(), res.end(), out.begin() + pos);
      f = nextF;
    }
    // A tail shorter than a block is XORed with the enciphered feedback, so the length is kept.
    // With 16-byte blocks, 53 bytes make three blocks and a tail of 5. Encipherment is used for
    // decoding too, since the XOR must see the same key bytes.
    if (pos < in.size()) {
      Bytes w = f;
      E(w.data());
      for (size_t i = pos; i < in.size(); ++i) out[i] = in[i] ^ w[i - pos];
    }
    return out;
  }
  // Modes 2 and 3 encipher the whole register for each data byte and use the first byte of the
  // result. Neither direction needs the block decryption.
  for (size_t i = 0; i < in.size(); ++i) {
    Bytes w = f;
    E(w.data());
    out[i] = in[i] ^ w[0];
    // Mode 2 shifts in the ciphertext byte, which is the input when decoding and the output when
    // encoding. Mode 3 shifts in the key byte, so its register does not depend on the data.
    const uint8_t enters = mode == 3 ? w[0] : decode ? in[i] : out[i];
    // Dropping the oldest byte and adding one at the end keeps the register one block long.
    f.erase(f.begin());
    f.push_back(enters);
  }
  return out;
}

TEST(Cipher, AlgorithmsMatchOraclesInEveryMode) {
  std::mt19937 rng(17);
  for (const Oracle& o : Oracles()) {
    const int B = o.cls.BlockLength;
    // Lengths go 1 to 8 one by one, then 13, 18, 23, 28 as far as the cipher allows. The tests
    // against library modes use the full AES sizes 16, 24 and 32.
    for (int keyLen = 1; keyLen <= o.cls.MaxKeySize; keyLen += (keyLen < 8 ? 1 : 5)) {
      const Bytes key = RandomBytes(rng, keyLen);
      auto c = o.cls.Create({}, nullptr);
      const Bytes iv = RandomBytes(rng, B);
      // An IV given by the caller is used as it stands, so RefModes can start from the same bytes.
      c->Init(key.data(), keyLen, iv.data());
      // Single blocks both ways.
      Bytes blk = RandomBytes(rng, B), ours = blk, theirs = blk;
      c->EncryptBlock(ours.data());
      o.block(key, theirs.data(), false);
      ASSERT_EQ(ToHex(ours), ToHex(theirs)) << o.cls.ClassName << " key " << keyLen;
      // Decrypting our own result must restore the block. Decryption is compared with the oracle
      // further down, through D in modes 0 and 1.
      c->DecryptBlock(ours.data());
      ASSERT_EQ(ToHex(ours), ToHex(blk)) << o.cls.ClassName;
      // Every mode, lengths with and without a tail, both directions.
      const BlockFn E = [&](uint8_t* b) { o.block(key, b, false); };
      const BlockFn D = [&](uint8_t* b) { o.block(key, b, true); };
      for (int mode = 0; mode < 4; ++mode)
        for (size_t len : {size_t(0), size_t(1), size_t(B - 1), size_t(B), size_t(3 * B + 5), size_t(100)}) {
          const Bytes data = RandomBytes(rng, len);
          // The same random bytes serve as plaintext and as ciphertext. Without padding or a check
          // value, any bytes can be decoded.
          for (bool decode : {false, true}) {
            c->Mode = static_cast<TCipherMode>(mode);
            // Puts the feedback back to the IV. Without it the run would continue the chain left
            // by the previous one and differ from the reference.
            c->ResetChain();
            Bytes out(len);
            decode ? c->DecodeData(data.data(), out.data(), int32_t(len)) : c->EncodeData(data.data(), out.data(), int32_t(len));
            ASSERT_EQ(ToHex(out), ToHex(RefModes(mode, E, D, iv, data, decode)))
                << o.cls.ClassName << " mode " << mode << " len " << len << (decode ? " decode" : " encode");
          }
        }
    }
  }
}

// Mode 1 on whole blocks is CBC and mode 2 is CFB-8, as OpenSSL runs them.
TEST(Cipher, CbcAndCfb8EqualOpenSslModes) {
  std::mt19937 rng(23);
  struct { const TCipherClass& cls; int keyLen; const EVP_CIPHER* cbc; const EVP_CIPHER* cfb8; } rows[] = {
      {TCipher_Rijndael::ClassInfo, 16, EVP_aes_128_cbc(), EVP_aes_128_cfb8()},
      {TCipher_Rijndael::ClassInfo, 24, EVP_aes_192_cbc(), EVP_aes_192_cfb8()},
      {TCipher_Rijndael::ClassInfo, 32, EVP_aes_256_cbc(), EVP_aes_256_cfb8()},
      {TCipher_3DES::ClassInfo, 24, EVP_des_ede3_cbc(), EVP_des_ede3_cfb8()},
  };
  for (const auto& r : rows)
    for (int round = 0; round < 5; ++round) {
      const Bytes key = RandomBytes(rng, r.keyLen), iv = RandomBytes(rng, r.cls.BlockLength);
      // 256 bytes are whole blocks for both 8 and 16 byte ciphers. A tail would bring in the
      // short-tail rule, which OpenSSL's CBC does not have.
      const Bytes data = RandomBytes(rng, 4 * 64);
      for (int mode : {1, 2}) {
        auto c = r.cls.Create({}, nullptr);
        c->Init(key.data(), r.keyLen, iv.data());
        c->Mode = static_cast<TCipherMode>(mode);
        Bytes ours(data.size());
        c->EncodeData(data.data(), ours.data(), int32_t(data.size()));
        Bytes theirs(data.size() + 32);
        int n = 0, m = 0;
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        EVP_EncryptInit_ex(ctx, mode == 1 ? r.cbc : r.cfb8, nullptr, key.data(), iv.data());
        // Padding is on by default and would append a full block in CBC, making the lengths
        // differ. It is turned off after the init call that sets the cipher.
        EVP_CIPHER_CTX_set_padding(ctx, 0);
        EVP_EncryptUpdate(ctx, theirs.data(), &n, data.data(), int(data.size()));
        EVP_EncryptFinal_ex(ctx, theirs.data() + n, &m);
        EVP_CIPHER_CTX_free(ctx);
        theirs.resize(n + m);
        EXPECT_EQ(ToHex(ours), ToHex(theirs)) << r.cls.ClassName << " mode " << mode;
      }
    }
}

// Twofish and Blowfish in CBC and CFB-8 against libgcrypt's own modes.
TEST(Cipher, TwofishAndBlowfishModesEqualLibgcrypt) {
  // libgcrypt requires this call before its other functions, as it initialises the library.
  ASSERT_NE(gcry_check_version(nullptr), nullptr);
  std::mt19937 rng(31);
  struct { const TCipherClass& cls; int keyLen; int algo; } rows[] = {
      {TCipher_Twofish::ClassInfo, 16, GCRY_CIPHER_TWOFISH128},
      {TCipher_Twofish::ClassInfo, 32, GCRY_CIPHER_TWOFISH},
      {TCipher_Blowfish::ClassInfo, 16, GCRY_CIPHER_BLOWFISH},
  };
  for (const auto& r : rows)
    for (int mode : {1, 2}) {
      const Bytes key = RandomBytes(rng, r.keyLen), iv = RandomBytes(rng, r.cls.BlockLength);
      // 384 bytes divide evenly by 8 and 16, so no short tail arises in CBC.
      const Bytes data = RandomBytes(rng, 8 * 48);
      auto c = r.cls.Create({}, nullptr);
      c->Init(key.data(), r.keyLen, iv.data());
      c->Mode = static_cast<TCipherMode>(mode);
      Bytes ours(data.size()), theirs(data.size());
      c->EncodeData(data.data(), ours.data(), int32_t(data.size()));
      gcry_cipher_hd_t h;
      ASSERT_EQ(gcry_cipher_open(&h, r.algo, mode == 1 ? GCRY_CIPHER_MODE_CBC : GCRY_CIPHER_MODE_CFB8, 0), 0u);
      gcry_cipher_setkey(h, key.data(), key.size());
      gcry_cipher_setiv(h, iv.data(), iv.size());
      ASSERT_EQ(gcry_cipher_encrypt(h, theirs.data(), theirs.size(), data.data(), data.size()), 0u);
      gcry_cipher_close(h);
      EXPECT_EQ(ToHex(ours), ToHex(theirs)) << r.cls.ClassName << " mode " << mode;
    }
}

TEST(Cipher, FrameworkEdges) {
  TCipher_Rijndael c;
  try {
    // The missing key must be noticed before the buffers are used, since the output pointer is
    // null.
    c.EncodeData("x", nullptr, 1);
    FAIL();
  } catch (const ECipherException& e) {
    EXPECT_EQ(e.FailureCode, 3);
    EXPECT_STREQ(e.what(), "TCipher_Rijndael is not initialized call Init() or InitKey() before.");
  }
  EXPECT_THROW(c.BeginCoding(actEncode), ECipherException);

  const Bytes key(16, 0x42);
  // Without an IV the IV is the default fill block enciphered; the object's
  // own InitVector area as IV keeps the plain fill block.
  c.Init(key.data(), 16, nullptr);
  Bytes fill(16, DefaultIVFill);
  TCipher_Rijndael plain;
  plain.Init(key.data(), 16, fill.data());
  // Rebuilds the default IV by hand: the fill block enciphered under the same key must equal what
  // c made for itself.
  plain.EncryptBlock(fill.data());
  EXPECT_EQ(ToHex(c.InitVector(), 16), ToHex(fill));
  // Before this call the area holds the enciphered fill. Afterwards it must hold 16 bytes of 0xFF,
  // so passing this pointer selects the plain fill and does not reuse the old contents.
  c.Init(key.data(), 16, c.InitVector());
  EXPECT_EQ(ToHex(c.InitVector(), 16), std::string(32, 'f'));

  // Zero bytes change nothing; a short buffer is all tail and keeps its length.
  uint8_t one[5] = {1, 2, 3, 4, 5};
  c.EncodeData(one, one, 0);
  EXPECT_EQ(one[0], 1);
  // Five bytes are less than one 16-byte block, so the call goes straight to the tail rule, here
  // with the same buffer as input and output.
  c.EncodeData(one, one, 5);
  c.ResetChain();
  c.DecodeData(one, one, 5);
  EXPECT_EQ(ToHex(one, 5), "0102030405");

  // Two calls of whole blocks continue one chain.
  for (int mode : {0, 1}) {
    c.Mode = static_cast<TCipherMode>(mode);
    Bytes data(32);
    for (int i = 0; i < 32; ++i) data[i] = uint8_t(i);
    Bytes whole = data, parts = data;
    c.ResetChain();
    c.EncodeData(whole.data(), whole.data(), 32);
    c.ResetChain();
    // The object keeps the feedback between calls, so 16 plus 16 bytes must give the same result
    // as 32 at once.
    c.EncodeData(parts.data(), parts.data(), 16);
    c.EncodeData(parts.data() + 16, parts.data() + 16, 16);
    EXPECT_EQ(whole, parts);
  }

  // Keys longer than MaxKeySize are cut; a 20-byte key runs 12 rounds.
  Bytes long40(40);
  for (int i = 0; i < 40; ++i) long40[i] = uint8_t(i);
  TCipher_Rijndael a, b;
  a.Init(long40.data(), 40, nullptr);
  b.Init(long40.data(), 32, nullptr);
  // The default IV is enciphered under the key, so equal IVs show that the 40-byte key was cut to
  // its first 32 bytes.
  EXPECT_EQ(ToHex(a.InitVector(), 16), ToHex(b.InitVector(), 16));
  EXPECT_EQ(a.Rounds(), 14);
  // A 20-byte key falls in the 24-byte class and gets 12 rounds, between the 14 of 32 bytes and
  // the 10 of 16.
  a.Init(long40.data(), 20, nullptr);
  EXPECT_EQ(a.Rounds(), 12);
  a.Init(long40.data(), 16, nullptr);
  EXPECT_EQ(a.Rounds(), 10);
}

TEST(Cipher, PasswordKeys) {
  // InitKey: key = the first MaxKeySize bytes of RIPEMD-256 of the password.
  const std::string password = "correct horse";
  auto keyed = TCipher_Rijndael::ClassInfo.Create(password, nullptr);
  THash_RipeMD256 h;
  h.Start();
  h.Update(password.data(), int32_t(password.size()));
  h.Finish();
  // The 32-byte digest fills the Rijndael key exactly. The default IVs are then compared, which
  // match if both objects hold the same key.
  Bytes digest(h.Digest(), h.Digest() + 32);
  TCipher_Rijndael byKey;
  byKey.Init(digest.data(), 32, nullptr);
  EXPECT_EQ(ToHex(keyed->InitVector(), 16), ToHex(byKey.InitVector(), 16));
  // After keying, the feedback starts out as the IV, so coding can begin without a ResetChain.
  EXPECT_EQ(ToHex(keyed->Feedback(), 16), ToHex(keyed->InitVector(), 16));
  // The hash object no longer holds the key.
  ASSERT_NE(keyed->HashObject(), nullptr);
  EXPECT_NE(ToHex(keyed->HashObject()->Digest(), 32), ToHex(digest));

  // Another hash class gives another key; choosing it again changes nothing.
  keyed->SelectHashClass(&THash_RipeMD128::ClassInfo);
  keyed->SelectHashClass(&THash_RipeMD128::ClassInfo);
  // The key is derived again here, now through the newly chosen hash, which yields 16 bytes
  // instead of 32.
  keyed->InitKey(password, nullptr);
  EXPECT_NE(ToHex(keyed->InitVector(), 16), ToHex(byKey.InitVector(), 16));

  // Blowfish cannot expand an empty key.
  TCipher_Blowfish bf;
  EXPECT_THROW(bf.Init("", 0, nullptr), ECipherException);
}

// Flips one ciphertext bit and checks exactly which plaintext bytes change. Key and data are
// fixed, so the outcome is repeatable even though a wrong key byte could by chance equal the right
// one.
TEST(Cipher, ByteModesPropagateErrorsAsDefined) {
  Bytes key(16, 9), data(64);
  for (int i = 0; i < 64; ++i) data[i] = uint8_t(i * 3);
  for (int mode : {2, 3}) {
    TCipher_Twofish c;
    c.Init(key.data(), 16, nullptr);
    c.Mode = static_cast<TCipherMode>(mode);
    Bytes ct = data;
    c.EncodeData(ct.data(), ct.data(), 64);
    ct[10] ^= 0x80;
    c.ResetChain();
    c.DecodeData(ct.data(), ct.data(), 64);
    for (int i = 0; i < 64; ++i) {
      // In mode 2 the damaged byte stays in the 16-byte register for the next 16 steps, so bytes
      // 10 to 26 are wrong. In mode 3 no ciphertext enters the register and byte 10 alone suffers.
      const bool hit = i == 10 || (mode == 2 && i > 10 && i <= 10 + 16);
      EXPECT_EQ(ct[i] != data[i], hit) << "mode " << mode << " byte " << i;
    }
  }
}

TEST(Cipher, DesArrangements) {
  std::mt19937 rng(29);
  const Bytes k = RandomBytes(rng, 8);
  Bytes k3 = k;
  k3.insert(k3.end(), k.begin(), k.end());
  // Copied while k3 holds two repeats, which gives the 16-byte key; the next line extends k3 to 24
  // bytes.
  Bytes k2 = k3;
  k3.insert(k3.end(), k.begin(), k.end());
  const Bytes block = RandomBytes(rng, 8);
  // Enciphers one block and returns it as hex. The block is taken by value, so the caller's copy
  // survives, and it must be as long as the cipher's block.
  auto run = [&](const TCipherClass& cls, const Bytes& key, Bytes b) {
    auto c = cls.Create({}, nullptr);
    c->Init(key.data(), int32_t(key.size()), nullptr);
    c->EncryptBlock(b.data());
    return ToHex(b);
  };
  // Equal keys make multiple DES single DES.
  EXPECT_EQ(run(TCipher_3DES::ClassInfo, k3, block), run(TCipher_1DES::ClassInfo, k, block));
  EXPECT_EQ(run(TCipher_2DES::ClassInfo, k2, block), run(TCipher_1DES::ClassInfo, k, block));
  // The exchanges mix equal halves.
  Bytes halves = block;
  // Two equal 8-byte units would encipher alike if the layers had no exchange between them.
  halves.insert(halves.end(), block.begin(), block.end());
  const std::string out = run(TCipher_2DDES::ClassInfo, RandomBytes(rng, 16), halves);
  EXPECT_NE(out.substr(0, 16), out.substr(16, 16));
  // The third part of the 24-byte arrangement is plain three-key triple DES.
  const Bytes key24 = RandomBytes(rng, 24), wide = RandomBytes(rng, 24);
  Bytes third(wide.begin() + 16, wide.end());
  // Hex position 32 is byte 16, the start of the third unit, which the exchanges do not touch.
  EXPECT_EQ(run(TCipher_3TDES::ClassInfo, key24, wide).substr(32), run(TCipher_3DES::ClassInfo, key24, third));
}

// XORs every byte with 0x5A; linked to a cipher it runs before encoding and after decoding.
class XorLink : public TProtection {
 public:
  // XOR is its own inverse, so the action does not matter and the same code serves both
  // directions.
  int32_t ProcessBlock(void* buffer, int32_t size, TCodeAction) override {
    for (int32_t i = 0; i < size; ++i) static_cast<uint8_t*>(buffer)[i] ^= 0x5A;
    return size;
  }
};

TEST(Cipher, LinkedProtectionOrder) {
  const Bytes key(16, 3);
  TCipher_Rijndael linked(std::make_shared<XorLink>()), alone;
  linked.Init(key.data(), 16, nullptr);
  alone.Init(key.data(), 16, nullptr);
  linked.Mode = alone.Mode = cmCBC;
  Bytes data(40);
  for (int i = 0; i < 40; ++i) data[i] = uint8_t(i);
  Bytes viaLink = data, byHand = data;
  // Encoding through the link must equal XOR first and cipher second, which the lines below do by
  // hand.
  linked.ProcessBuffer(viaLink.data(), 40, actEncode);
  for (auto& b : byHand) b ^= 0x5A;
  alone.ProcessBuffer(byHand.data(), 40, actEncode);
  EXPECT_EQ(viaLink, byHand);
  // No ResetChain stands between the two calls. The first block comes back right because
  // ProcessBuffer starts a new chain each time.
  linked.ProcessBuffer(viaLink.data(), 40, actDecode);
  EXPECT_EQ(viaLink, data);
  // Disabled actions leave the data to the link alone.
  linked.EnabledActions = AllCodeActions & ~(1 << actEncode);
  Bytes onlyLink = data;
  linked.ProcessBuffer(onlyLink.data(), 40, actEncode);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(onlyLink[i], data[i] ^ 0x5A);
}

TEST(Cipher, ClassListInToolkitOrder) {
  const auto list = CipherClassList();
  // Stops the test on a wrong count, so the indexing below stays within the list.
  ASSERT_EQ(list.size(), 10u);
  const char* names[] = {"Blowfish=", "Square=", "Twofish=", "DES Single 8byte=", "DES Double 8byte=",
                         "DES Double 16byte=", "DES Triple 8byte=", "DES Triple 16byte=", "DES Triple 24byte=",
                         "Rijndael="};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(list[i].first, names[i]);
  EXPECT_EQ(list[9].second, &TCipher_Rijndael::ClassInfo);
}

}  // namespace
}  // namespace kv::engine
