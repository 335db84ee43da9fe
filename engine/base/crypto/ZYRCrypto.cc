/*
 * Enciphers and deciphers whole buffers with the algorithm, mode and key held in a TZYRCryptoInfo,
 * and builds and tests key-check blocks on top of that. The buffer functions check algorithm and
 * mode, then WithCipher borrows a keyed cipher from the record's cache, sets its mode, runs the
 * work and gives it back. TZYRBufferCipher takes one cipher and keeps it, so its later calls
 * bypass the cache. Copies of a record share one cache, which has its own lock; the enciphering
 * itself runs outside that lock.
 */
#include "engine/base/crypto/ZYRCrypto.h"

#include <cstring>
#include <mutex>
#include <vector>

#include "common/Endian.h"
#include "common/crypto/Bytes.h"
#include "engine/base/crypto/CipherAlgorithms.h"
#include "engine/base/crypto/HashMD.h"
#include "engine/base/crypto/ProtectionRoutines.h"
#include "engine/base/runtime/ZYRException.h"
#include "platform/os/RandomBytes.h"

namespace kv::engine {

namespace {

struct AlgorithmRow {
  const TCipherClass* Cipher;
  const THashClass* KeyHash;
};

// Indexed without a range check, so a must be at most 12; CheckAlgorithmAndMode runs on each path
// that leads here. Row 0 has no classes, and algorithm 0 returns before a cipher is asked for.
const AlgorithmRow& Algorithm(uint8_t a) {
  static const AlgorithmRow rows[13] = {
      {nullptr, nullptr},
      {&TCipher_Rijndael::ClassInfo, &THash_RipeMD128::ClassInfo},
      {&TCipher_Rijndael::ClassInfo, &THash_RipeMD256::ClassInfo},
      {&TCipher_Blowfish::ClassInfo, &THash_RipeMD256::ClassInfo},
      {&TCipher_Twofish::ClassInfo, &THash_RipeMD128::ClassInfo},
      {&TCipher_Twofish::ClassInfo, &THash_RipeMD256::ClassInfo},
      {&TCipher_Square::ClassInfo, &THash_RipeMD256::ClassInfo},
      {&TCipher_1DES::ClassInfo, &THash_RipeMD256::ClassInfo},
      {&TCipher_2DES::ClassInfo, &THash_RipeMD256::ClassInfo},
      {&TCipher_2DDES::ClassInfo, &THash_RipeMD256::ClassInfo},
      {&TCipher_3DES::ClassInfo, &THash_RipeMD256::ClassInfo},
      {&TCipher_3DDES::ClassInfo, &THash_RipeMD256::ClassInfo},
      {&TCipher_3TDES::ClassInfo, &THash_RipeMD256::ClassInfo},
  };
  return rows[a];
}

}  // namespace

// Keyed ciphers of one key. The fingerprint holds every field the schedule
// and the IV depend on; a pool lets calls on several threads run at once.
class TZYRCipherCache {
 public:
  ~TZYRCipherCache() { Forget(); }

  // A cipher keyed for Info with its chain at the IV; give it back with Release.
  std::unique_ptr<TCipher> Acquire(const TZYRCryptoInfo& Info) {
    // The lock spans the comparison and the rebuild, so threads arriving together with the same
    // new key build the schedule once. The prototype itself never leaves the cache; when the pool
    // is empty the caller gets a clone.
    std::lock_guard guard(FLock);
    if (!Matches(Info)) Rebuild(Info);
    if (!FPool.empty()) {
      std::unique_ptr<TCipher> c = std::move(FPool.back());
      FPool.pop_back();
      return c;
    }
    return FPrototype->Clone();
  }

  void Release(std::unique_ptr<TCipher> Cipher, const TCipherClass* Class) {
    std::lock_guard guard(FLock);
    if (FPrototype && &FPrototype->Class() == Class && FPool.size() < 8) {
      // The work has moved the chain on, and the next Acquire has to hand out a cipher whose chain
      // is at the IV.
      Cipher->ResetChain();
      FPool.push_back(std::move(Cipher));
    }
  }

 private:
  // Compares only what keying uses: with a password the raw key and its size are ignored, and
  // without UseInitVector so is the vector. CryptoMode is left out because it is set on the cipher
  // after Acquire, so changing the mode costs no rebuild.
  bool Matches(const TZYRCryptoInfo& Info) const {
    return FPrototype && FAlgorithm == Info.CryptoAlgorithm && FUseInitVector == Info.UseInitVector &&
           FPassword == Info.Password &&
           (!Info.Password.Empty() ||
            (FKeySize == Info.KeySize && std::memcmp(FKey, Info.Key, sizeof FKey) == 0)) &&
           (!Info.UseInitVector || std::memcmp(FInitVector, Info.InitVector, sizeof FInitVector) == 0);
  }

