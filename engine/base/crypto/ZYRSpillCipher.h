// TZYRSpillCipher: the one cipher of everything the engine spills to
// temporary files (temporary streams, the temporary page store, the
// temporary engine's files). Each object draws its own AES-128 key from the
// operating system when it is made; the key lives only in this object's
// memory, is never stored and is wiped when the object goes, so what the
// files hold is unreadable once the process no longer has it.
//
// The mode is counter mode with the byte's offset in the file as the
// counter (block = offset / 16 after a random 64-bit prefix), so any byte
// range can be enciphered or deciphered on its own, at any offset, in any
// order, and a spilled file keeps the same size and offsets as the clear
// bytes. Enciphering and deciphering are the same operation. An object is
// immutable once made, so threads may share it without a lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/crypto/Aes.h"

namespace kv::engine {

class TZYRSpillCipher {
 public:
  // A fresh random key; raises std::system_error when the kernel gives no random bytes.
  TZYRSpillCipher();
  ~TZYRSpillCipher();
  TZYRSpillCipher(const TZYRSpillCipher&) = delete;
  TZYRSpillCipher& operator=(const TZYRSpillCipher&) = delete;

  // Enciphers (or deciphers) the Size bytes that lie at byte Offset (>= 0)
  // of the spilled file, from Source to Dest; the two may be the same.
  void Apply(int64_t Offset, const uint8_t* Source, uint8_t* Dest, size_t Size) const;
  void Apply(int64_t Offset, uint8_t* Buffer, size_t Size) const { Apply(Offset, Buffer, Buffer, Size); }

 private:
  crypto::AesSchedule FSchedule{};  // of the random key; only Enc is used
  int FRounds = 0;                  // of that key
  uint64_t FPrefix = 0;             // random first half of every counter block
};

}  // namespace kv::engine
