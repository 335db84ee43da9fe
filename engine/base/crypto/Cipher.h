// TCipher: base of the toolkit's block ciphers. It owns the key schedule area
// and the chain, turns a password into a key through a hash class, installs
// the initialisation vector and runs one of four modes over buffers of any
// length. Every encrypted database depends on exactly what it computes.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/base/crypto/Hash.h"
#include "engine/base/crypto/Protection.h"

namespace kv::engine {

class ECipherException : public std::runtime_error {
 public:
  ECipherException(const std::string& Msg, int32_t Code) : std::runtime_error(Msg), FailureCode(Code) {}
  int32_t FailureCode;
};

// Modes of operation.
enum TCipherMode : uint8_t {
  cmChainedXor = 0,  // the toolkit's chained XOR mode (not ciphertext stealing)
  cmCBC = 1,         // CBC with a keystream tail
  cmCFB8 = 2,        // 8-bit CFB
  cmOFB8 = 3,        // 8-bit OFB
};

// The byte every default IV block is filled with; databases depend on it.
constexpr uint8_t DefaultIVFill = 0xFF;

class TCipher;

// A cipher class as the toolkit refers to it: names, sizes and a factory
// (Create keys the object at once when Password is not empty).
struct TCipherClass {
  const char* ClassName;
  const char* ListName;
  int32_t BlockLength;
  int32_t MaxKeySize;
  int32_t ContextSize;
  std::unique_ptr<TCipher> (*Create)(std::string_view Password, std::shared_ptr<TProtection> Linked);
};

class TCipher : public TProtection {
 public:
  ~TCipher() override;

  const TCipherClass& Class() const { return FClass; }
  int32_t BlockLength() const { return FClass.BlockLength; }
  int32_t MaxKeySize() const { return FClass.MaxKeySize; }
  int32_t ContextSize() const { return FClass.ContextSize; }

  virtual void SetStateFlag(int32_t Bit, bool On);
  virtual void FinishInit(const void* IV);
  virtual void EncryptBlock(uint8_t* Block) {}
  virtual void DecryptBlock(uint8_t* Block) {}
  // Count blocks side by side; a cipher that can work on several at once
  // (the CPU's AES instructions) overrides it.
  virtual void DecryptBlocks(uint8_t* Blocks, int32_t Count);
  // Builds the key schedule from Size bytes at Key (cut to MaxKeySize) and
  // installs the IV: BlockLength bytes, or none for the enciphered default.
  virtual void Init(const void* Key, int32_t Size, const void* IV) {}
  virtual void ResetChain();
  virtual void WipeState();

  // Key = first min(digest, MaxKeySize) bytes of HashClass over the password.
  void InitKey(std::string_view Password, const void* IV);
  void SelectHashClass(const THashClass* C);
  const THashClass& HashClass() const { return *FHashClass; }

  // Size bytes in the current mode, continuing the chain; Dest may equal Source.
  void EncodeData(const void* Source, void* Dest, int32_t Size);
  void DecodeData(const void* Source, void* Dest, int32_t Size);
  // Count pieces of Size bytes, each enciphered as a call of its own from the
  // IV would encipher it: piece i from Source[i] to Dest[i] (the same or
  // apart). In CBC the pieces' chains run side by side. The chain is left at the IV.
  void EncodePieces(const uint8_t* const* Source, uint8_t* const* Dest, int32_t Size, int32_t Count);

  void BeginCoding(TCodeAction Action) override;
  void EndCoding(TCodeAction Action) override;
  int32_t ProcessBlock(void* Buffer, int32_t Size, TCodeAction Action) override;

  // A keyed copy without a link or hash object: same schedule, IV and chain.
  std::unique_ptr<TCipher> Clone() const;

  bool Initialised() const { return FFlags & 1; }
  uint8_t* InitVector() { return FInitVector.data(); }
  const uint8_t* Feedback() const { return FFeedback.data(); }
  THash* HashObject() { return FHashObject.get(); }

  TCipherMode Mode = cmChainedXor;

 protected:
  TCipher(const TCipherClass& Class, std::shared_ptr<TProtection> Linked);

  // First step of every Init: wipes and limits Size to 0..MaxKeySize.
  int32_t PrepareInit(int32_t Size);
  template <class T>
  T& ContextAs() { return *reinterpret_cast<T*>(FContext.data()); }
  template <class T>
  const T& ContextAs() const { return *reinterpret_cast<const T*>(FContext.data()); }
  // Copies what an algorithm keeps outside the context (Clone).
  virtual void CopyAlgorithmState(const TCipher& From) {}
  // CBC encipherment of Blocks blocks in each of Count chains starting at IV,
  // In[i] to Out[i]; one chain after the other unless a cipher can do better.
  virtual void EncryptCbcChains(const uint8_t* const* In, uint8_t* const* Out, int32_t Blocks, int32_t Count,
                                const uint8_t* IV);
  // CBC decipherment of Count blocks in place, the chain starting at IV.
  virtual void DecryptCbc(uint8_t* Blocks, int32_t Count, const uint8_t* IV);

 private:
  void CheckInitialised() const;
  void ApplyCodingStart(TCodeAction Action);
  void EncodeTail(const uint8_t* In, uint8_t* Out, int32_t Count);
  void Code(const void* Source, void* Dest, int32_t Size, bool Decode);

  const TCipherClass& FClass;                   // sizes fixed for the object's life
  const THashClass* FHashClass;                 // key-derivation hash class
  std::unique_ptr<THash> FHashObject;           // created on first InitKey
  uint32_t FFlags = 0;                          // bit 0: Initialised
  std::vector<uint8_t> FWorkBlock, FInitVector, FFeedback;
  std::vector<uint8_t> FChainCopy;              // previous block kept while deciphering in place
  std::vector<uint8_t> FRunCopy;                // cipher text of a CBC run deciphered at once
  std::vector<uint64_t> FContext;               // key schedule, 8-byte aligned
};

// The process-wide cipher class list: "ListName=" lines with their classes,
// filled at first use in the toolkit's order.
void RegisterCipherClass(const TCipherClass& C, const char* ListName = nullptr);
std::vector<std::pair<std::string, const TCipherClass*>> CipherClassList();

}  // namespace kv::engine