  void Rebuild(const TZYRCryptoInfo& Info) {
    Forget();
    const AlgorithmRow& row = Algorithm(Info.CryptoAlgorithm);
    // Kept in a local until keyed: Forget has emptied FPrototype, so if keying throws, Matches
    // stays false and the next Acquire tries again.
    std::unique_ptr<TCipher> c = row.Cipher->Create({}, nullptr);
    c->SelectHashClass(row.KeyHash);
    const void* iv = Info.UseInitVector ? Info.InitVector : c->InitVector();
    // A password takes precedence over the raw key. KeySize is capped at the 56 bytes Key holds,
    // so a value of 60 uses 56.
    if (!Info.Password.Empty()) c->InitKey(Info.Password.View(), iv);
    else c->Init(Info.Key, std::min<int32_t>(Info.KeySize, sizeof Info.Key), iv);
    FPrototype = std::move(c);
    FAlgorithm = Info.CryptoAlgorithm;
    FUseInitVector = Info.UseInitVector;
    FPassword = Info.Password;
    FKeySize = Info.KeySize;
    std::memcpy(FKey, Info.Key, sizeof FKey);
    std::memcpy(FInitVector, Info.InitVector, sizeof FInitVector);
  }

  void Forget() {
    FPool.clear();
    FPrototype.reset();
    FPassword.Clear();
    crypto::SecureWipe(FKey, sizeof FKey);
  }

