// TZYRTablePFSMapFile: a table's list of TablePFS pages with the rows each
// describes, kept in a cached internal file:
//   0 i32 TrackedPageCount, then k items {i32 TablePFS page, i32 row count}
//   in coverage order; no items is stored as an empty file.
// A load checks the stored size, count and page numbers before use.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/storage/pages/ZYRPageManager.h"
#include "engine/storage/pages/ZYRPageVisibility.h"
#include "engine/storage/catalogue/ZYRInternalDBFile.h"

namespace kv::engine {

struct TZYRTablePFSMapItem {
  int32_t PageNo = -1;
  int32_t RowCount = 0;
  bool operator==(const TZYRTablePFSMapItem&) const = default;
};

// A snapshot of the map in memory.
struct TZYRTablePFSMapState {
  int32_t TrackedPageCount = 0;
  int32_t Count = 0;
  std::vector<TZYRTablePFSMapItem> Items;
};

class TZYRTablePFSMapFile {
 public:
  static constexpr int kItemSize = 8;

  TZYRTablePFSMapFile(TZYRPageManager* PageManager, TZYRPageVisibility* Visibility = nullptr);

  int32_t CreateFile(int32_t OwnerID);
  void OpenFile(int32_t FirstPageNo, bool KeepLoaded);
  void DeleteFile(int32_t SessionID, int32_t FirstPageNo);
  void Load(int32_t SessionID);
  void Save(int32_t SessionID);
  void EmptyFile(int32_t SessionID);
  void AddPage(int32_t SessionID, int32_t PageNo);
  int64_t GetRowCount() const;

  std::unique_ptr<TZYRTablePFSMapState> SaveState() const;
  // The same into a state kept for it (its room is used again).
  void SaveState(TZYRTablePFSMapState& Into) const;
  void RestoreState(const TZYRTablePFSMapState* State);
  static void FreeState(std::unique_ptr<TZYRTablePFSMapState>& State) { State.reset(); }

  int32_t GetCount() const { return int32_t(Items.size()); }

  // Open to the table page maps, which keep them up to date.
  int32_t TrackedPageCount = 0;
  std::vector<TZYRTablePFSMapItem> Items;

 private:
  TZYRPageManager* FPageManager;  // not owned
  TZYRInternalDBFile FFile;       // page type 8
};

}  // namespace kv::engine
