// Byte layout and constants of the archive file (.kbx) in one place: part
// headers, the file header, page headers, the password block, compression
// level ids, the directory entry and the compressed-file block header. All
// integers are little-endian; the Load/Store helpers below read and write them
// without alignment assumptions.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "common/Endian.h"

namespace kv::archive {

// The little-endian loads and stores of common/Endian.h serve the archive as well.
using kv::LoadLE16;
using kv::LoadLE32;
using kv::LoadLE32s;
using kv::LoadLE64s;
using kv::LoadLEFloat;
using kv::StoreLE16;
using kv::StoreLE32;
using kv::StoreLE64;
using kv::StoreLEFloat;

// ---- part header: 280 bytes at the start of every part file --------------------------------
inline constexpr std::string_view kPartSignature = "AAMVHFSS";
inline constexpr int kPartHeaderSize = 280;
inline constexpr int kPartSizeOffset = 8;        // int64: largest part size, header included
inline constexpr int kPartNextNameOffset = 16;   // NUL-terminated name of the next part
inline constexpr int kPartNextNameSize = 261;
inline constexpr int64_t kMinPartSize = 380;     // so a part holds at least 100 content bytes
inline constexpr int64_t kMinPartDataSize = 100;
inline constexpr int kMaxPartCount = 65536;      // a longer chain is refused as damaged

// ---- file header: the first 256 bytes of page 0 --------------------------------------------
inline constexpr std::string_view kArchiveSignature = "AAKBXSGN";
inline constexpr int kFileHeaderSize = 256;
inline constexpr int kHdrChecksum = 8;            // uint32: XOR checksum of bytes 12..255
inline constexpr int kHdrChecksumFrom = 12;
inline constexpr int kHdrVersion = 12;            // float32 2.3
inline constexpr int kHdrPageSize = 16;
inline constexpr int kHdrExtentPageCount = 20;
inline constexpr int kHdrFirstManagedPage = 24;
inline constexpr int kHdrGAMPageCount = 28;
inline constexpr int kHdrPFSPageCount = 32;
inline constexpr int kHdrDirPageCount = 36;
inline constexpr int kHdrFirstDirPage = 40;
inline constexpr int kHdrDirEntryCount = 44;
inline constexpr int kHdrTotalPageCount = 48;
inline constexpr int kHdrPasswordBlock = 52;      // 172 bytes
inline constexpr int kHdrEncrypted = 224;
inline constexpr int kHdrCompressionLevel = 225;
inline constexpr int kHdrReserved = 226;          // 30 bytes, zero
inline constexpr float kFormatVersion = 2.3f;
inline constexpr int32_t kMinPageSize = 544;
inline constexpr int32_t kMaxPageSize = 1 << 24;  // larger page sizes are refused as damaged
inline constexpr int32_t kDefaultPageSize = 4096;
inline constexpr int32_t kDefaultExtentPageCount = 8;

// ---- page header: 32 bytes at the start of every page but page 0 ---------------------------
inline constexpr int kPageHeaderSize = 32;
inline constexpr int kPhNextPage = 0;      // int32
inline constexpr int kPhChecksum = 4;      // uint32 over the stored (encrypted) data bytes
inline constexpr int kPhPageKind = 8;
inline constexpr int kPhCipher = 9;
inline constexpr int kPhChecksumKind = 10;
inline constexpr int kPhReserved = 11;     // 21 bytes

enum TKBXPageKind : uint8_t {
  pkDirectory = 1,
  pkGAM = 2,
  pkSGAM = 3,
  pkPFS = 4,
  pkPageMap = 5,
  pkFileData = 6,
};
enum TKBXCipherKind : uint8_t { ckNone = 0, ckRijndael = 1 };
enum TKBXChecksumKind : uint8_t { csXor = 0, csCRC16 = 1 };

// ---- password block: 172 bytes, in the file header and in directory entries ----------------
inline constexpr int kPasswordBlockSize = 172;
inline constexpr int kPbMasterKey = 0;        // 32 bytes sealed with the password
inline constexpr int kPbPasswordCopy = 32;    // 32 bytes sealed with the answer (never written)
inline constexpr int kPbMasterKeyCRC = 64;    // uint32: CRC-16 of the plain master key
inline constexpr int kPbPasswordCopyCRC = 68; // uint32
inline constexpr int kPbQuestion = 72;        // 100 bytes sealed with the question key
inline constexpr int kMasterKeySize = 32;
inline constexpr int kMaxPasswordLength = 32;
inline constexpr int kMaxQuestionLength = 100;
inline constexpr int kPageKeyLength = 33;     // master key + one NUL
using TKBXPasswordBlock = std::array<uint8_t, kPasswordBlockSize>;

// ---- compression level ids ----------------------------------------------------------------
enum TKBXCompressionLevel : uint8_t {
  kbxNone = 0,
  zlibFastest = 1,
  zlibNormal = 2,
  ppmNormal = 3,
  ppmMax = 4,
  zlibMax = 5,
  ppmFastest = 6,
  bzipFastest = 7,
  bzipNormal = 8,
  bzipMax = 9,
};
inline constexpr uint8_t kMaxCompressionLevel = 9;
inline constexpr int32_t kMaxCompressionBlockSize = 1572864;

// ---- compressed user file: a 128-byte header, then blocks with 16-byte headers ------------
inline constexpr std::string_view kCompressedSignature = "AACS";
inline constexpr int kCompressedHeaderSize = 128;
inline constexpr int kChBlockSize = 4;          // int32: uncompressed bytes per block
inline constexpr int kChBlockCount = 12;
inline constexpr int kChVersion = 16;
inline constexpr int kChLevel = 20;
inline constexpr int kChExtension = 23;
inline constexpr int kBlockHeaderSize = 16;
inline constexpr float kCompressedVersion = 2.0f;

// The header in front of every block of a compressed user file.
struct TKBXBlockHeader {
  int32_t CompressedSize = 0;    // bytes after this header
  int32_t UncompressedSize = 0;
  int32_t Checksum = 0;          // CRC-16 of the uncompressed bytes
  int32_t NextHeader = 0;        // position of the next block header
};

// ---- directory entry: 512 bytes ------------------------------------------------------------
inline constexpr int kDirEntrySize = 512;
inline constexpr int kDeFirstMapPage = 0;     // int32
inline constexpr int kDeSize = 4;             // int64
inline constexpr int kDeCreationTime = 12;
inline constexpr int kDeLastWriteTime = 20;
inline constexpr int kDeLastAccessTime = 28;
inline constexpr int kDeAttributes = 36;
inline constexpr int kDeParent = 40;          // slot of the folder, -1 for the root
inline constexpr int kDePasswordBlock = 48;
inline constexpr int kDeFolder = 220;
inline constexpr int kDeDeleted = 221;
inline constexpr int kDeEncrypted = 222;
inline constexpr int kDeName = 224;           // up to 259 bytes and a NUL
inline constexpr int kDeNameSize = 260;

}  // namespace kv::archive
