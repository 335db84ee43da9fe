/*
 * Turns a cipher's single-block operations into coding of buffers of any length, in chained, CBC,
 * CFB and OFB modes, and ties the cipher into the protection chain. Init or InitKey must set a key
 * first, or coding throws. FFeedback carries the chain from one call to the next until ResetChain
 * returns it to FInitVector. The work buffers are members shared by the coding methods, so one
 * object cannot serve two threads at once. A list of cipher classes, filled at first use, closes
 * the code.
 */
#include "engine/base/crypto/Cipher.h"

#include <algorithm>
#include <cstring>

#include "common/crypto/Bytes.h"
#include "engine/base/crypto/CipherAlgorithms.h"
#include "engine/base/runtime/ClassList.h"
#include "engine/base/crypto/HashMD.h"
#include "engine/base/crypto/ProtectionRoutines.h"

namespace kv::engine {

// The context is allocated in 8-byte units, rounded up: a ContextSize of 4260 gives 533 units.
// InitKey hashes with RipeMD-256 until SelectHashClass changes that.
TCipher::TCipher(const TCipherClass& Class, std::shared_ptr<TProtection> Linked)
    : TProtection(std::move(Linked)),
      FClass(Class),
      FHashClass(&THash_RipeMD256::ClassInfo),
      FWorkBlock(Class.BlockLength),
      FInitVector(Class.BlockLength),
      FFeedback(Class.BlockLength),
      FChainCopy(Class.BlockLength),
      FContext((Class.ContextSize + 7) / 8) {
  WipeState();
}

TCipher::~TCipher() {
  WipeState();
  crypto::SecureWipe(FChainCopy.data(), FChainCopy.size());
}

void TCipher::SetStateFlag(int32_t Bit, bool On) {
  if (On) FFlags |= 1u << Bit;
  else FFlags &= ~(1u << Bit);
}

// Overwrites the state with two patterns, then leaves both vectors at DefaultIVFill and wipes the
// rest. The final fill of FInitVector matters: FinishInit encrypts that vector when no IV is
// given, so another fill would change the ciphertext.
void TCipher::WipeState() {
  SetStateFlag(0, false);
  uint8_t* areas[] = {FInitVector.data(), FFeedback.data(), FWorkBlock.data(),
                      reinterpret_cast<uint8_t*>(FContext.data())};
  const size_t sizes[] = {FInitVector.size(), FFeedback.size(), FWorkBlock.size(), FContext.size() * 8};
  for (uint8_t fill : {uint8_t(0xAA), uint8_t(0x55)})
    for (int i = 0; i < 4; ++i) crypto::SecureFill(areas[i], fill, sizes[i]);
  crypto::SecureFill(areas[0], DefaultIVFill, sizes[0]);
  crypto::SecureFill(areas[1], DefaultIVFill, sizes[1]);
  crypto::SecureWipe(areas[2], sizes[2]);
  crypto::SecureWipe(areas[3], sizes[3]);
}

int32_t TCipher::PrepareInit(int32_t Size) {
  SetStateFlag(0, false);
  WipeState();
  // A longer key is cut to MaxKeySize, and a negative size becomes 0.
  return std::clamp(Size, 0, MaxKeySize());
}

void TCipher::FinishInit(const void* IV) {
  // The key context must be ready by now, as EncryptBlock may run here to derive the initial
  // vector. A given IV must supply a whole block.
  if (IV) std::memmove(FInitVector.data(), IV, FInitVector.size());
  else EncryptBlock(FInitVector.data());
  FFeedback = FInitVector;
  SetStateFlag(0, true);
}

void TCipher::ResetChain() {
  // The final chain value is kept in FWorkBlock. A chain already at its start copies nothing, so a
  // second call does not overwrite that value.
  if (FFeedback != FInitVector) {
    FWorkBlock = FFeedback;
    FFeedback = FInitVector;
  }
}

void TCipher::SelectHashClass(const THashClass* C) {
  if (!C) C = &THash_RipeMD256::ClassInfo;
  if (C == FHashClass) return;
  // Dropped so that the next InitKey creates a hash of the new class.
  FHashObject.reset();
  FHashClass = C;
}

void TCipher::InitKey(std::string_view Password, const void* IV) {
  if (!FHashObject) FHashObject = CreateHash(*FHashClass);
  THash& h = *FHashObject;
  h.Start();
  h.Update(Password.data(), static_cast<int32_t>(Password.size()));
  h.Finish();
  Init(h.Digest(), std::min(h.DigestSize(), MaxKeySize()), IV);
  EncodeData(h.Digest(), h.Digest(), h.DigestSize());  // the plain key does not stay behind
  // Encoding the digest moved the feedback; without this reset the first real data would start
  // from the wrong chain value.
  ResetChain();
}

void TCipher::CheckInitialised() const {
  if (!Initialised())
    throw ECipherException(std::string(FClass.ClassName) + " is not initialized call Init() or InitKey() before.", 3);
}

// The keystream tail of modes 0 and 1: W = E(F), out = in xor W, F = W xor F.
void TCipher::EncodeTail(const uint8_t* In, uint8_t* Out, int32_t Count) {
  // Encoding and decoding share this step, since neither W nor the next F depends on the data.
  std::memcpy(FWorkBlock.data(), FFeedback.data(), FFeedback.size());
  EncryptBlock(FWorkBlock.data());
  XorBuffers(In, FWorkBlock.data(), Count, Out);
  XorBuffers(FWorkBlock.data(), FFeedback.data(), BlockLength(), FFeedback.data());
}

void TCipher::DecryptBlocks(uint8_t* Blocks, int32_t Count) {
  for (int32_t i = 0; i < Count; ++i) DecryptBlock(Blocks + size_t(i) * size_t(BlockLength()));
}

void TCipher::DecryptCbc(uint8_t* Blocks, int32_t Count, const uint8_t* IV) {
  const int32_t b = BlockLength();
  // Deciphering in place destroys the cipher blocks, yet each block needs its predecessor's, hence
  // the copy. Count must be at least 1.
  FRunCopy.assign(Blocks, Blocks + size_t(Count) * size_t(b));
  DecryptBlocks(Blocks, Count);
  XorBuffers(Blocks, IV, b, Blocks);
  for (int32_t i = 1; i < Count; ++i)
    XorBuffers(Blocks + size_t(i) * b, FRunCopy.data() + size_t(i - 1) * b, b, Blocks + size_t(i) * b);
}

void TCipher::EncryptCbcChains(const uint8_t* const* In, uint8_t* const* Out, int32_t Blocks, int32_t Count,
                               const uint8_t* IV) {
  const size_t b = size_t(BlockLength());
  for (int32_t i = 0; i < Count; ++i) {
    // Each chain restarts from the same IV; f then points at the cipher block just written to Out,
    // which saves a copy.
    const uint8_t* f = IV;
    for (int32_t k = 0; k < Blocks; ++k) {
      uint8_t* blk = Out[i] + size_t(k) * b;
      XorBuffers(In[i] + size_t(k) * b, f, int32_t(b), blk);
      EncryptBlock(blk);
      f = blk;
    }
  }
}

// Encodes each piece of Size bytes as its own message from the initial vector, and leaves the
// chain there afterwards. In CBC with 16-byte blocks and Size 40, each piece has two full blocks
// and an 8-byte tail at offset 32.
void TCipher::EncodePieces(const uint8_t* const* Source, uint8_t* const* Dest, int32_t Size, int32_t Count) {
  CheckInitialised();
  if (Size <= 0 || Count <= 0) return;
  const int32_t b = BlockLength();
  const int32_t blocks = Size / b;
  if (Mode != cmCBC || blocks == 0) {
    for (int32_t i = 0; i < Count; ++i) {
      std::memcpy(FFeedback.data(), FInitVector.data(), size_t(b));
      Code(Source[i], Dest[i], Size, false);
    }
  } else {
    EncryptCbcChains(Source, Dest, blocks, Count, FInitVector.data());
    // A piece that is no whole number of blocks ends in the keystream tail,
    // fed by its last cipher block.
    if (blocks * b < Size)
      for (int32_t i = 0; i < Count; ++i) {
        std::memcpy(FFeedback.data(), Dest[i] + size_t(blocks - 1) * b, size_t(b));
        EncodeTail(Source[i] + size_t(blocks) * b, Dest[i] + size_t(blocks) * b, Size - blocks * b);
      }
  }
  std::memcpy(FFeedback.data(), FInitVector.data(), size_t(b));
}

void TCipher::EncodeData(const void* Source, void* Dest, int32_t Size) { Code(Source, Dest, Size, false); }
void TCipher::DecodeData(const void* Source, void* Dest, int32_t Size) { Code(Source, Dest, Size, true); }

void TCipher::Code(const void* Source, void* Dest, int32_t Size, bool Decode) {
  CheckInitialised();
  if (Size <= 0) return;
  const int32_t b = BlockLength();
  const auto* in = static_cast<const uint8_t*>(Source);
  auto* out = static_cast<uint8_t*>(Dest);
  uint8_t* f = FFeedback.data();
  uint8_t* w = FWorkBlock.data();
  switch (Mode) {
    case cmChainedXor:
    case cmCBC: {
      // Full blocks in place in Dest; mode 0 chains F ^= C, mode 1 F = C.
      if (in != out) std::memmove(out, in, static_cast<size_t>(Size));
      uint8_t* keep = FChainCopy.data();
      int32_t pos = 0;
      if (Decode && Mode == cmCBC && Size >= 2 * b) {
        // CBC deciphers every block independently of the others: a run at once.
        const int32_t n = Size / b;
        // The last cipher block is the next feedback but is about to be overwritten, while f is
        // still needed as the IV, so it waits in keep. With b = 16 and Size 50, three blocks go at
        // once and 2 bytes remain for the tail.
        std::memcpy(keep, out + size_t(n - 1) * b, b);
        DecryptCbc(out, n, f);
        std::memcpy(f, keep, b);
        pos = n * b;
      }
      for (; pos + b <= Size; pos += b) {
        uint8_t* blk = out + pos;
        if (!Decode) {
          XorBuffers(blk, f, b, blk);
          EncryptBlock(blk);
          if (Mode == cmCBC) std::memcpy(f, blk, b);
          else XorBuffers(f, blk, b, f);
        } else {
          // Keep the next chain value (C, or C xor F) before deciphering in place.
          if (Mode == cmCBC) std::memcpy(keep, blk, b);
          else XorBuffers(blk, f, b, keep);
          DecryptBlock(blk);
          XorBuffers(blk, f, b, blk);
          std::memcpy(f, keep, b);
        }
      }
      if (pos < Size) EncodeTail(out + pos, out + pos, Size - pos);
      break;
    }
    case cmCFB8:
    case cmOFB8:
      // One block encipherment per byte; F shifts by one byte and takes in
      // the enciphered byte (CFB) or the keystream byte (OFB).
      for (int32_t i = 0; i < Size; ++i) {
        std::memcpy(w, f, b);
        EncryptBlock(w);
        const uint8_t x = in[i], y = x ^ w[0];
        std::memmove(f, f + 1, b - 1);
        // CFB feeds back the cipher byte, which is the input when decoding and the output when
        // encoding; OFB feeds back w[0], so its two directions are the same operation.
        f[b - 1] = Mode == cmOFB8 ? w[0] : Decode ? x : y;
        out[i] = y;
      }
      break;
    default:
      throw ECipherException(std::string(FClass.ClassName) + ": unknown cipher mode.", 5);
  }
}

void TCipher::ApplyCodingStart(TCodeAction Action) {
  // actCalculate lets the chain run on. actWipe starts from feedback scrambled with a time seed;
  // other actions start from the initial vector.
  if (Action == actCalculate) return;
  if (Action == actWipe) LcgScrambleBuffer(TimeSeed(), FFeedback.data(), BlockLength());
  else ResetChain();
}

void TCipher::BeginCoding(TCodeAction Action) {
  CheckInitialised();
  ApplyCodingStart(Action);
  TProtection::BeginCoding(Action);
}

void TCipher::EndCoding(TCodeAction Action) {
  // Closes in the reverse order of BeginCoding: linked protections first, this object last.
  TProtection::EndCoding(Action);
  ApplyCodingStart(Action);
}

int32_t TCipher::ProcessBlock(void* Buffer, int32_t Size, TCodeAction Action) {
  // Decoding undoes the steps in reverse: when A links to B, encoding runs B then A, so decoding
  // runs A then B. Actions other than actDecode take the encoding branch.
  if (Action == actDecode) {
    if (HasAction(EnabledActions, Action)) DecodeData(Buffer, Buffer, Size);
    TProtection::ProcessBlock(Buffer, Size, Action);
  } else {
    TProtection::ProcessBlock(Buffer, Size, Action);
    if (HasAction(EnabledActions, Action)) EncodeData(Buffer, Buffer, Size);
  }
  return Size;
}

std::unique_ptr<TCipher> TCipher::Clone() const {
  // Copying the flags with the key context makes the clone of an initialised cipher ready to code
  // without Init. The hash object is not shared; the clone creates its own in InitKey.
  std::unique_ptr<TCipher> c = FClass.Create({}, nullptr);
  c->Mode = Mode;
  c->FHashClass = FHashClass;
  c->FFlags = FFlags;
  c->FWorkBlock = FWorkBlock;
  c->FInitVector = FInitVector;
  c->FFeedback = FFeedback;
  c->FContext = FContext;
  c->CopyAlgorithmState(*this);
  return c;
}

// ---- class list ----

namespace {

// The class name without the leading T and up to the first '_' when no list name is given.
std::string CipherLine(const TCipherClass& C, const char* ListName) {
  // A given ListName is used as it stands. Otherwise the part after the first underscore counts,
  // so TCipher_Blowfish gives "Blowfish="; without an underscore only the first letter is dropped.
  if (ListName) return std::string(ListName) + "=";
  std::string_view n = C.ClassName;
  const size_t us = n.find('_');
  return std::string(us == std::string_view::npos ? n.substr(1) : n.substr(us + 1)) + "=";
}

// Filled at first use in the toolkit's order.
TClassList<TCipherClass>& Ciphers() {
  static TClassList<TCipherClass> list;
  // Runs once, at the first call, so the built-in classes are entered before one that
  // RegisterCipherClass adds.
  static const bool filled = [] {
    for (const TCipherClass* c : {&TCipher_Blowfish::ClassInfo, &TCipher_Square::ClassInfo,
                                  &TCipher_Twofish::ClassInfo, &TCipher_1DES::ClassInfo, &TCipher_2DES::ClassInfo,
                                  &TCipher_2DDES::ClassInfo, &TCipher_3DES::ClassInfo, &TCipher_3DDES::ClassInfo,
                                  &TCipher_3TDES::ClassInfo, &TCipher_Rijndael::ClassInfo})
      list.Enter(CipherLine(*c, c->ListName), c);
    return true;
  }();
  (void)filled;
  return list;
}

}  // namespace

// The list is handed the address of C, so C must outlive it.
void RegisterCipherClass(const TCipherClass& C, const char* ListName) { Ciphers().Enter(CipherLine(C, ListName), &C); }

std::vector<std::pair<std::string, const TCipherClass*>> CipherClassList() { return Ciphers().Entries(); }

}  // namespace kv::engine
