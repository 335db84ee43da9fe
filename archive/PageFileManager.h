// TPageFileManager: the archive file as an array of fixed-size pages over a
// TKBXHugeFile. It owns the 256-byte file header (page 0), creates and opens
// archives, reads and writes single pages with a checksum of their stored
// bytes and optional Rijndael sealing, and grows the file by whole pages.
//
// Invariants: page n starts at n x page size; page 0 holds only the header;
// every other page read or written lies in 1 .. total page count - 1; a page's
// checksum covers its bytes as stored (after sealing); the header on disk is
// rewritten whole, with its checksum, whenever it changes. The page read last
// is kept until a write, a cut or the archive's next open or close of a
// stored file (ForgetLastPage). A reader that walks many files in page
// order (an export) may turn on read-ahead: a page not kept is then read
// with the pages behind it in one call, and those are kept, across files,
// until a write or cut of any of them or until read-ahead is turned off.
//
// Write batches: between BeginBatch and the matching EndBatch, pages and the
// header are not written at once but kept as they would be stored; a page
// written again replaces its kept bytes, reads see the kept bytes, and the
// batch's end (or more than kBatchLimit bytes kept, a flush, a rename or a
// cut of the file) writes them out in page order, runs of adjacent whole
// pages in one call each. The bytes that reach the file are the same as
// without a batch; only the number and order of writes differ.
#pragma once

#include <array>
#include <map>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/KBXCipher.h"
#include "archive/KBXFormat.h"
#include "archive/KBXHugeFile.h"

namespace kv::archive {

// The decoded 256-byte file header.
struct TKBXFileHeader {
  float Version = kFormatVersion;
  int32_t PageSize = kDefaultPageSize;
  int32_t ExtentPageCount = kDefaultExtentPageCount;
  int32_t FirstManagedPage = 1;
  int32_t GAMPageCount = 0;
  int32_t PFSPageCount = 0;
  int32_t DirPageCount = 0;
  int32_t FirstDirPage = 0;
  int32_t DirEntryCount = 0;
  int32_t TotalPageCount = 1;
  TKBXPasswordBlock PasswordBlock{};
  uint8_t Encrypted = 0;
  uint8_t CompressionLevel = 0;
  std::array<uint8_t, 30> Reserved{};

  void Encode(uint8_t* Out) const;  // 256 bytes, checksum included
  void Decode(const uint8_t* In);
};

// The 32-byte page header.
struct TKBXPageHeader {
  int32_t NextPage = -1;
  uint32_t DataChecksum = 0;
  uint8_t PageKind = 0;
  uint8_t Cipher = ckNone;
  uint8_t ChecksumKind = csXor;
  std::array<uint8_t, 21> Reserved{};
};

// A page in memory: its header and a data buffer of D bytes (empty = nil).
struct TKBXPageRecord {
  TKBXPageHeader Header;
  std::vector<uint8_t> Data;
};

class TPageFileManager {
 public:
  static constexpr uint16_t kModeCreate = 0xFFFF;

  // Mode 0xFFFF creates; any other opens ((Mode & 3) == 0 read-only, Mode &
  // 0x10 exclusive). FindEmbedded lets an open find an archive appended to a
  // program (the restore program); an ordinary open needs it at offset 0.
  TPageFileManager(const std::string& FileName, uint16_t Mode, const std::string& Password,
                   const std::string& Question, const std::string& Answer, bool InMemory,
                   int32_t PageSize = kDefaultPageSize,
                   int32_t ExtentPageCount = kDefaultExtentPageCount, int64_t PartSize = -1,
                   bool FindEmbedded = false);
  // Opens a damaged archive read-only to salvage it: damaged part headers are
  // read past, and a file header that fails its checks is replaced by one made
  // from what the pages confirm (the page size under which their headers and
  // checksums hold, the extent size page 1 confirms, the file's page count,
  // encryption as the directory pages are sealed, the password block as
  // found). Raises when no page can be found.
  struct TSalvage {};
  TPageFileManager(const std::string& FileName, const std::string& Password, TSalvage);
  ~TPageFileManager();
  bool HeaderDamaged() const { return FHeaderDamaged; }
  // Lines on the damaged part headers a salvage open read past.
  const std::string& SalvageNotes() const { return FSalvageNotes; }

  void LoadHeader();
  bool CheckHeader();
  void SaveHeader();

  // Size < 0: D bytes; 0: the header alone. Key empty: the page key. With
  // ExpectKind, a header whose kind, cipher or checksum kind is not the one
  // that kind is written with makes the page damaged (last error -11).
  bool ReadPage(TKBXPageRecord& Page, int32_t PageNo, bool NoDecrypt = false,
                const std::string& Key = std::string(), int32_t Size = -1, uint8_t ExpectKind = 0);
  bool WritePage(TKBXPageRecord& Page, int32_t PageNo, const std::string& Key = std::string(),
                 int32_t Size = -1);
  bool EncodeBuffer(uint8_t* Data, int32_t Length, const std::string& Key, uint8_t Cipher);
  bool DecodeBuffer(uint8_t* Data, int32_t Length, const std::string& Key, uint8_t Cipher);
  bool AddPages(int32_t Count);

