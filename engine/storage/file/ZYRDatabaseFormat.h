// Byte layout of a disk database file, read in one place.
//
//   B + 0          database header, 294 bytes (TZYRDatabaseHeader)
//   B + 294        u16 reserved length N (2 in every file we write), then N bytes
//   P = B + 298    page area: page n at P + n * page size
//
// B is the base offset: 0 for a plain database, the host file's length for a
// database embedded behind other data. The state and table-list lock bytes sit
// at the absolute file offsets header size + 2 and header size + 3 (296 and 297
// with the usual 294-byte header), whatever B is: they are not the reserved
// block's bytes when B > 0. All integers little-endian.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "common/Endian.h"

namespace kv::engine {

namespace dbformat {

// Database header (offsets from B).
constexpr char kSignature[4] = {'Z', 'Y', 'S', '2'};
constexpr int kHeaderSize = 294;
constexpr int kOffSignature = 0;
constexpr int kOffHeaderSize = 4;      // u16
constexpr int kOffVersion = 6;         // f64
constexpr int kOffPageSize = 14;       // u16
constexpr int kOffExtentPages = 16;    // u16
constexpr int kOffPageCount = 18;      // i32
constexpr int kOffStateCounter = 22;   // i32
constexpr int kOffKeyCheck = 26;       // 268-byte key-check block
constexpr int kKeyCheckSize = 268;
constexpr int kOffCryptoAlgorithm = 286;  // bytes of the key-check block read directly
constexpr int kOffCryptoMode = 287;
constexpr int kOffPasswordFlag = 288;
static_assert(kOffKeyCheck + kKeyCheckSize == kHeaderSize, "the key-check block ends the header");

constexpr double kFormatVersion = 4.06;
constexpr double kMinVersion = 1.299999;  // accepted: kMinVersion <= v <= kMaxVersion
constexpr double kMaxVersion = 100.00001;

constexpr uint16_t kReservedLength = 2;  // N of every file we write
// The state lock byte with the usual header (header size + 2, absolute); the
// table-list lock byte follows it.
constexpr int64_t kStateLockOffset = kHeaderSize + 2;

// Page header: the first 40 bytes of every page except B-tree index pages.
constexpr char kPageSignature[4] = {'Z', 'Y', 'S', 'P'};
constexpr int kPageHeaderSize = 40;
constexpr int kPageOffSignature = 0;
constexpr int kPageOffReserved0 = 4;   // i32, 0
constexpr int kPageOffType = 8;        // u16
constexpr int kPageOffNextPage = 10;   // i32, -1 = none
constexpr int kPageOffReserved14 = 14; // i32, 0
constexpr int kPageOffReserved18 = 18; // 4 bytes, 0
constexpr int kPageOffOwner = 22;      // i32, -1 = none
constexpr int kPageOffReserved26 = 26; // i32, -1
constexpr int kPageOffReserved30 = 30; // u16, 0

constexpr int32_t kOwnerFreeSpaceMaps = -5;

// Smallest page we accept: one data byte behind the page header.
constexpr int kMinPageSize = kPageHeaderSize + 1;
constexpr int kMinExtentPageCount = 4;

}  // namespace dbformat

// Page types (u16 at page offset 8).
enum TZYRPageType : uint16_t {
  PageTypeIDUnknown = 0,
  PageTypeIDEmpty = 1,
  PageTypeIDGAM = 2,
  PageTypeIDSGAM = 3,
  PageTypeIDPFS = 4,
  PageTypeIDFileSystemDirectory = 5,
  PageTypeIDActiveSessionList = 6,
  PageTypeIDTableList = 7,
  PageTypeIDTablePFSMap = 8,
  PageTypeIDTableLocks = 9,
  PageTypeIDTableDataSmall = 10,
  PageTypeIDTableDataLarge = 11,
  PageTypeIDTableRows = 12,
  PageTypeIDTablePFS = 13,
  ZYRPageTypeIDTableMetadata = 14,
  ZYRPageTypeIDTableMostUpdated = 15,
};

// The engine's names of the page types, indexed by type number.
inline constexpr std::array<std::string_view, 16> kPageTypeNames = {
    "PageTypeIDUnknown",           "PageTypeIDEmpty",
    "PageTypeIDGAM",               "PageTypeIDSGAM",
    "PageTypeIDPFS",               "PageTypeIDFileSystemDirectory",
    "PageTypeIDActiveSessionList", "PageTypeIDTableList",
    "PageTypeIDTablePFSMap",       "PageTypeIDTableLocks",
    "PageTypeIDTableDataSmall",    "PageTypeIDTableDataLarge",
    "PageTypeIDTableRows",         "PageTypeIDTablePFS",
    "ZYRPageTypeIDTableMetadata",  "ZYRPageTypeIDTableMostUpdated"};

// The database header as held in memory.
struct TZYRDatabaseHeader {
  std::array<uint8_t, dbformat::kHeaderSize> Bytes{};

  bool HasSignature() const {
    return std::memcmp(&Bytes[dbformat::kOffSignature], dbformat::kSignature, 4) == 0;
  }
  uint16_t HeaderSize() const { return LoadLE16(&Bytes[dbformat::kOffHeaderSize]); }
  double Version() const { return LoadLEDouble(&Bytes[dbformat::kOffVersion]); }
  uint16_t PageSize() const { return LoadLE16(&Bytes[dbformat::kOffPageSize]); }
  uint16_t ExtentPageCount() const { return LoadLE16(&Bytes[dbformat::kOffExtentPages]); }
  int32_t PageCount() const { return LoadLE32s(&Bytes[dbformat::kOffPageCount]); }
  int32_t StateCounter() const { return LoadLE32s(&Bytes[dbformat::kOffStateCounter]); }
  uint8_t CryptoAlgorithm() const { return Bytes[dbformat::kOffCryptoAlgorithm]; }
  uint8_t CryptoMode() const { return Bytes[dbformat::kOffCryptoMode]; }
  bool PasswordFlag() const { return Bytes[dbformat::kOffPasswordFlag] == 1; }
  uint8_t* KeyCheckBlock() { return &Bytes[dbformat::kOffKeyCheck]; }
  const uint8_t* KeyCheckBlock() const { return &Bytes[dbformat::kOffKeyCheck]; }

  void SetPageSize(uint16_t v) { StoreLE16(&Bytes[dbformat::kOffPageSize], v); }
  void SetExtentPageCount(uint16_t v) { StoreLE16(&Bytes[dbformat::kOffExtentPages], v); }
  void SetPageCount(int32_t v) { StoreLE32(&Bytes[dbformat::kOffPageCount], v); }
  void SetStateCounter(int32_t v) { StoreLE32(&Bytes[dbformat::kOffStateCounter], v); }

  // A new database's values: signature, header size, version, zero counts,
  // key-check block of zeros (not encrypted).
  void InitNew() {
    Bytes.fill(0);
    std::memcpy(Bytes.data(), dbformat::kSignature, 4);
    StoreLE16(&Bytes[dbformat::kOffHeaderSize], dbformat::kHeaderSize);
    StoreLEDouble(&Bytes[dbformat::kOffVersion], dbformat::kFormatVersion);
  }
};

// True when a version read from a header is one this engine accepts.
inline bool IsAcceptedVersion(double v) {
  return v >= dbformat::kMinVersion && v <= dbformat::kMaxVersion;
}

}  // namespace kv::engine
