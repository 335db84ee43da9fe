// TZYRPageCipher: how the disk page store enciphers what it keeps at rest.
// Every call enciphers exactly the bytes it is given, independently of any
// other call, so a byte range must be deciphered with the same start and
// length it was enciphered with. The engine's crypto info plugs in here; a
// database without encryption has no cipher at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kv::engine {

class TZYRPageCipher {
 public:
  virtual ~TZYRPageCipher() = default;

  // The algorithm byte of the header: 0 means pages are stored in clear.
  virtual uint8_t GetCryptoAlgorithm() const = 0;
  // Takes the algorithm and mode an opened file's header names.
  virtual void SetAlgorithmAndMode(uint8_t Algorithm, uint8_t Mode) = 0;

  // Enciphers or deciphers Size bytes of page PageNo in place (-1: not a page).
  virtual void EncryptPage(int32_t PageNo, uint8_t* Buffer, size_t Size) = 0;
  virtual void DecryptPage(int32_t PageNo, uint8_t* Buffer, size_t Size) = 0;
  // Count pages of Size bytes, page PageNos[i] from Sources[i] to Dests[i]
  // (the same or apart), each exactly as EncryptPage enciphers it alone; a
  // cipher may work on several at once.
  virtual void EncryptPages(const int32_t* PageNos, const uint8_t* const* Sources, uint8_t* const* Dests,
                            size_t Size, size_t Count) {
    for (size_t i = 0; i < Count; ++i) {
      if (Sources[i] != Dests[i]) std::memcpy(Dests[i], Sources[i], Size);
      EncryptPage(PageNos[i], Dests[i], Size);
    }
  }
  // Size random bytes, for the unused bytes of a new page.
  virtual void FillRandom(uint8_t* Buffer, size_t Size) = 0;

  // The 268-byte key-check block of the header.
  virtual void CreateKeyCheckBlock(uint8_t* Block) = 0;
  virtual bool VerifyKeyCheckBlock(const uint8_t* Block) = 0;
};

}  // namespace kv::engine
