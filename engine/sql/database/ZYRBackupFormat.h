// Byte layout of a database backup file (the body's own layout is in
// engine/storage/backup/ZYRBackupBodyFormat.h). Little-endian throughout:
//
//   offset  size  field
//   0       4     magic "ZYRB"
//   4       4     i32 block size: database bytes per body chunk
//   8       1     compression algorithm of the body (0 none, 1 zlib, 2 bzip2, 3
//   PPM) 9       1     compression mode (level) 10      268   key-check block
//   of the backup's cipher; its byte 260
//                 (offset 270) is the cipher's algorithm, 0 for none
//   278     8     f64 date and time of the backup (days since 1899-12-30,
//   local) 286     8     i64 size of the database file 294     4     i32 number
//   of tables 298     4     i32 length of the description in bytes 302     4
//   i32 size of the name block 306     n     name block: the description's
//   bytes, then per table an
//                 i32 length and the name's bytes
//   306+n   ...   body
//
// With a cipher, bytes 278..305 and, apart, the whole name block are
// enciphered in place, each from a fresh chain.
//
// The reader trusts no size it reads: each is checked against the file and
// against the sizes around it before anything is read or allocated for it,
// and a header or name block that does not hold together is refused with
// "Error - invalid backup file".
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/crypto/ZYRCrypto.h"
#include "engine/base/values/ZYRDataTypesDateTime.h"
#include "platform/os/Stream.h"

namespace kv::engine::sql {

constexpr char BackupMagic[4] = {'Z', 'Y', 'R', 'B'};
constexpr int32_t BackupHeaderSize = 306;
constexpr int32_t BackupBlockSizeOffset = 4;
constexpr int32_t BackupAlgorithmOffset = 8;
constexpr int32_t BackupModeOffset = 9;
constexpr int32_t BackupKeyCheckOffset = 10;
constexpr int32_t BackupCipheredOffset = 278;  // the enciphered part of the header
constexpr int32_t BackupCipheredSize = 28;
constexpr int32_t BackupTimeOffset = 278;
constexpr int32_t BackupDatabaseSizeOffset = 286;
constexpr int32_t BackupTableCountOffset = 294;
constexpr int32_t BackupDescriptionLengthOffset = 298;
constexpr int32_t BackupNameBlockSizeOffset = 302;

// Native code of a header or name block that cannot be read or written.
constexpr int32_t ZYRErrBackupHeader = 11375;

struct TZYRBackupHeader {
  int32_t BlockSize = 0;
  uint8_t CompressionAlgorithm = 0;
  uint8_t CompressionMode = 0;
  TZYRKeyCheckBlock KeyCheck{};  // algorithm byte 0: not enciphered
  TDateTime BackupTime = 0;
  int64_t DatabaseSize = 0;
  int32_t TableCount = 0;
  int32_t DescriptionLength = 0;
  int32_t NameBlockSize = 0;

  uint8_t CryptoAlgorithm() const { return KeyCheck[KeyCheckAlgorithmOffset]; }
};

struct TZYRBackupNames {
  std::string Description;
  std::vector<std::string> TableNames;
};

// The name block of Description and Names (plain); raises ZYRErrBackupHeader
// when it would not fit the 32-bit sizes of the header.
std::vector<uint8_t> EncodeBackupNameBlock(const std::string& Description, const std::vector<std::string>& Names);

// Writes Header (its name-block size, table count and description length
// taken from the arguments) and NameBlock at Dest's position, enciphered
// with CryptoInfo when the header's key-check block names a cipher.
void WriteBackupHeader(os::TStream& Dest, TZYRBackupHeader Header, const TZYRBackupNames& Names,
                       const TZYRCryptoInfo& CryptoInfo);

// Reads the header from Source's start and leaves Source at the name block.
// Raises "Error - invalid backup file" for a file shorter than the header, a
// wrong magic, or sizes that do not fit the file or each other, and "Error -
// invalid crypto parameters for the backup file" when the backup is
// enciphered and CryptoInfo names no cipher or another key.
TZYRBackupHeader ReadBackupHeader(os::TStream& Source, const TZYRCryptoInfo& CryptoInfo);

// Reads the name block that follows the header (Source at its start) and
// leaves Source at the body. Raises "Error - invalid backup file" when a
// length runs past the block or the block holds more than the names.
TZYRBackupNames ReadBackupNameBlock(os::TStream& Source, const TZYRBackupHeader& Header,
                                    const TZYRCryptoInfo& CryptoInfo);

}  // namespace kv::engine::sql
