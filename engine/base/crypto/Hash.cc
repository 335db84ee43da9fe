/*
 * Lets a hash act as a protection and keeps the list of hash classes. Coding calls run through
 * BeginCoding, ProcessBlock and EndCoding, which drive the virtual Start, Update, Finish and
 * Digest of the concrete hash. Descendants end their own Start and Finish with the ones here,
 * which pass the event on to a linked protection.
 */
#include "engine/base/crypto/Hash.h"

#include <algorithm>
#include <cstring>

#include "engine/base/crypto/Checksum.h"
#include "engine/base/runtime/ClassList.h"
#include "engine/base/crypto/HashMD.h"
#include "engine/base/crypto/HashSquare.h"
#include "engine/base/crypto/MAC.h"
#include "engine/base/crypto/ProtectionRoutines.h"

namespace kv::engine {

const THashClass THash::ClassInfo = MakeHashClass<THash>("THash", nullptr, nullptr, 0);

// The base versions compute nothing and just notify the link.
void THash::Start() { NotifyLinkedOfHash(false); }
void THash::Update(const void*, int32_t) {}
void THash::Finish() { NotifyLinkedOfHash(true); }

void THash::NotifyLinkedOfHash(bool Finished) {
  TProtection* linked = LinkedProtection().get();
  if (!linked) return;
  if (auto* mac = dynamic_cast<TMAC*>(linked)) {
    Finished ? mac->HashFinished(*this) : mac->HashStarted(*this);
  } else if (Finished && Digest()) {
    // The digest is changed in place, so Digest read after Finish already shows the scrambled
    // bytes.
    linked->ProcessBuffer(Digest(), DigestSize(), actScramble);
  }
}

void THash::BeginCoding(TCodeAction Action) {
  Start();
  // This follows Start, which could otherwise reset the bytes just scrambled.
  if (Action == actWipe && Digest()) LcgScrambleBuffer(TimeSeed(), Digest(), DigestSize());
  TProtection::BeginCoding(Action);
}

void THash::EndCoding(TCodeAction Action) {
  TProtection::EndCoding(Action);
  // Calculation leaves a finished digest to read; the other actions restart the hash instead.
  Action == actCalculate ? Finish() : Start();
}

int32_t THash::ProcessBlock(void* Buffer, int32_t Size, TCodeAction Action) {
  // The inherited step comes first here but last when decoding, so that decoding undoes the two
  // steps in reverse order.
  if (Action != actDecode) TProtection::ProcessBlock(Buffer, Size, Action);
  const int32_t digestSize = DigestSize();
  if (HasAction(EnabledActions, Action) && Buffer) {
    auto* p = static_cast<uint8_t*>(Buffer);
    if (Action == actCalculate) {
      Update(p, Size);
    } else if (digestSize > 0) {  // a class without a digest cannot transform data
      // With a 20-byte digest, 50 bytes are handled as pieces of 20, 20 and 10.
      for (int32_t pos = 0; pos < Size; pos += digestSize) {
        const int32_t n = std::min(digestSize, Size - pos);
        if (Action == actScramble || Action == actWipe) {
          // Each piece is replaced by a digest. No Start comes between pieces, so what Finish
          // leaves in the object carries over.
          Update(p + pos, n);
          Finish();
          std::memcpy(p + pos, Digest(), n);
        } else {
          // The digest is fed back into the hash to make the next mask, so data does not influence
          // it and the same XOR encodes and decodes. Both sides must cut calls alike: 50 bytes at
          // once use three 20-byte digests, but two calls of 25 use four.
          Update(Digest(), digestSize);
          Finish();
          XorBuffers(p + pos, Digest(), n, p + pos);
        }
      }
    }
  }
  if (Action == actDecode) TProtection::ProcessBlock(Buffer, Size, Action);
  return Size;
}

namespace {

std::string HashLine(const THashClass& C) {
  // Gives lines such as "Message Digest 4=Hash"; a null Kind leaves nothing after the equals sign.
  return std::string(C.DisplayName ? C.DisplayName : C.ClassName) + "=" + (C.Kind ? C.Kind : "");
}

// Filled at first use in the toolkit's order.
TClassList<THashClass>& Hashes() {
  static TClassList<THashClass> list;
  // The flag exists to run the filling lambda once, on the first call.
  static const bool filled = [] {
    for (const THashClass* c :
         {&THash_MD4::ClassInfo, &THash_MD5::ClassInfo, &THash_SHA::ClassInfo, &THash_SHA1::ClassInfo,
          &THash_RipeMD128::ClassInfo, &THash_RipeMD160::ClassInfo, &THash_RipeMD256::ClassInfo,
          &THash_RipeMD320::ClassInfo, &THash_Square::ClassInfo, &THash_XOR16::ClassInfo, &THash_XOR32::ClassInfo,
          &THash_CRC16_CCITT::ClassInfo, &Thash_CRC16_Standard::ClassInfo, &THash_CRC32::ClassInfo})
      list.Enter(HashLine(*c), c);
    return true;
  }();
  (void)filled;
  return list;
}

}  // namespace

// The list keeps the address of C, so the descriptor must outlive it.
void RegisterHashClass(const THashClass& C) { Hashes().Enter(HashLine(C), &C); }

std::vector<std::pair<std::string, const THashClass*>> HashClassList() { return Hashes().Entries(); }

}  // namespace kv::engine