  std::mutex FLock;
  std::unique_ptr<TCipher> FPrototype;          // keyed, chain at the IV
  std::vector<std::unique_ptr<TCipher>> FPool;  // idle copies of the prototype
  uint8_t FAlgorithm = 0;
  bool FUseInitVector = false;
  crypto::SecureString FPassword;
  uint16_t FKeySize = 0;
  uint8_t FKey[56] = {};
  uint8_t FInitVector[32] = {};
};

TZYRCryptoInfo::TZYRCryptoInfo() : Cache(std::make_shared<TZYRCipherCache>()) {}

TZYRCryptoInfo::~TZYRCryptoInfo() { crypto::SecureWipe(Key, sizeof Key); }

// Delegating first makes the object complete, so its destructor wipes Key even if the assignment
// throws. The cache built by the default constructor is then dropped for the one of Other.
TZYRCryptoInfo::TZYRCryptoInfo(const TZYRCryptoInfo& Other) : TZYRCryptoInfo() { *this = Other; }

TZYRCryptoInfo& TZYRCryptoInfo::operator=(const TZYRCryptoInfo& Other) {
  if (this == &Other) return *this;
  std::memcpy(Key, Other.Key, sizeof Key);
  KeySize = Other.KeySize;
  std::memcpy(InitVector, Other.InitVector, sizeof InitVector);
  Password = Other.Password;
  CryptoAlgorithm = Other.CryptoAlgorithm;
  CryptoMode = Other.CryptoMode;
  UseInitVector = Other.UseInitVector;
  Cache = Other.Cache;  // the fingerprint keeps a shared cache right if either side changes
  return *this;
}

namespace {

// The fields are plain bytes and can hold values outside their enums, hence the range tests.
// Decrypt only picks the error code: algorithm 13 gives 10699 when enciphering and 10700 when
// deciphering.
void CheckAlgorithmAndMode(const TZYRCryptoInfo& Info, bool Decrypt) {
  if (Info.CryptoAlgorithm > craDES_Triple_24)
    throw EZYRException::CreateFmt(Decrypt ? ZYRErrUnknownAlgorithmDecrypt : ZYRErrUnknownAlgorithmEncrypt,
                                   "Error - unknown crypto algorithm = %d", int(Info.CryptoAlgorithm));
  if (Info.CryptoMode > acmOFB)
    throw EZYRException::CreateFmt(Decrypt ? ZYRErrUnknownModeDecrypt : ZYRErrUnknownModeEncrypt,
                                   "Error - unknown crypto mode = %d", int(Info.CryptoMode));
}

// Work with a keyed cipher of the pool, its chain at the IV, in Info's mode.
template <class Work>
void WithCipher(const TZYRCryptoInfo& Info, Work&& work) {
  TZYRCipherCache& cache = *Info.Cache;
  std::unique_ptr<TCipher> cipher = cache.Acquire(Info);
  cipher->Mode = static_cast<TCipherMode>(Info.CryptoMode);
  work(*cipher);
  // Read before the Release call, because argument evaluation order is unspecified and cipher
  // could already be empty. If work throws, the cipher is destroyed and does not return to the
  // pool.
  const TCipherClass* cls = &cipher->Class();
  cache.Release(std::move(cipher), cls);
}

void CryptBuffer(const TZYRCryptoInfo& Info, void* Buffer, int32_t Size, bool Decrypt) {
  if (Info.CryptoAlgorithm == craNone) return;
  CheckAlgorithmAndMode(Info, Decrypt);
  WithCipher(Info, [&](TCipher& c) {
    if (Decrypt) c.DecodeData(Buffer, Buffer, Size);
    else c.EncodeData(Buffer, Buffer, Size);
  });
}

}  // namespace

void EncryptBuffer(const TZYRCryptoInfo& Info, void* Buffer, int32_t Size) { CryptBuffer(Info, Buffer, Size, false); }
void DecryptBuffer(const TZYRCryptoInfo& Info, void* Buffer, int32_t Size) { CryptBuffer(Info, Buffer, Size, true); }

void EncryptBuffers(const TZYRCryptoInfo& Info, const uint8_t* const* Sources, uint8_t* const* Dests, int32_t Size,
                    int32_t Count) {
  if (Info.CryptoAlgorithm == craNone) {
    // Without a cipher the result is still a copy. In-place pairs are skipped, as memcpy forbids
    // overlap, and the Size test keeps a negative value from becoming a huge size_t.
    for (int32_t i = 0; i < Count; ++i)
      if (Sources[i] != Dests[i] && Size > 0) std::memcpy(Dests[i], Sources[i], size_t(Size));
    return;
  }
  CheckAlgorithmAndMode(Info, false);
  WithCipher(Info, [&](TCipher& c) { c.EncodePieces(Sources, Dests, Size, Count); });
}

TZYRBufferCipher::TZYRBufferCipher(const TZYRCryptoInfo& Info) {
  if (Info.CryptoAlgorithm == craNone) return;
  CheckAlgorithmAndMode(Info, false);
  // Kept until this object is destroyed and not handed back through Release, so no other caller
  // shares its chain.
  FCipher = Info.Cache->Acquire(Info);
  FCipher->Mode = static_cast<TCipherMode>(Info.CryptoMode);
  const auto* aes = dynamic_cast<const TCipher_Rijndael*>(FCipher.get());
  if (aes && FCipher->Mode == cmCBC && FCipher->Initialised())
    FAesCbc.emplace(aes->Schedule().Dec, aes->Rounds(), FCipher->InitVector());
}

TZYRBufferCipher::~TZYRBufferCipher() = default;

void TZYRBufferCipher::Encrypt(void* Buffer, int32_t Size) {
  if (!FCipher) return;
  FCipher->ResetChain();
  FCipher->EncodeData(Buffer, Buffer, Size);
}

// Decrypt comes here when its AES-CBC shortcut does not apply, for example with 4100 bytes, which
// are not whole blocks of 16.
void TZYRBufferCipher::DecryptChained(void* Buffer, int32_t Size) {
  if (!FCipher) return;
  FCipher->ResetChain();
  FCipher->DecodeData(Buffer, Buffer, Size);
}

void TZYRBufferCipher::EncryptMany(const uint8_t* const* Sources, uint8_t* const* Dests, int32_t Size,
                                   int32_t Count) {
  if (!FCipher) {
    for (int32_t i = 0; i < Count; ++i)
      if (Sources[i] != Dests[i] && Size > 0) std::memcpy(Dests[i], Sources[i], size_t(Size));
    return;
  }
  FCipher->EncodePieces(Sources, Dests, Size, Count);
}

uint32_t CalcBufferChecksum(uint32_t Start, const void* Data, int32_t Size) {
  if (Size < 0) throw EZYRException::CreateFmt(10705, "Error - invalid buffer size = %d", Size);
  return CRC32Update(Start, Data, Size);
}

std::string MakeRandomString(int32_t Count) {
  std::string s(static_cast<size_t>(std::max(Count, 0)), '\0');
  // The remainder 0 to 254 plus 1 leaves out the zero byte, so the string has no early end when
  // used as zero-terminated text.
  for (char& c : s) c = static_cast<char>(os::RandomBelow(0x7FFFFFFF) % 255 + 1);
  return s;
}

void FillRandomBuffer(void* Buffer, int32_t Size) {
  if (Size > 0) os::RandomBytes(Buffer, static_cast<size_t>(Size));
}

void CreateKeyCheckBlock(const TZYRCryptoInfo& Info, uint8_t* Block) {
  Block[KeyCheckAlgorithmOffset] = Info.CryptoAlgorithm;
  if (Info.CryptoAlgorithm == craNone) return;
  FillRandomBuffer(Block, KeyCheckRandomSize);
  // The checksum must be taken before EncryptBuffer overwrites the random bytes, since
  // VerifyKeyCheckBlock compares it with the deciphered ones. It lies outside the enciphered 256
  // bytes and stays readable.
  StoreLE32(Block + KeyCheckCrcOffset, CalcBufferChecksum(0, Block, KeyCheckRandomSize));
  Block[KeyCheckModeOffset] = Info.CryptoMode;
  EncryptBuffer(Info, Block, KeyCheckRandomSize);
  Block[KeyCheckPasswordOffset] = Info.Password.Empty() ? 0 : 1;
}

// Uses the algorithm and mode of Info, not those stored in the block, so the caller has to set
// them first. A wrong key can still pass by chance, about once in 2^32.
bool VerifyKeyCheckBlock(const uint8_t* Block, const TZYRCryptoInfo& Info) {
  if (Info.CryptoAlgorithm == craNone) return true;
  TZYRKeyCheckBlock copy;
  std::memcpy(copy.data(), Block, copy.size());
  DecryptBuffer(Info, copy.data(), KeyCheckRandomSize);
  const bool ok = CalcBufferChecksum(0, copy.data(), KeyCheckRandomSize) == LoadLE32(copy.data() + KeyCheckCrcOffset);
  crypto::SecureWipe(copy.data(), copy.size());
  return ok;
}

}  // namespace kv::engine
