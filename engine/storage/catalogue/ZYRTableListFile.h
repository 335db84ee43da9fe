// TZYRTableListFile: the catalogue of a disk database's tables, one 544-byte
// record per table in creation order, kept in a cached internal file under
// the system session. Every operation reads the whole list first and, when
// it changes the list, writes it back last, so a failure leaves the file as
// it was. Callers hold the database's table-list lock between the two.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/pages/ZYRDiskPageManager.h"
#include "engine/storage/catalogue/ZYRInternalDBFile.h"

namespace kv::engine {

// One table's record, kept as its stored bytes:
//   0 name length, 1..255 name bytes (bytes past the length keep what they
//   held), 256 i32 table id, 260/264/268/272 i32 first pages of the
//   metadata, most-updated, PFS-map and table-locks files, 276 268 zeros.
struct TZYRTableListRecord {
  static constexpr int kSize = 544;
  static constexpr int kMaxNameLength = 255;
  static constexpr int kOffTableID = 256;
  static constexpr int kOffMetadataPage = 260;
  static constexpr int kOffMostUpdatedPage = 264;
  static constexpr int kOffPFSMapPage = 268;
  static constexpr int kOffTableLocksPage = 272;

  std::array<uint8_t, kSize> Bytes{};

  std::string GetName() const;
  // Stores Name cut to 255 bytes, never inside a UTF-8 sequence.
  void SetName(std::string_view Name);
  int32_t GetTableID() const { return Get(kOffTableID); }
  void SetTableID(int32_t v) { Set(kOffTableID, v); }
  int32_t GetMetadataPage() const { return Get(kOffMetadataPage); }
  void SetMetadataPage(int32_t v) { Set(kOffMetadataPage, v); }
  int32_t GetMostUpdatedPage() const { return Get(kOffMostUpdatedPage); }
  void SetMostUpdatedPage(int32_t v) { Set(kOffMostUpdatedPage, v); }
  int32_t GetPFSMapPage() const { return Get(kOffPFSMapPage); }
  void SetPFSMapPage(int32_t v) { Set(kOffPFSMapPage, v); }
  int32_t GetTableLocksPage() const { return Get(kOffTableLocksPage); }
  void SetTableLocksPage(int32_t v) { Set(kOffTableLocksPage, v); }

 private:
  int32_t Get(int Offset) const;
  void Set(int Offset, int32_t Value);
};

class TZYRTableListFile {
 public:
  explicit TZYRTableListFile(TZYRDiskPageManager* DiskPageManager);

  int32_t CreateFile();
  void OpenFile(int32_t FirstPageNo);
  void Load();
  void Save();
  bool TableExists(std::string_view Name);
  int32_t AddTable(const TZYRTableListRecord& Record);
  void DeleteTable(std::string_view Name);
  void RenameTable(std::string_view OldName, std::string_view NewName);
  void GetTableNames(std::vector<std::string>& List);
  int32_t GetNextTableID();
  bool FindTable(std::string_view Name, TZYRTableListRecord& Record);

  const std::vector<TZYRTableListRecord>& GetRecords() const { return FRecords; }
  // Whether two table names are the same name (letter case aside).
  static bool SameName(std::string_view A, std::string_view B);

 private:
  TZYRDiskPageManager* FDiskPageManager;    // not owned
  TZYRInternalDBFile FFile;                 // page type 7
  std::vector<TZYRTableListRecord> FRecords;  // refilled by every load
};

}  // namespace kv::engine
