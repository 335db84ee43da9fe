// TZYRPageOwnership: who reaches each page of a disk database, found by
// walking everything the catalogue leads to: the system directory and the
// files it names, and per table of the table list its metadata,
// most-updated, page-map and table-locks files, the TablePFS pages its map
// lists and the pages they give the table, the page links of those pages
// (item chains, the rest of large rows) and its index trees.
//
// Invariants of a sound file, which the walk checks:
// - every page is reached at most once: by a file's chain, a page map's
//   entry, one link, or one tree;
// - every page reached is in use in the free-space maps, and a link leads
//   to a page of the same table's map;
// - a page in use that is neither a map page nor reached is leaked: nothing
//   refers to it, so it can be given back.
// Damaged structures end their part of the walk with a problem reported
// instead of an error, so one damaged table does not hide the others.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kv::engine {

class TZYRDiskPageManager;
class TZYRPageVisibility;
struct TZYRSystemDirectoryEntry;
struct TZYRTableListRecord;

class TZYRPageOwnership {
 public:
  // Reads through Session (SystemSessionID: what is committed). Without
  // Rows the rows are not read: every row and item page is reached through
  // its table's map all the same, only chains shared by two rows go unseen.
  // Visibility (nil: every page checked) may vouch for the state counter
  // when no other process can change the file meanwhile.
  TZYRPageOwnership(TZYRDiskPageManager& Pages, int32_t Session, bool Rows = true,
                    TZYRPageVisibility* Visibility = nullptr);

  // Walks the whole file: the system directory's Catalogue entries and the
  // table list's Tables.
  void Walk(const std::vector<TZYRSystemDirectoryEntry>& Catalogue, const std::vector<TZYRTableListRecord>& Tables);

  // One line per fault found, empty for a sound file.
  const std::vector<std::string>& GetProblems() const { return FProblems; }
  // Pages in use that nothing reaches (valid only when there are no problems).
  std::vector<int32_t> GetLeakedPages() const;

 private:
  // Records that Owner reaches PageNo; false (a problem reported) when the
  // page is outside the file, a map page or reached already.
  bool Claim(int32_t PageNo, int32_t Owner);
  // A page and the pages its header's next links lead to.
  void ClaimChain(int32_t FirstPageNo, int32_t Owner);
  void ClaimTable(const TZYRTableListRecord& Table);
  // The table's map (Owner): its TablePFS pages, and the pages they give
  // the table (Rows), also added to Listed.
  void ClaimTableMap(const TZYRTableListRecord& Table, int32_t Owner, int32_t Rows, std::vector<int32_t>& Listed);
  // The chains the table's rows lead to (its items', and a large row's own
  // pages): each page of the table's map (Rows) on one chain at most.
  void ClaimRowChains(const TZYRTableListRecord& Table, int32_t Rows);
  // The roots stored in the table's most-updated file.
  std::vector<int32_t> IndexRoots(int32_t MostUpdatedPage);
  void ClaimTree(int32_t Root, int32_t Owner);
  int32_t NextLink(int32_t PageNo);
  int32_t AddOwner(std::string Name);
  void Problem(std::string Line);

  TZYRDiskPageManager& FPages;        // not owned
  int32_t FSession;
  bool FRows;                         // the rows' chains are walked
  TZYRPageVisibility* FVisibility;    // not owned; nil: pages checked at every fetch
  std::vector<uint8_t> FUse;          // per page: 0 free, 1 in use, 2 map page
  std::vector<int32_t> FOwner;        // per page: index into FOwners, -1 none
  std::vector<std::string> FOwners;   // descriptions, e.g. "table 'Notes' index 2"
  std::vector<std::string> FProblems;
};

}  // namespace kv::engine
