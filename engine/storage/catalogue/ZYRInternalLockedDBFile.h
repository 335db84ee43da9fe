// TZYRInternalLockedDBFile: an internal file read and written in place in the
// database file, outside the page cache and transactions. Its content bytes
// double as lock bytes that processes take through their file handles, and
// byte 0 of its first page is the short mutex its owners hold while they
// look at several bytes.
//
// Invariants:
// - an open file's page list holds exactly ceil((size + 12) / D) pages, each
//   checked for range, type and cycles at open;
// - every range is enciphered as one piece: a range is read back with the
//   start and length it was written with; page headers and the 12-byte file
//   header are pieces of their own.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "engine/storage/pages/ZYRDiskPageManager.h"

namespace kv::engine {

class TZYRInternalLockedDBFile {
 public:
  TZYRInternalLockedDBFile(TZYRDiskPageManager* DiskPageManager, uint16_t PageType);

  int64_t CreateFile(int64_t Size, int32_t OwnerID);
  void OpenFile(int32_t FirstPageNo);
  void DeleteFile();

  void DirectReadBuffer(void* Buffer, int64_t Count, int64_t Position);
  void DirectWriteBuffer(const void* Buffer, int64_t Count, int64_t Position);

  bool LockFile();
  bool UnlockFile();
  // Whether a handle (this one included) holds the mutex now.
  bool IsFileLocked();
  bool LockByte(int64_t Position);
  bool UnlockByte(int64_t Position);
  bool IsByteLocked(int64_t Position);
  // Skip: a content position of the region left out of the question (-1: none).
  bool IsRegionLocked(int64_t Position, int64_t Count, int64_t Skip = -1);

  int32_t GetFirstPageNo() const { return FFirstPageNo; }
  int64_t GetSize() const { return FSize; }
  const std::vector<int32_t>& GetPageList() const { return FPageList; }

 private:
  void CheckOpened(const char* Operation) const;
  // Checks a range against the page list and the size with the given codes
  // (first page, last page, size) and message.
  void CheckRange(int64_t Position, int64_t Count, const int32_t (&Codes)[3], const char* Message) const;
  // The page and in-page offset (from the page start) of content position.
  void Locate(int64_t Position, int32_t& PageNo, uint16_t& Offset) const;
  bool ByteCheck(int64_t Position, bool CheckSize, int32_t Code) const;
  // The page and offset of a byte of the open file, checked as ByteCheck does.
  std::pair<int32_t, uint16_t> CheckedByte(const char* Operation, int64_t Position, bool CheckSize,
                                           int32_t Code) const;
  // Calls Part(page, file offset, buffer offset, length) for each page's part of a range.
  template <class F>
  void ForEachPart(int64_t Position, int64_t Count, F&& Part) const;

  TZYRDiskPageManager* FDiskPageManager;  // not owned
  int32_t FFirstPageNo = -1;              // -1 while closed
  uint16_t FPageType;
  int64_t FSize = 0;                      // content bytes
  std::vector<int32_t> FPageList;         // the chain in order
};

}  // namespace kv::engine
