/*
 * Implements the MD4, MD5, RipeMD and SHA digests on one skeleton. Start loads the initial words,
 * Update collects input and hands full blocks to the virtual CompressBlock, and Finish pads the
 * message and leaves the digest in the state words. Descendants replace the compression and, where
 * needed, the initial words or the final byte order.
 */
#include "engine/base/crypto/HashMD.h"

#include <bit>

#include "common/crypto/Bytes.h"

namespace kv::engine {

// On a big-endian machine the bytes of each word would come out reversed.
static_assert(std::endian::native == std::endian::little, "digests are the state words in memory order");

const THashClass THash_MD4::ClassInfo = MakeHashClass<THash_MD4>("THash_MD4", "Message Digest 4", "Hash", 16);
const THashClass THash_MD5::ClassInfo = MakeHashClass<THash_MD5>("THash_MD5", "Message Digest 5", "Hash", 16);
const THashClass THash_RipeMD128::ClassInfo =
    MakeHashClass<THash_RipeMD128>("THash_RipeMD128", "Ripe Message Digest 128", "Hash", 16);
const THashClass THash_RipeMD160::ClassInfo =
    MakeHashClass<THash_RipeMD160>("THash_RipeMD160", "Ripe Message Digest 160", "Hash", 20);
const THashClass THash_RipeMD256::ClassInfo =
    MakeHashClass<THash_RipeMD256>("THash_RipeMD256", "Ripe Message Digest 256", "Hash", 32);
const THashClass THash_RipeMD320::ClassInfo =
    MakeHashClass<THash_RipeMD320>("THash_RipeMD320", "Ripe Message Digest 320", "Hash", 40);
const THashClass THash_SHA::ClassInfo = MakeHashClass<THash_SHA>("THash_SHA", "Secure Hash Algorithm", "Hash", 20);
const THashClass THash_SHA1::ClassInfo = MakeHashClass<THash_SHA1>("THash_SHA1", "Secure Hash Algorithm 1", "Hash", 20);

THash_MD4::~THash_MD4() {
  // The state derives from the hashed data, so it is erased before the memory is released.
  crypto::SecureWipe(FState, sizeof FState);
  FBuffer.Reset();
}

void THash_MD4::Start() {
  FBuffer.Reset();
  InitState();
  // Comes last because a linked MAC is told of the start and receives this object, whose state
  // must be ready by then.
  THash::Start();
}

// Ten words serve the longest digest, the 40 bytes of RipeMD320; shorter digests use fewer of
// them.
void THash_MD4::InitState() { std::copy(crypto::kMdInitState, crypto::kMdInitState + 10, FState); }

void THash_MD4::Update(const void* Data, int32_t Size) {
  // A negative size would turn into a huge size_t below.
  if (Size <= 0) return;
  FBuffer.Update(static_cast<const uint8_t*>(Data), static_cast<size_t>(Size),
                 [this](const uint8_t* b) { CompressBlock(b); });
}

void THash_MD4::Finish() {
  FBuffer.Finish(BigEndianLength(), [this](const uint8_t* b) { CompressBlock(b); });
  // The padding must be complete before a linked protection sees the digest. The state is not
  // reset, so a new message needs Start.
  THash::Finish();
}

void THash_MD4::CompressBlock(const uint8_t* Block) { crypto::Md4Compress(FState, Block); }
void THash_MD5::CompressBlock(const uint8_t* Block) { crypto::Md5Compress(FState, Block); }
void THash_RipeMD128::CompressBlock(const uint8_t* Block) { crypto::RipeMd128Compress(FState, Block); }
void THash_RipeMD160::CompressBlock(const uint8_t* Block) { crypto::RipeMd160Compress(FState, Block); }
void THash_RipeMD256::CompressBlock(const uint8_t* Block) { crypto::RipeMd256Compress(FState, Block); }
void THash_RipeMD320::CompressBlock(const uint8_t* Block) { crypto::RipeMd320Compress(FState, Block); }
// The flag separates the two algorithms: SHA-1 adds a rotation to the message expansion.
void THash_SHA::CompressBlock(const uint8_t* Block) { crypto::ShaCompress(FState, Block, FRotate != 0); }

void THash_RipeMD256::InitState() {
  THash_MD4::InitState();
  // Overwrites the first eight of the ten words, which are the whole 32-byte digest.
  std::copy(crypto::kRipeMd256InitState, crypto::kRipeMd256InitState + 8, FState);
}

void THash_SHA::Finish() {
  FBuffer.Finish(true, [this](const uint8_t* b) { CompressBlock(b); });
  // A word 0x67452301 is stored as 67 45 23 01 after the swap. It precedes the notification so
  // that the link gets the final bytes, and the state stays swapped until the next Start.
  for (int i = 0; i < 5; ++i) FState[i] = __builtin_bswap32(FState[i]);  // digest bytes big-endian
  THash::Finish();
}

void THash_SHA1::Start() {
  // Set before the inherited Start, so that the flag is in place before a linked MAC is notified.
  FRotate = 1;
  THash_SHA::Start();
}

}  // namespace kv::engine
