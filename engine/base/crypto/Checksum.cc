/*
 * Computes checksums in a register that Start sets, Update folds data into and, for CRC-32, Finish
 * inverts. The register carries over between Update calls, so each run must begin with Start. The
 * CRC classes take their register from the XOR classes but call THash::Start directly, because the
 * parent's Start would set it to 0.
 */
#include "engine/base/crypto/Checksum.h"

#include "common/Endian.h"
#include "common/crypto/Crc16.h"
#include "engine/base/crypto/ProtectionRoutines.h"

namespace kv::engine {

const THashClass TChecksum::ClassInfo = MakeHashClass<TChecksum>("TChecksum", nullptr, "Checksum", 0);
const THashClass THash_XOR16::ClassInfo = MakeHashClass<THash_XOR16>("THash_XOR16", "XOR-16", "Checksum", 2);
const THashClass THash_XOR32::ClassInfo = MakeHashClass<THash_XOR32>("THash_XOR32", "XOR-32", "Checksum", 4);
const THashClass THash_CRC32::ClassInfo = MakeHashClass<THash_CRC32>("THash_CRC32", "CRC-32", "Checksum", 4);
const THashClass THash_CRC16_CCITT::ClassInfo = MakeHashClass<THash_CRC16_CCITT>("THash_CRC16_CCITT", "CRC-16 CCITT", "Checksum", 2);
const THashClass Thash_CRC16_Standard::ClassInfo =
    MakeHashClass<Thash_CRC16_Standard>("Thash_CRC16_Standard", "CRC-16 Standard", "Checksum", 2);

void THash_XOR16::Start() {
  FRegister = 0;
  THash::Start();
}

void THash_XOR16::Update(const void* Data, int32_t Size) {
  const auto* p = static_cast<const uint8_t*>(Data);
  for (int32_t i = 0; i < Size; ++i) {
    // Rotates left by 5 within 16 bits, so byte order counts: 01 02 gives 0x0001, then 0x0020 xor
    // 0x02 = 0x0022.
    FRegister = static_cast<uint16_t>((FRegister << 5) | (FRegister >> 11));
    FRegister ^= p[i];
  }
}

void THash_XOR32::Start() {
  FRegister = 0;
  THash::Start();
}

void THash_XOR32::Update(const void* Data, int32_t Size) {
  if (Size <= 0) return;
  const auto* p = static_cast<const uint8_t*>(Data);
  // Bytes 01 02 03 first give 0x0201; the loop then starts one byte on, rotates to 0x4020 and xors
  // in 0x0302, giving 0x4322. The middle byte counts twice, so splitting data at an odd offset can
  // change the result.
  if (Size % 2) {
    // An odd length first folds in the word at the start; a single byte
    // stands alone, so nothing past the data is read.
    FRegister ^= Size == 1 ? p[0] : LoadLE16(p);
    ++p;
  }
  for (int32_t i = 0; i < Size / 2; ++i) {
    FRegister = RotateLeft32(FRegister, 5);
    FRegister ^= LoadLE16(p + 2 * i);
  }
}

void THash_CRC32::Start() {
  FRegister = 0xFFFFFFFF;
  THash::Start();
}

void THash_CRC32::Update(const void* Data, int32_t Size) { FRegister = CRC32Update(FRegister, Data, Size); }

void THash_CRC32::Finish() {
  // Finish must run once per run: a second call would undo the inversion.
  FRegister = ~FRegister;
  THash::Finish();
}

void THash_CRC16_CCITT::Start() {
  FRegister = 0xFFFF;
  THash::Start();
}

void THash_CRC16_CCITT::Update(const void* Data, int32_t Size) {
  // The guard keeps a negative Size from becoming a huge size_t.
  if (Size > 0) FRegister = crypto::Crc16CcittShiftInUpdate(FRegister, Data, static_cast<size_t>(Size));
}

void Thash_CRC16_Standard::Start() {
  FRegister = 0;
  THash::Start();
}

void Thash_CRC16_Standard::Update(const void* Data, int32_t Size) { FRegister = CRC16Update(FRegister, Data, Size); }

}  // namespace kv::engine
