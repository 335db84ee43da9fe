/*
 * Converts the head of a backup file, a fixed header followed by a variable name block, between
 * structures and little-endian bytes. Writing encodes the name block first, because its size goes
 * into the header, then enciphers both parts in memory before either reaches the stream. Reading
 * takes two calls in order: ReadBackupHeader checks the key and the sizes, then
 * ReadBackupNameBlock uses the header it returned and the stream position it left. Both directions
 * take the cipher choice from the header's key-check block, while CryptoInfo supplies the
 * parameters.
 */
#include "engine/sql/database/ZYRBackupFormat.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "common/Endian.h"
#include "engine/base/compression/ZYRCompression.h"
#include "engine/base/runtime/ZYRException.h"
#include "engine/base/streams/ZYRStreamRoutines.h"
#include "engine/sql/services/DatabaseError.h"
#include "engine/storage/backup/ZYRBackupBodyFormat.h"

namespace kv::engine::sql {

namespace {

[[noreturn]] void InvalidBackup() { DatabaseError("Error - invalid backup file"); }

// Enciphers or deciphers the header's tail and the name block, each alone.
void CryptHeaderPart(const TZYRCryptoInfo& CryptoInfo, uint8_t* Bytes, int32_t Size, bool Decrypt) {
  // A backup with no description and no tables has an empty name block, so a size of zero is
  // normal here.
  if (Size <= 0) return;
  if (Decrypt)
    DecryptBuffer(CryptoInfo, Bytes, Size);
  else
    EncryptBuffer(CryptoInfo, Bytes, Size);
}

}  // namespace

std::vector<uint8_t> EncodeBackupNameBlock(const std::string& Description, const std::vector<std::string>& Names) {
  constexpr size_t limit = std::numeric_limits<int32_t>::max();
  // For the description "abc" and the names "t1" and "cust" this gives 3 + (4 + 2) + (4 + 4) = 17
  // bytes.
  size_t size = Description.size();
  for (const std::string& n : Names) size += 4 + n.size();
  // Checked before the allocation. Each length is part of this total, so the narrowing casts here
  // and in WriteBackupHeader cannot overflow.
  if (size > limit || Names.size() > limit)
    throw EZYRException::CreateFmt(ZYRErrBackupHeader, "Backup name block too large = %d", int64_t(size));
  std::vector<uint8_t> block(size);
  uint8_t* p = block.data();
  p = std::copy(Description.begin(), Description.end(), p);
  for (const std::string& n : Names) {
    StoreLE32(p, uint32_t(n.size()));
    p = std::copy(n.begin(), n.end(), p + 4);
  }
  return block;
}

void WriteBackupHeader(os::TStream& Dest, TZYRBackupHeader Header, const TZYRBackupNames& Names,
                       const TZYRCryptoInfo& CryptoInfo) {
  std::vector<uint8_t> block = EncodeBackupNameBlock(Names.Description, Names.TableNames);
  // Header is a by-value copy, so whatever the caller put in these three fields is replaced and
  // the caller's own header stays unchanged.
  Header.TableCount = int32_t(Names.TableNames.size());
  Header.DescriptionLength = int32_t(Names.Description.size());
  Header.NameBlockSize = int32_t(block.size());
  std::array<uint8_t, BackupHeaderSize> bytes{};
  std::memcpy(bytes.data(), BackupMagic, sizeof BackupMagic);
  StoreLE32(&bytes[BackupBlockSizeOffset], uint32_t(Header.BlockSize));
  bytes[BackupAlgorithmOffset] = Header.CompressionAlgorithm;
  bytes[BackupModeOffset] = Header.CompressionMode;
  std::memcpy(&bytes[BackupKeyCheckOffset], Header.KeyCheck.data(), Header.KeyCheck.size());
  StoreLE64(&bytes[BackupTimeOffset], std::bit_cast<uint64_t>(Header.BackupTime));
  StoreLE64(&bytes[BackupDatabaseSizeOffset], uint64_t(Header.DatabaseSize));
  StoreLE32(&bytes[BackupTableCountOffset], uint32_t(Header.TableCount));
  StoreLE32(&bytes[BackupDescriptionLengthOffset], uint32_t(Header.DescriptionLength));
  StoreLE32(&bytes[BackupNameBlockSizeOffset], uint32_t(Header.NameBlockSize));
  // Runs after the last field is stored, since it enciphers in place. The bytes before the
  // ciphered offset stay plain: the reader needs the magic and the key-check block before it can
  // decipher.
  if (Header.CryptoAlgorithm() != craNone) {
    CryptHeaderPart(CryptoInfo, &bytes[BackupCipheredOffset], BackupCipheredSize, false);
    CryptHeaderPart(CryptoInfo, block.data(), int32_t(block.size()), false);
  }
  WriteStreamBuffer(bytes.data(), BackupHeaderSize, Dest, ZYRErrBackupHeader);
  WriteStreamBuffer(block.data(), int64_t(block.size()), Dest, ZYRErrBackupHeader);
}

TZYRBackupHeader ReadBackupHeader(os::TStream& Source, const TZYRCryptoInfo& CryptoInfo) {
  const int64_t fileSize = Source.Size();
  // Also keeps the file size minus the header size from going negative in the checks below.
  if (fileSize < BackupHeaderSize) InvalidBackup();
  std::array<uint8_t, BackupHeaderSize> bytes;
  SetStreamPosition(Source, ZYRErrBackupHeader, 0);
  ReadStreamBuffer(bytes.data(), BackupHeaderSize, Source, ZYRErrBackupHeader);
  if (std::memcmp(bytes.data(), BackupMagic, sizeof BackupMagic) != 0) InvalidBackup();

  TZYRBackupHeader h;
  h.BlockSize = int32_t(LoadLE32(&bytes[BackupBlockSizeOffset]));
  h.CompressionAlgorithm = bytes[BackupAlgorithmOffset];
  h.CompressionMode = bytes[BackupModeOffset];
  std::memcpy(h.KeyCheck.data(), &bytes[BackupKeyCheckOffset], h.KeyCheck.size());
  if (h.CryptoAlgorithm() != craNone) {
    // The key-check block tells a wrong key before anything is deciphered.
    if (CryptoInfo.CryptoAlgorithm == craNone || !VerifyKeyCheckBlock(h.KeyCheck.data(), CryptoInfo))
      DatabaseError("Error - invalid crypto parameters for the backup file");
    CryptHeaderPart(CryptoInfo, &bytes[BackupCipheredOffset], BackupCipheredSize, true);
  }
  // From here on the fields lie in the enciphered range, so they can be loaded only after the step
  // above.
  h.BackupTime = std::bit_cast<double>(LoadLE64(&bytes[BackupTimeOffset]));
  h.DatabaseSize = int64_t(LoadLE64(&bytes[BackupDatabaseSizeOffset]));
  h.TableCount = int32_t(LoadLE32(&bytes[BackupTableCountOffset]));
  h.DescriptionLength = int32_t(LoadLE32(&bytes[BackupDescriptionLengthOffset]));
  // The casts keep the sign bit, so a stored size of 2^31 or more turns negative and is refused
  // below. Each table needs at least its four length bytes: a 17-byte block with a 3-byte
  // description allows (17 - 3) / 4 = 3 tables at most.
  h.NameBlockSize = int32_t(LoadLE32(&bytes[BackupNameBlockSizeOffset]));

  // Every size must fit the file and the sizes around it.
  if (h.BlockSize < 1 || h.BlockSize > MaxBackupBlockSize || h.CompressionAlgorithm > caPPM || h.DatabaseSize < 0 ||
      h.TableCount < 0 || h.DescriptionLength < 0 || h.NameBlockSize < 0 ||
      h.NameBlockSize > fileSize - BackupHeaderSize || h.DescriptionLength > h.NameBlockSize ||
      h.TableCount > (h.NameBlockSize - h.DescriptionLength) / 4)
    InvalidBackup();
  // A body without frames holds the database's bytes one for one.
  const int64_t body = fileSize - BackupHeaderSize - h.NameBlockSize;
  // With a 1000-byte file and a 17-byte name block, the body is 1000 - 306 - 17 = 677 bytes, which
  // must equal the database size. A compressed body has no such fixed relation.
  if (h.CompressionAlgorithm == caNone && body != h.DatabaseSize) InvalidBackup();
  return h;
}

TZYRBackupNames ReadBackupNameBlock(os::TStream& Source, const TZYRBackupHeader& Header,
                                    const TZYRCryptoInfo& CryptoInfo) {
  CheckStreamBytesLeft(Source, Header.NameBlockSize, ZYRErrBackupHeader);
  std::vector<uint8_t> block(size_t(Header.NameBlockSize));
  ReadStreamBuffer(block.data(), Header.NameBlockSize, Source, ZYRErrBackupHeader);
  // The key is not verified again here; ReadBackupHeader did that for the same CryptoInfo.
  if (Header.CryptoAlgorithm() != craNone) CryptHeaderPart(CryptoInfo, block.data(), Header.NameBlockSize, true);

  TZYRBackupNames names;
  const uint8_t* p = block.data();
  size_t left = block.size();
  if (size_t(Header.DescriptionLength) > left) InvalidBackup();
  names.Description.assign(reinterpret_cast<const char*>(p), size_t(Header.DescriptionLength));
  p += Header.DescriptionLength;
  left -= size_t(Header.DescriptionLength);
  // The header's count is checked against the block, so this reserve is bounded
  // by it.
  names.TableNames.reserve(size_t(Header.TableCount));
  for (int32_t i = 0; i < Header.TableCount; ++i) {
    // left is unsigned and moves in step with p, so it is compared before each subtraction;
    // otherwise it would wrap to a huge value.
    if (left < 4) InvalidBackup();
    const int32_t length = int32_t(LoadLE32(p));
    p += 4;
    left -= 4;
    // A length of zero passes and yields an empty name.
    if (length < 0 || size_t(length) > left) InvalidBackup();
    names.TableNames.emplace_back(reinterpret_cast<const char*>(p), size_t(length));
    p += length;
    left -= size_t(length);
  }
  // In the 17-byte example, left goes 14, 8, 0. A remainder means the table count and the block
  // disagree.
  if (left != 0) InvalidBackup();
  return names;
}

}  // namespace kv::engine::sql
