/*
 * Accounts for the pages of an open database file by walking from the catalogue to what it reaches
 * and giving each reached page one owner. Walk takes the page use from the free-space manager,
 * claims the system directory and catalogue chains, then each table's own chains, page map and
 * index trees. Links between a table's data pages and, when asked for, the chains of its rows are
 * checked against owners already set rather than claimed again. Use and owner arrays are indexed
 * by page number, and owner values index the list of names. Leaked pages are those in use without
 * an owner, so they mean something only after Walk.
 */
#include "engine/storage/database/ZYRPageOwnership.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "common/Endian.h"
#include "engine/base/runtime/ZYRBitRoutines.h"
#include "engine/base/runtime/ZYRException.h"
#include "engine/base/streams/ZYRMemoryStream.h"
#include "engine/base/streams/ZYRStreamRoutines.h"
#include "engine/storage/file/ZYRDatabaseFormat.h"
#include "engine/storage/pages/ZYRDatabaseFreeSpaceManager.h"
#include "engine/storage/pages/ZYRDiskPageManager.h"
#include "engine/storage/catalogue/ZYRSystemDirectory.h"
#include "engine/storage/catalogue/ZYRTableListFile.h"
#include "engine/storage/definitions/ZYRIndexDefs.h"
#include "engine/storage/definitions/ZYRSequenceDef.h"
#include "engine/storage/index/ZYRBTreeFormat.h"
#include "engine/storage/rows/ZYRDiskRecordManager.h"
#include "engine/storage/rows/ZYRDiskRecordTable.h"
#include "engine/storage/rows/ZYRNavigationInfo.h"
#include "engine/storage/tables/ZYRTableMetadataFile.h"
#include "engine/storage/tables/ZYRTablePageMapsManager.h"

namespace kv::engine {

namespace {

// A page taken for reading and given back at the end of the scope.
class TPageRead {
 public:
  TPageRead(TZYRDiskPageManager& Pages, int32_t Session, int32_t PageNo, TZYRPageVisibility* Visibility)
      : FPages(Pages), FPage(Pages.GetPage(Session, PageNo, Visibility)) {}
  // A destructor that lets an exception out ends the process, and this one may run while a failed
  // read is already unwinding, so a failing release is swallowed.
  ~TPageRead() {
    try {
      FPages.ReleasePage(FPage);
    } catch (...) {
    }
  }
  // A copy would release the same page a second time.
  TPageRead(const TPageRead&) = delete;
  TPageRead& operator=(const TPageRead&) = delete;
  const uint8_t* Bytes() const { return FPage->GetBuffer(); }

 private:
  TZYRDiskPageManager& FPages;
  TZYRPage* FPage;
};

// A stored table as its record manager needs it, its definitions read from
// its metadata file.
class TStoredTable : public TZYRDiskRecordTable {
 public:
  // Builds the definitions in the constructor, so a table whose metadata cannot be read throws
  // before any row is touched. Walk turns that into a problem line for the table.
  TStoredTable(TZYRDiskPageManager& Pages, int32_t Session, const TZYRTableListRecord& Table)
      : FName(Table.GetName()), FID(Table.GetTableID()) {
    TZYRMemoryStream stream;
    TZYRTableMetadataFile(&Pages).ReadToStream(Session, Table.GetMetadataPage(), stream);
    // The version from the file header is set before the load, and the record layout is computed
    // last, from the loaded definitions.
    FDefs.SetFormatVersion(Pages.GetHeader().Version());
    FDefs.LoadFromStream(stream);
    FDefs.CalcRecordLayout();
  }
  const std::string& GetTableName() const override { return FName; }
  int32_t GetTableID() const override { return FID; }
  const TZYRFieldDefs& GetFieldDefs() const override { return FDefs; }
  TZYRBLOBDataBlocks& GetBLOBDataBlocks() override { return FBlocks; }
  int32_t GetRandomSearchRetryCount() const override { return 0; }
  TZYRPageVisibility* GetPageVisibility() override { return nullptr; }
  bool GetOpenExclusive() const override { return false; }

