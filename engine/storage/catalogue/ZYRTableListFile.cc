/*
 * Keeps the catalogue of tables as an array of fixed-size records, stored back to back in one
 * cached internal file. Lookups and changes begin by loading the records again, and changes end by
 * writing the whole list back under the system session. The list in memory is thus only a working
 * copy, and an edit whose save failed is dropped by the next Load. OpenFile or CreateFile must
 * come first.
 */
#include "engine/storage/catalogue/ZYRTableListFile.h"

#include <algorithm>
#include <cstring>

#include "common/Collation.h"
#include "engine/base/runtime/ZYRException.h"
#include "engine/storage/catalogue/ZYRInternalFileFormat.h"
#include "engine/storage/definitions/ZYRMetaObjectDef.h"

namespace kv::engine {

std::string TZYRTableListRecord::GetName() const {
  // The first byte holds the name's length and the text follows without a terminator, so bytes
  // left over from a longer earlier name are ignored.
  return std::string(reinterpret_cast<const char*>(&Bytes[1]), Bytes[0]);
}

void TZYRTableListRecord::SetName(std::string_view Name) {
  const std::string_view cut = CutObjectName(Name, kMaxNameLength);
  Bytes[0] = uint8_t(cut.size());
  std::memcpy(&Bytes[1], cut.data(), cut.size());
}

int32_t TZYRTableListRecord::Get(int Offset) const { return LoadLE32s(&Bytes[size_t(Offset)]); }
void TZYRTableListRecord::Set(int Offset, int32_t Value) { StoreLE32(&Bytes[size_t(Offset)], Value); }

TZYRTableListFile::TZYRTableListFile(TZYRDiskPageManager* DiskPageManager)
    : FDiskPageManager(DiskPageManager), FFile(DiskPageManager, PageTypeIDTableList) {}

bool TZYRTableListFile::SameName(std::string_view A, std::string_view B) {
  // Equal bytes first: every lock of a table checks its own name so.
  return A == B || CollateEqualUtf8(A, B, true);
}

int32_t TZYRTableListFile::CreateFile() {
  FFile.CreateFile(SystemSessionID, ifformat::kOwnerTableList);
  return FFile.GetFirstPageNo();
}

// Passing false makes ReadFile go back to the pages at each Load, so changes made through another
// object are seen.
void TZYRTableListFile::OpenFile(int32_t FirstPageNo) { FFile.OpenFile(FirstPageNo, false); }

void TZYRTableListFile::Load() {
  FRecords.clear();
  FFile.ReadFile(SystemSessionID);
  const int32_t size = FFile.GetSize();
  if (size == 0) return;
  // A size that is not a whole number of records would leave a partial one at the end, so the file
  // is refused before anything is copied.
  if (size % TZYRTableListRecord::kSize != 0)
    throw EZYRException::CreateFmt(40002, "Invalid structure of TableListFile. File size = %d, record size = %d", size,
                                   TZYRTableListRecord::kSize);
  FRecords.resize(size_t(size / TZYRTableListRecord::kSize));
  for (size_t i = 0; i < FRecords.size(); ++i)
    std::memcpy(FRecords[i].Bytes.data(), FFile.GetBuffer() + i * TZYRTableListRecord::kSize,
                TZYRTableListRecord::kSize);
}

void TZYRTableListFile::Save() {
  // An empty list has no content to write, so the file is emptied instead, and Load then sees size
  // 0 and returns no records.
  if (FRecords.empty()) {
    FFile.EmptyFile(SystemSessionID);
    return;
  }
  FFile.SetBufferSize(int32_t(FRecords.size()) * TZYRTableListRecord::kSize);
  for (size_t i = 0; i < FRecords.size(); ++i)
    std::memcpy(FFile.GetBuffer() + i * TZYRTableListRecord::kSize, FRecords[i].Bytes.data(),
                TZYRTableListRecord::kSize);
  FFile.WriteFile(SystemSessionID);
}

bool TZYRTableListFile::TableExists(std::string_view Name) {
  TZYRTableListRecord unused;
  return FindTable(Name, unused);
}

int32_t TZYRTableListFile::AddTable(const TZYRTableListRecord& Record) {
  if (TableExists(Record.GetName()))
    throw EZYRException::CreateFmt(30394, "Cannot create table. Table '%s' already exists", Record.GetName());
  Load();
  FRecords.push_back(Record);
  Save();
  // The result is the number of records after the addition, not the new table's id.
  return int32_t(FRecords.size());
}

void TZYRTableListFile::DeleteTable(std::string_view Name) {
  Load();
  auto it = std::find_if(FRecords.begin(), FRecords.end(), [&](auto& r) { return SameName(r.GetName(), Name); });
  if (it == FRecords.end()) throw EZYRException::CreateFmt(40003, "Table '%s' is not found", std::string(Name));
  FRecords.erase(it);
  Save();
}

void TZYRTableListFile::RenameTable(std::string_view OldName, std::string_view NewName) {
  Load();
  // The name as the record will hold it: a longer one is cut, and the cut
  // name is the one that must not meet another table's.
  TZYRTableListRecord renamed;
  renamed.SetName(NewName);
  const std::string stored = renamed.GetName();
  bool found = false;
  for (const auto& r : FRecords) {
    // The old name is tested first, so a table can take a new name that SameName treats as equal
    // to its present one. A clash raises before any record is changed.
    if (SameName(r.GetName(), OldName)) {
      found = true;
    } else if (SameName(r.GetName(), stored)) {
      // Two records of one name could never be told apart again.
      throw EZYRException::CreateFmt(40004, "Cannot rename table. Table '%s' already exists", std::string(NewName));
    }
  }
  if (!found) throw EZYRException::CreateFmt(40003, "Table '%s' is not found", std::string(OldName));
  for (auto& r : FRecords)
    if (SameName(r.GetName(), OldName)) r.SetName(NewName);
  Save();
}

void TZYRTableListFile::GetTableNames(std::vector<std::string>& List) {
  Load();
  // Names are appended, so whatever the caller's list already holds is kept.
  for (const auto& r : FRecords) List.push_back(r.GetName());
}

int32_t TZYRTableListFile::GetNextTableID() {
  Load();
  // One more than the largest id in use, so an id never names two tables.
  int32_t largest = 0;
  for (const auto& r : FRecords) largest = std::max(largest, r.GetTableID());
  // Adding 1 to the largest 32-bit value would overflow. Otherwise ids 1 and 4 give 5, gaps are
  // not filled, and an empty list gives 1.
  if (largest == INT32_MAX)
    throw EZYRException::CreateFmt(40005, "Invalid structure of TableListFile. Table id = %d", largest);
  return largest + 1;
}

bool TZYRTableListFile::FindTable(std::string_view Name, TZYRTableListRecord& Record) {
  Load();
  for (const auto& r : FRecords)
    if (SameName(r.GetName(), Name)) {
      Record = r;
      return true;
    }
  // The caller's record is left untouched when no name matches.
  return false;
}

}  // namespace kv::engine