  // Nested write batches (see above). EndBatch of the outermost one writes
  // the kept pages and raises when that fails.
  void BeginBatch() { ++FBatchDepth; }
  void EndBatch();
  // Writes the kept pages and header now; raises when a write fails.
  void WriteKept();
  // The page read last is kept as read, so the reads of one stored file that
  // meet on its first page (compressed-file header, block header, block)
  // read the file once; it is dropped by any write or cut of that page, and
  // by the archive whenever a stored file is opened or closed, so it never
  // outlives one use of a file.
  void ForgetLastPage() { FLastPageNo = 0; }
  // Read-ahead of about Bytes (whole pages, at least one) for each page not
  // kept; 0 turns it off and drops what it kept.
  void SetReadAhead(int64_t Bytes);
  // Reads Count pages from From with one call into the read-ahead window,
  // where the next reads of them find them (nothing when From is there already).
  void ReadAhead(int32_t From, int32_t Count);
  static constexpr size_t kBatchLimit = size_t(2) << 20;

  int32_t GetPageDataSize() const { return FHeader.PageSize - kPageHeaderSize; }
  int64_t GetPagePosition(int32_t PageNo) const { return int64_t(PageNo) * FHeader.PageSize; }
  int64_t GetDiskFreeSpace() const;
  void InitPage(TKBXPageRecord& Page) const;
  static void FreePage(TKBXPageRecord& Page) { Page.Data = std::vector<uint8_t>(); }
  bool RenameFile(const std::string& NewName);
  bool DeleteFiles() { return FFile->DeleteFiles(); }
  void Flush() {
    WriteKept();
    FFile->Flush();
  }
  void TruncateFile(int64_t Size);

  // True when Password opens this archive: not encrypted, or the password
  // block accepts it and the first directory page unseals to sane entries
  // (the block's 16-bit check alone lets one wrong password in 65,536 through).
  bool IsPasswordValid(const std::string& Password);
  // The page key unseals directory page PageNo into entries that hold
  // together: one of its first Entries slots sane with a parent below
  // SlotCount (no Entries: an empty first slot). True as well when the page
  // is damaged.
  bool DirectoryPageOpensWith(int32_t PageNo, const std::string& PageKey, int32_t Entries,
                              int32_t SlotCount);

  TKBXFileHeader& Header() { return FHeader; }
  const TKBXFileHeader& Header() const { return FHeader; }
  bool ReadOnly() const { return FReadOnly; }
  bool Exclusive() const { return FExclusive; }
  const std::string& PageKey() const { return FPageKey; }
  int32_t LastError() const { return FLastError; }
  const std::string& FileName() const { return FFileName; }
  bool InMemory() const { return FInMemory; }
  int64_t GetArchiveSize() const { return FFile->GetSize(); }
  TKBXHugeFile& File() { return *FFile; }

 private:
  bool HeaderFieldsSane() const;
  // A header that passed its checks states the page size and encryption the pages show.
  bool PagesConfirmHeader();
  int32_t ProbeExtentPageCount(int32_t Stated);
  uint8_t ProbeEncrypted(const TKBXFileHeader& Raw);
  bool PageHeaderFits(const TKBXPageHeader& H, uint8_t ExpectKind) const;
  // The candidate page key unseals the first directory page into sane entries.
  bool DirectoryOpensWith(const std::string& PageKey);
  TCipher_Rijndael& CipherFor(const std::string& Key);
  void WriteHeaderNow();

  std::unique_ptr<TKBXHugeFile> FFile;  // the logical archive file
  std::string FFileName;                // path of part 0
  bool FInMemory = false;               // the archive lives in memory
  TKBXFileHeader FHeader;               // decoded header
  bool FReadOnly = false;               // (Mode & 3) == 0
  bool FExclusive = false;              // Mode & 0x10
  std::string FPageKey;                 // 33 bytes, empty without a usable password
  std::string FPassword;                // password given at opening
  int32_t FLastError = 0;               // 0 or a negative code of KBXErrors.h
  bool FHeaderDamaged = false;          // opened for salvage with a header made up
  std::string FSalvageNotes;            // damaged part headers a salvage open read past
  std::string FCipherKey;               // key string of the cached cipher
  std::optional<TCipher_Rijndael> FCipher;  // keyed once per key string, copied per page
  std::vector<uint8_t> FReadBuffer;         // a page's header and data as read
  std::vector<uint8_t> FWriteBuffer;        // a page, or a run of pages, as written
  int32_t FLastPageNo = 0;                  // the page read last (0: none)
  int32_t FLastPageGot = 0;                 // its bytes read (header and data)
  std::vector<uint8_t> FLastPage;           // those bytes, as on disk
  int32_t FReadAheadPages = 1;              // pages a read takes (1: no read-ahead)
  int32_t FWindowFirst = 0;                 // first page read ahead
  int32_t FWindowPages = 0;                 // whole pages read ahead (0: none)
  std::vector<uint8_t> FWindow;             // their bytes, as on disk
  int FBatchDepth = 0;                      // open write batches
  std::map<int32_t, std::vector<uint8_t>> FKept;  // pages of the batch: header and data written so far
  size_t FKeptBytes = 0;                    // their bytes
  bool FHeaderKept = false;                 // the file header changed in the batch
};

}  // namespace kv::archive