 private:
  std::string FName;
  int32_t FID;
  TZYRFieldDefs FDefs;
  TZYRBLOBDataBlocks FBlocks;
};

// Rethrows the stored exception because its type can only be examined in a handler. Anything not
// derived from std::exception has no text to take.
std::string What(const std::exception_ptr& Failure) {
  try {
    std::rethrow_exception(Failure);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown failure";
  }
}

}  // namespace

// Rows decides whether ClaimTable also reads every row to follow its chains, which costs a pass
// over the table's data. Without it only the page map and the links between its pages are checked.
TZYRPageOwnership::TZYRPageOwnership(TZYRDiskPageManager& Pages, int32_t Session, bool Rows,
                                     TZYRPageVisibility* Visibility)
    : FPages(Pages), FSession(Session), FRows(Rows), FVisibility(Visibility) {}

int32_t TZYRPageOwnership::AddOwner(std::string Name) {
  // Names are only appended, so an index handed out earlier keeps naming the same owner.
  FOwners.push_back(std::move(Name));
  return int32_t(FOwners.size() - 1);
}

void TZYRPageOwnership::Problem(std::string Line) { FProblems.push_back(std::move(Line)); }

void TZYRPageOwnership::Walk(const std::vector<TZYRSystemDirectoryEntry>& Catalogue,
                             const std::vector<TZYRTableListRecord>& Tables) {
  TZYRDatabaseFreeSpaceManager* maps = FPages.GetFreeSpaceManager();
  if (maps == nullptr) throw EZYRException(10566, "Nil pointer occured");
  FUse = maps->GetPageUse();
  FOwner.assign(FUse.size(), -1);
  ClaimChain(3, AddOwner("system directory"));
  for (const TZYRSystemDirectoryEntry& e : Catalogue)
    ClaimChain(e.FirstPageNo, AddOwner("catalogue file " + std::to_string(e.FileKind)));
  for (const TZYRTableListRecord& t : Tables) {
    // A failure is kept to its table so the others are still walked. Pages the table had not yet
    // claimed then stay unowned, so the leaked list can be trusted only when no problem was
    // recorded. A failure in the catalogue chains above is not caught and leaves Walk.
    try {
      ClaimTable(t);
    } catch (...) {
      Problem("table '" + t.GetName() + "' cannot be walked: " + What(std::current_exception()));
    }
  }
  // Claim accepts a page marked free, so the walk carries on through it. The mismatch is reported
  // here once, after all claims are in.
  for (size_t n = 0; n < FUse.size(); ++n)
    if (FOwner[n] != -1 && FUse[n] == 0)
      Problem("page " + std::to_string(n) + " reached and marked free: " + FOwners[size_t(FOwner[n])]);
}

// Use 1 is an ordinary page in use, 0 is free and 2 is a free-space map page, which has no owner
// by design. With use {2, 1, 1, 0} and owners {-1, 4, -1, -1} only page 2 is returned.
std::vector<int32_t> TZYRPageOwnership::GetLeakedPages() const {
  std::vector<int32_t> leaked;
  for (size_t n = 0; n < FUse.size(); ++n)
    if (FUse[n] == 1 && FOwner[n] == -1) leaked.push_back(int32_t(n));
  return leaked;
}

bool TZYRPageOwnership::Claim(int32_t PageNo, int32_t Owner) {
  const std::string& who = FOwners[size_t(Owner)];
  // The range is checked first because the number comes from the file and indexes both arrays
  // below.
  if (PageNo < 0 || size_t(PageNo) >= FUse.size()) {
    Problem("page " + std::to_string(PageNo) + " reached outside the file: " + who);
    return false;
  }
  if (FUse[size_t(PageNo)] == 2) {
    Problem("page " + std::to_string(PageNo) + " is a free-space map page, reached by " + who);
    return false;
  }
  int32_t& owner = FOwner[size_t(PageNo)];
  if (owner != -1) {
    Problem("page " + std::to_string(PageNo) + " reached twice: " + FOwners[size_t(owner)] + " and " + who);
    return false;
  }
  owner = Owner;
  return true;
}

// The link is read signed so that the end marker -1 comes back as -1. The page is released on
// return, so following a chain holds one page at a time.
int32_t TZYRPageOwnership::NextLink(int32_t PageNo) {
  TPageRead page(FPages, FSession, PageNo, FVisibility);
  return LoadLE32s(page.Bytes() + dbformat::kPageOffNextPage);
}

// A first page of -1 is an empty chain and claims nothing. Each page is claimed before its link is
// read, so a number outside the file is never fetched. For 5 -> 9 -> 5 the pages 5 and 9 are
// claimed, then the second claim of 5 is reported and ends the walk.
void TZYRPageOwnership::ClaimChain(int32_t FirstPageNo, int32_t Owner) {
  // Claims stop a loop: its first page is reached twice.
  for (int32_t p = FirstPageNo; p != -1; p = NextLink(p))
    if (!Claim(p, Owner)) return;
}

void TZYRPageOwnership::ClaimTable(const TZYRTableListRecord& Table) {
  const std::string name = "table '" + Table.GetName() + "'";
  ClaimChain(Table.GetMetadataPage(), AddOwner(name + " metadata"));
  ClaimChain(Table.GetMostUpdatedPage(), AddOwner(name + " most-updated file"));
  ClaimChain(Table.GetTableLocksPage(), AddOwner(name + " table-locks file"));
  std::vector<int32_t> listed;
  const int32_t rows = AddOwner(name + " rows and items");
  // The map must be claimed before the link check and the row walk below, since both recognise the
  // table's pages by the rows owner it sets.
  ClaimTableMap(Table, AddOwner(name + " page map"), rows, listed);
  // Item chains and large rows link their pages: each page of the table's
  // map is the next of one page at most, and a link stays in the map.
  std::vector<int32_t> linkedFrom(FUse.size(), -1);
  for (int32_t p : listed) {
    int32_t type = 0, next = -1;
    {
      TPageRead page(FPages, FSession, p, FVisibility);
      type = LoadLE16(page.Bytes() + dbformat::kPageOffType);
      next = LoadLE32s(page.Bytes() + dbformat::kPageOffNextPage);
    }
    // Pages of small items are left out of the link check, and -1 means there is no next page.
    if (type == PageTypeIDTableDataSmall || next == -1) continue;
    if (next < 0 || size_t(next) >= FUse.size() || FOwner[size_t(next)] != rows) {
      Problem("page " + std::to_string(next) + " linked from page " + std::to_string(p) + " of " + name +
              " is not in its map");
    } else if (linkedFrom[size_t(next)] != -1) {
      Problem("page " + std::to_string(next) + " reached twice: linked from pages " +
              std::to_string(linkedFrom[size_t(next)]) + " and " + std::to_string(p) + " of " + name);
    } else {
      linkedFrom[size_t(next)] = p;
    }
  }
  if (FRows) ClaimRowChains(Table, rows);
  // Numbers follow the list of roots, which leaves out indexes without a root page, so "index 2"
  // is the second index that has one.
  int32_t index = 0;
  for (int32_t root : IndexRoots(Table.GetMostUpdatedPage()))
    ClaimTree(root, AddOwner(name + " index " + std::to_string(++index)));
}

// Claims the map's own pages for Owner and the data pages it lists for Rows. Listed receives only
// pages whose claim succeeded, so a page already owned elsewhere is reported once and not examined
// further.
void TZYRPageOwnership::ClaimTableMap(const TZYRTableListRecord& Table, int32_t Owner, int32_t Rows,
                                      std::vector<int32_t>& Listed) {
  ClaimChain(Table.GetPFSMapPage(), Owner);
  TZYRTablePageMapsManager maps(&FPages, Table.GetTableID(), 0, FVisibility);
  maps.OpenMap(Table.GetPFSMapPage(), false);
  maps.LoadMap(FSession);
  for (const TZYRTablePFSMapItem& item : maps.GetMap().Items)
    if (!Claim(item.PageNo, Owner)) return;  // its entries cannot be trusted
  // The tracked count is cut to the pages the file has: 500 tracked in a file of 300 pages looks
  // at pages 0 to 299.
  const int32_t tracked = std::min<int32_t>(maps.GetMap().TrackedPageCount, int32_t(FUse.size()));
  for (int32_t p = 0; p < tracked; ++p)
    if (maps.GetPageValue(FSession, p) != TZYRTablePageMapsManager::kNoPage && Claim(p, Rows)) Listed.push_back(p);
}

// Reads the table row by row and follows the page chains that start at a row or at its out-of-row
// fields. The pages already belong to Rows through the map, so calling Claim here would report
// every one as reached twice; reachedBy keeps the second level of ownership instead.
void TZYRPageOwnership::ClaimRowChains(const TZYRTableListRecord& Table, int32_t Rows) {
  TStoredTable table(FPages, FSession, Table);
  const TZYRFieldDefs& fields = table.GetFieldDefs();
  TZYRDiskRecordManager manager(Table.GetPFSMapPage(), fields.GetRecordBufferSize(), fields.GetDiskRecordSize(), &FPages,
                                &table);
  manager.LoadMap(FSession);
  std::vector<int32_t> reachedBy(FUse.size(), -1);  // per page: the row page whose chain reached it
  std::vector<uint8_t> record(size_t(fields.GetRecordBufferSize())), disk(size_t(manager.GetDiskRecordBufferSize()));
  const std::string name = "table '" + Table.GetName() + "'";
  // A chain's pages belong to the table and to no other chain.
  auto chain = [&](int32_t First, const TZYRRecordID& Row) {
    const std::string who = "the row at page " + std::to_string(Row.PageNo) + " item " + std::to_string(Row.ItemNo);
    for (int32_t p = First, n = 0; p != -1; ++n) {
      if (p < 0 || size_t(p) >= FUse.size() || FOwner[size_t(p)] != Rows) {
        Problem("page " + std::to_string(p) + " of a chain of " + who + " of " + name + " is not in its map");
        return;
      }
      int32_t type = 0, next = -1;
      {
        TPageRead page(FPages, FSession, p, FVisibility);
        type = LoadLE16(page.Bytes() + dbformat::kPageOffType);
        next = LoadLE32s(page.Bytes() + dbformat::kPageOffNextPage);
      }
      // A page of small items holds many rows' items; a chain is one item's alone.
      if (type == PageTypeIDTableDataSmall) {
        // As the first page (n is 0) a page of small items is a normal, shared home for an item.
        // Arriving at one through a link means a chain has run into other rows' items.
        if (n > 0)
          Problem("page " + std::to_string(p) + " reached twice: by a chain of " + who + " of " + name +
                  ", and as a page of small items");
        return;
      }
      // This also ends a chain that loops back on itself. If chains from rows at pages 40 and 52
      // both lead to page 77, the second is reported with both row pages and stops there.
      if (reachedBy[size_t(p)] != -1) {
        Problem("page " + std::to_string(p) + " reached twice: by chains of " + name + " from the rows at pages " +
                std::to_string(reachedBy[size_t(p)]) + " and " + std::to_string(Row.PageNo));
        return;
      }
      reachedBy[size_t(p)] = Row.PageNo;
      p = next;
    }
  };
  TZYRNavigationInfo info;
  info.SessionID = FSession;
  info.Mode = nmNext;
  info.BeforeFirst = true;
  info.RecordBuffer = record.data();
  for (manager.GetNextRecord(info); info.Status == nsRead; manager.GetNextRecord(info)) {
    const TZYRRecordID row = info.RecordID;
    // In large record mode the row itself occupies a chain starting at its own page, so that chain
    // is checked as well as those of its fields.
    if (manager.GetLargeRecordMode()) chain(row.PageNo, row);
    manager.ReadDiskRecord(FSession, row, disk.data());
    for (int32_t i = 0; i < fields.GetCount(); ++i) {
      const TZYRFieldDef& f = *fields.GetItem(i);
      // The disk record starts with one bit per field. A field whose bit is set is skipped, so its
      // bytes are not taken for a page reference.
      if (!f.IsOutOfRow() || IsBitSet(i, disk.data())) continue;
      chain(TZYRRecordID::Load(disk.data() + f.GetDiskOffset()).PageNo, row);
    }
  }
}

// Takes the root pages from the definitions kept in the table's most-updated file. An empty file
// gives no roots.
std::vector<int32_t> TZYRPageOwnership::IndexRoots(int32_t MostUpdatedPage) {
  TZYRTableMostUpdatedFile file(&FPages, FVisibility);
  file.OpenFile(MostUpdatedPage, false);
  file.ReadFile(FSession);
  std::vector<int32_t> roots;
  if (file.GetSize() == 0) return roots;
  TZYRMemoryStream stream;
  stream.Write(file.GetBuffer(), file.GetSize());
  stream.Seek(0, os::soBeginning);
  // The sequences come first; the index definitions carry the roots.
  const int32_t sequences = ReadStreamI32(stream, 10218);
  // A damaged count is refused before the loop: it may be neither negative nor larger than the
  // number of bytes in the stream.
  if (sequences < 0 || sequences > stream.Size())
    throw EZYRException::CreateFmt(10218, "Invalid item count %d of %s in stream at position %d", sequences,
                                   "TZYRSequenceDefs", 0);
  // The sequences are loaded and dropped only to move the stream on to the index definitions.
  for (int32_t i = 0; i < sequences; ++i) TZYRSequenceDef().LoadFromStream(stream);
  TZYRIndexDefs defs;
  defs.LoadFromStream(stream);
  for (int32_t i = 0; i < defs.GetCount(); ++i)
    if (defs.GetItem(i)->GetRootPage() != -1) roots.push_back(defs.GetItem(i)->GetRootPage());
  return roots;
}

// Walks the tree with a list of pending pages instead of recursion, so a damaged, very deep tree
// cannot exhaust the call stack.
void TZYRPageOwnership::ClaimTree(int32_t Root, int32_t Owner) {
  const int32_t size = FPages.GetPageSize();
  std::vector<int32_t> pending{Root};
  while (!pending.empty()) {
    const int32_t p = pending.back();
    pending.pop_back();
    // A refused page is not read or expanded. Since a page can be claimed once, a reference back
    // to an ancestor cannot make the walk endless.
    if (!Claim(p, Owner)) continue;
    TPageRead page(FPages, FSession, p, FVisibility);
    const uint8_t* b = page.Bytes();
    if (b[btree::kLeafFlagOffset] != 0) continue;
    const int32_t key = LoadLE16(b + btree::kKeySizeOffset), count = LoadLE16(b + btree::kCountOffset);
    const int32_t first = btree::kHeaderSize + LoadLE16(b + btree::kExtraOffset);
    const int32_t entry = key + btree::kNodeReferenceSize + (b[btree::kExtensionOffset] ? btree::kExtensionSize : 0);
    // Checked before any entry is read, so the loop below stays inside the page buffer. The
    // product is 64-bit because two 16-bit values can exceed 32 signed bits: 65535 * 65535 is
    // 4294836225.
    if (int64_t(first) + int64_t(count) * entry > size) {
      Problem("index page " + std::to_string(p) + " of " + FOwners[size_t(Owner)] + " holds more than a page");
      continue;
    }
    // The child's page number follows the key in each entry. With first 40, entry 30 and key 20,
    // entry 2 has its child at 40 + 60 + 20 = 120.
    for (int32_t i = 0; i < count; ++i) pending.push_back(LoadLE32s(b + first + i * entry + key));
  }
}

}  // namespace kv::engine
