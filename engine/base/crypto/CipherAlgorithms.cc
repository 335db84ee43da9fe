/*
 * Binds the ciphers to the schedule and block routines of common/crypto. Each cipher has a
 * constant descriptor whose factory creates the object and keys it if a password is given. An Init
 * calls PrepareInit, expands the key into the context area and ends with FinishInit, which needs a
 * finished schedule to encipher the default IV. The block methods then read that schedule and work
 * in place, so Init must come before them. The DES variants share one schedule builder and one
 * layer routine, and differ in their plans and block lengths.
 */
#include "engine/base/crypto/CipherAlgorithms.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/crypto/Aes.h"
#include "common/crypto/Blowfish.h"
#include "common/crypto/Bytes.h"
#include "common/crypto/Des.h"
#include "common/crypto/Square.h"
#include "common/crypto/Twofish.h"

namespace kv::engine {

namespace {

// The factory is a lambda without captures, so it converts to the plain function pointer the
// descriptor holds. T must be constructible from a link alone.
template <class T>
constexpr TCipherClass MakeClass(const char* name, const char* listName, int32_t block, int32_t maxKey,
                                 int32_t context) {
  return {name, listName, block, maxKey, context,
          [](std::string_view password, std::shared_ptr<TProtection> linked) -> std::unique_ptr<TCipher> {
            std::unique_ptr<TCipher> c = std::make_unique<T>(std::move(linked));
            // An empty password yields an object without a key, which needs Init or InitKey before
            // it can code data.
            if (!password.empty()) c->InitKey(password, nullptr);
            return c;
          }};
}

// Copies Size key bytes into a zero-filled area of Padded bytes.
struct PaddedKey {
  // With size 0 the key pointer is not read, so it may be null; the area then stays all zero.
  PaddedKey(const void* key, int32_t size, int32_t padded) : Bytes(padded, 0) {
    if (size > 0) std::memcpy(Bytes.data(), key, std::min(size, padded));
  }
  // The body runs before the vector frees its storage, so the key copy is erased while still
  // owned, also when an exception unwinds Init.
  ~PaddedKey() { crypto::SecureWipe(Bytes.data(), Bytes.size()); }
  std::vector<uint8_t> Bytes;
};

}  // namespace

// The three numbers are block length, longest key and context size, all in bytes.
const TCipherClass TCipher_Blowfish::ClassInfo = MakeClass<TCipher_Blowfish>("TCipher_Blowfish", nullptr, 8, 56, 4168);
const TCipherClass TCipher_Twofish::ClassInfo = MakeClass<TCipher_Twofish>("TCipher_Twofish", nullptr, 16, 32, 4256);
const TCipherClass TCipher_Square::ClassInfo = MakeClass<TCipher_Square>("TCipher_Square", nullptr, 16, 16, 288);
const TCipherClass TCipher_Rijndael::ClassInfo =
    MakeClass<TCipher_Rijndael>("TCipher_Rijndael", nullptr, 16, 32, 480);
// A DES context holds 128 bytes per schedule: two schedules take 256, four take 512 and six take
// 768.
const TCipherClass TCipher_1DES::ClassInfo = MakeClass<TCipher_1DES>("TCipher_1DES", "DES Single 8byte", 8, 8, 256);
const TCipherClass TCipher_2DES::ClassInfo = MakeClass<TCipher_2DES>("TCipher_2DES", "DES Double 8byte", 8, 16, 512);
const TCipherClass TCipher_3DES::ClassInfo = MakeClass<TCipher_3DES>("TCipher_3DES", "DES Triple 8byte", 8, 24, 768);
const TCipherClass TCipher_2DDES::ClassInfo =
    MakeClass<TCipher_2DDES>("TCipher_2DDES", "DES Double 16byte", 16, 16, 512);
const TCipherClass TCipher_3DDES::ClassInfo =
    MakeClass<TCipher_3DDES>("TCipher_3DDES", "DES Triple 16byte", 16, 24, 768);
const TCipherClass TCipher_3TDES::ClassInfo =
    MakeClass<TCipher_3TDES>("TCipher_3TDES", "DES Triple 24byte", 24, 24, 768);

// ContextAs casts the raw context to these structs, so the literal sizes in the descriptors must
// change together with them.
static_assert(sizeof(crypto::BlowfishSchedule) == 4168);
static_assert(sizeof(crypto::TwofishSchedule) == 4256);
static_assert(sizeof(crypto::SquareSchedule) == 288);
static_assert(sizeof(crypto::AesSchedule) == 480);
static_assert(sizeof(crypto::DesSchedule) == 128);

// ---- Blowfish ----

void TCipher_Blowfish::Init(const void* Key, int32_t Size, const void* IV) {
  Size = PrepareInit(Size);
  // PrepareInit has already wiped the old schedule, so a call that fails here leaves the former
  // key unusable.
  if (Size == 0) throw ECipherException("TCipher_Blowfish needs a key of at least one byte.", 4);
  crypto::BlowfishSetKey(static_cast<const uint8_t*>(Key), Size, ContextAs<crypto::BlowfishSchedule>());
  FinishInit(IV);
}

void TCipher_Blowfish::EncryptBlock(uint8_t* Block) {
  crypto::BlowfishEncryptBlock(ContextAs<crypto::BlowfishSchedule>(), Block, Block);
}

void TCipher_Blowfish::DecryptBlock(uint8_t* Block) {
  crypto::BlowfishDecryptBlock(ContextAs<crypto::BlowfishSchedule>(), Block, Block);
}

// ---- Twofish ----

void TCipher_Twofish::Init(const void* Key, int32_t Size, const void* IV) {
  Size = PrepareInit(Size);
  // Rounds the key up to the next length Twofish accepts: 5 bytes become 16, 17 become 24 and 25
  // become 32. A 5-byte key thus gives the same schedule as those bytes followed by eleven zeros.
  const int32_t padded = Size <= 16 ? 16 : Size <= 24 ? 24 : 32;
  PaddedKey key(Key, Size, padded);
  crypto::TwofishSetKey(key.Bytes.data(), padded, ContextAs<crypto::TwofishSchedule>());
  FinishInit(IV);
}

void TCipher_Twofish::EncryptBlock(uint8_t* Block) {
  crypto::TwofishEncryptBlock(ContextAs<crypto::TwofishSchedule>(), Block, Block);
}

void TCipher_Twofish::DecryptBlock(uint8_t* Block) {
  crypto::TwofishDecryptBlock(ContextAs<crypto::TwofishSchedule>(), Block, Block);
}

// ---- Square ----

void TCipher_Square::Init(const void* Key, int32_t Size, const void* IV) {
  Size = PrepareInit(Size);
  PaddedKey key(Key, Size, 16);
  crypto::SquareSetKey(key.Bytes.data(), ContextAs<crypto::SquareSchedule>());
  FinishInit(IV);
}

void TCipher_Square::EncryptBlock(uint8_t* Block) {
  crypto::SquareEncryptBlock(ContextAs<crypto::SquareSchedule>(), Block, Block);
}

void TCipher_Square::DecryptBlock(uint8_t* Block) {
  crypto::SquareDecryptBlock(ContextAs<crypto::SquareSchedule>(), Block, Block);
}

// ---- Rijndael ----

void TCipher_Rijndael::Init(const void* Key, int32_t Size, const void* IV) {
  Size = PrepareInit(Size);
  // The key goes in without padding, at its limited length. The round count must be stored before
  // FinishInit, because EncryptBlock reads it when the default IV is enciphered.
  FRounds = crypto::AesSetKey(static_cast<const uint8_t*>(Key), Size, ContextAs<crypto::AesSchedule>());
  FinishInit(IV);
}

void TCipher_Rijndael::EncryptBlock(uint8_t* Block) {
  crypto::AesEncryptBlock(ContextAs<crypto::AesSchedule>().Enc, FRounds, Block, Block);
}

void TCipher_Rijndael::DecryptBlock(uint8_t* Block) {
  crypto::AesDecryptBlock(ContextAs<crypto::AesSchedule>().Dec, FRounds, Block, Block);
}

void TCipher_Rijndael::DecryptBlocks(uint8_t* Blocks, int32_t Count) {
  crypto::AesDecryptBlocks(ContextAs<crypto::AesSchedule>().Dec, FRounds, Blocks, size_t(Count));
}

void TCipher_Rijndael::EncryptCbcChains(const uint8_t* const* In, uint8_t* const* Out, int32_t Blocks,
                                        int32_t Count, const uint8_t* IV) {
  // The helper takes the number of chains before the blocks per chain, the reverse of this
  // method's own parameters.
  crypto::AesCbcEncryptChains(ContextAs<crypto::AesSchedule>().Enc, FRounds, IV, In, Out, size_t(Count),
                              size_t(Blocks));
}

void TCipher_Rijndael::DecryptCbc(uint8_t* Blocks, int32_t Count, const uint8_t* IV) {
  crypto::AesCbcDecrypt(ContextAs<crypto::AesSchedule>().Dec, FRounds, IV, Blocks, size_t(Count));
}

void TCipher_Rijndael::CopyAlgorithmState(const TCipher& From) {
  // The round count lies outside the context, so copying the schedule alone would leave a clone
  // with 0 rounds. The cast requires From to be a Rijndael cipher too.
  FRounds = static_cast<const TCipher_Rijndael&>(From).FRounds;
}

// ---- DES family ----

void TCipher_1DES::BuildSchedules(const void* Key, int32_t Size, const void* IV,
                                  std::initializer_list<std::pair<int, bool>> Plan) {
  Size = PrepareInit(Size);
  // Padding to MaxKeySize keeps each part of a plan inside the area. An 8-byte key given to triple
  // DES leaves parts 1 and 2 all zero.
  PaddedKey key(Key, Size, MaxKeySize());
  auto* schedules = &ContextAs<crypto::DesSchedule>();
  int slot = 0;
  // Schedules are stored in plan order, and the layer numbers passed to Layers index that order;
  // change one and the other must follow.
  for (const auto& [part, decrypt] : Plan) crypto::DesSetKey(key.Bytes.data() + 8 * part, decrypt, schedules[slot++]);
  FinishInit(IV);
}

void TCipher_1DES::Init(const void* Key, int32_t Size, const void* IV) {
  BuildSchedules(Key, Size, IV, {{0, false}, {0, true}});
}

void TCipher_2DES::Init(const void* Key, int32_t Size, const void* IV) {
  // Enciphering uses slots 0, 1, 0: encrypt with part 0, decrypt with part 1, encrypt with part 0.
  // Deciphering uses 2, 3, 2, the inverse of each step.
  BuildSchedules(Key, Size, IV, {{0, false}, {1, true}, {0, true}, {1, false}});
}

void TCipher_3DES::Init(const void* Key, int32_t Size, const void* IV) {
  // Slots 3 to 5 hold the inverses of slots 2, 1 and 0, so running them in ascending order undoes
  // the layers from last to first.
  BuildSchedules(Key, Size, IV, {{0, false}, {1, true}, {2, false}, {2, true}, {1, false}, {0, true}});
}

void TCipher_1DES::Layers(uint8_t* Block, LayerPlan Plan) {
  const auto* schedules = &ContextAs<crypto::DesSchedule>();
  // Gives 1, 2 or 3 units for blocks of 8, 16 or 24 bytes; this is how the wide variants reuse the
  // inherited plans.
  const int units = BlockLength() / 8;
  bool first = true;
  for (int layer : {Plan.First, Plan.Second, Plan.Third}) {
    if (layer < 0) break;
    // The exchange moves half of unit 0 into unit 1 and back. It is its own inverse and happens
    // between layers, not before the first or after the last, so deciphering meets the same
    // exchanges in mirrored order.
    if (!first && units > 1) {
      uint8_t t[4];
      std::memcpy(t, Block + 4, 4);
      std::memcpy(Block + 4, Block + 8, 4);
      std::memcpy(Block + 8, t, 4);
    }
    first = false;
    for (int u = 0; u < units; ++u) crypto::DesCryptBlock(schedules[layer], Block + 8 * u, Block + 8 * u);
  }
}

}  // namespace kv::engine
