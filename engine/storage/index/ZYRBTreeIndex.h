// TZYRBTreeIndex: one index's B+-tree in a page store: its key, its root
// page and the page access the controllers go through, with the tree
// operations an index needs: insert, delete, find, position and step.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "engine/base/runtime/ZYRRecordID.h"
#include "engine/storage/index/ZYRBTreeKeyRef.h"
#include "engine/storage/index/ZYRKeyPath.h"
#include "engine/storage/pages/ZYRPageCopy.h"

namespace kv::engine {

class TZYRPageManager;
class TZYRCursor;
class TZYRPageVisibility;
class TZYRBTreePage;
class TZYRRecordBitmap;
class TZYRScanSearchCondition;

// One running range scan: the position, the end it stops at, and the
// direction its first successful step took.
struct TZYRIndexScanState {
  bool Forward = true;
  bool Started = false;
  std::unique_ptr<TZYRKeyPath> EndPath;  // nil: the scan runs to the end of the index
  bool EndPending = false;  // the end of an equal run, sought once the scan steps past its first entry
  TZYRKeyPath Path;
  // Buffers of the steps: the keys of the comparison bounds and of the entry tested.
  std::vector<uint8_t> BoundKeys[2], EntryKey;
  // The entries of the leaf the scan stands on, copied under a read key
  // (see TZYRPageCopy) and read while the key holds.
  struct TLeafCopy {
    int32_t PageNo = -1;
    TZYRCommittedReadKey Key;
    int32_t Count = 0;
    int32_t EntrySize = 0;
    std::vector<uint8_t> Entries;
  } Leaf;
};

class TZYRBTreeIndex {
 public:
  // RootPageNo -1: the tree has no page yet. Raises 20042 when the page
  // holds fewer than four leaf entries of this key.
  TZYRBTreeIndex(TZYRPageManager& Pages, TZYRBTreeKeyRef KeyRef, int32_t RootPageNo = -1);
  ~TZYRBTreeIndex();

  TZYRPageManager& GetPageManager() const { return FPages; }
  TZYRBTreeKeyRef& GetKeyRef() { return FKeyRef; }
  int32_t GetRootPageNo() const { return FRootPageNo; }
  // The table asked whether a cached page must be checked for freshness; nil: always.
  void SetVisibility(TZYRPageVisibility* Visibility) { FVisibility = Visibility; }
  // Gives a tree that has no page an empty root leaf; nothing when it has one.
  void CreateRoot(int32_t Session);

  // Page access of the controllers. A loaded page's header is checked (20041).
  std::unique_ptr<TZYRBTreePage> LoadPage(int32_t Session, int32_t PageNo);
  // For the descent of an insert or a delete: an inner node it passes through
  // is not changed in that hold (a split or a merge loads the parent again),
  // so a statement keeps no image of it; the leaf keeps what its change alters.
  std::unique_ptr<TZYRBTreePage> LoadPathPage(int32_t Session, int32_t PageNo);
  std::unique_ptr<TZYRBTreePage> NewPage(int32_t Session);
  void FreePage(int32_t Session, int32_t PageNo);
  // Whether leaf searches must walk runs of equal keys entry by entry.
  bool GetExhaustiveFind() const { return FExhaustiveFind; }
  // Whether the last insert went after every entry of its leaf: rising keys
  // (an ascending primary key) then try the end of each page first.
  bool GetAppending() const { return FAppending; }
  void SetAppending(bool Appending) { FAppending = Appending; }

  void Insert(int32_t Session, const uint8_t* Key, const TZYRRecordID& ID);
  // False when no entry has that key and record identifier.
  bool Delete(int32_t Session, const uint8_t* Key, const TZYRRecordID& ID);
  bool FindKeyPath(int32_t Session, const uint8_t* Key, const TZYRRecordID& ID, TZYRKeyPath& Path);
  bool First(int32_t Session, TZYRKeyPath& Path);
  bool Last(int32_t Session, TZYRKeyPath& Path);
  bool Locate(int32_t Session, bool Forward, int Kind, const uint8_t* Key, TZYRKeyPath& Path);
  // Moves the path to the next (prior) leaf entry, every level with it;
  // false at the end, the path unchanged. 20069 for an empty path, 20070
  // (20071) when a sibling link ends on the way.
  bool Next(int32_t Session, TZYRKeyPath& Path);
  bool Prior(int32_t Session, TZYRKeyPath& Path);
  // FromEnd and Forward: First; FromEnd: Last; Forward: Next; else Prior.
  bool Step(int32_t Session, bool FromEnd, TZYRKeyPath& Path, bool Forward);
  // The key and record identifier of the path's leaf entry; 20068 for an empty path.
  void ReadEntry(int32_t Session, const TZYRKeyPath& Path, uint8_t* Key, TZYRRecordID* ID);
  // ReadEntry for a scan: off the scan's copy of the leaf when the session
  // may read through copies, the copy taken at the leaf's first entry.
  void ReadScanEntry(int32_t Session, const TZYRKeyPath& Path, TZYRIndexScanState& State, uint8_t* Key,
                     TZYRRecordID* ID);

  // Rows: the entry of a memory record and its record identifier.
  // Unique: the index refuses a second row with an equal key (NULLs equal).
  bool GetUnique() const { return FUnique; }
  void SetUnique(bool V) { FUnique = V; }
  void InsertRecordKey(int32_t Session, const uint8_t* Record, const TZYRRecordID& ID);
  // 20027 when the row's entry is not in the tree.
  void DeleteRecordKey(int32_t Session, const uint8_t* Record, const TZYRRecordID& ID);
  // Moves the entry when the key changed; nothing when all columns are equal.
  void UpdateRecordKey(int32_t Session, const uint8_t* OldRecord, const uint8_t* NewRecord, const TZYRRecordID& ID);
  bool FindRecordKeyPath(int32_t Session, const TZYRRecordID& ID, const uint8_t* Record, TZYRKeyPath& Path);
  // The same for a cursor's row: its session, current record buffer and
  // record id (UpdateKey: from its old-record buffer to its current one).
  // A cursor without the buffer needed raises 20076 "Pointer is nil".
  void InsertKey(TZYRCursor& Cursor);
  void DeleteKey(TZYRCursor& Cursor);
  void UpdateKey(TZYRCursor& Cursor);
  // True when no entry has the record's key (always for a non-unique index).
  bool IsKeyFree(int32_t Session, const uint8_t* Record);
  bool CanUpdateKey(int32_t Session, const uint8_t* OldRecord, const uint8_t* NewRecord);
  // The records' keys over their first ColumnCount columns.
  int CompareRecordKeys(const uint8_t* A, const uint8_t* B, int32_t ColumnCount);
  // Whether a comparison bound (kinds <, <=, >, >=) admits the record the
  // way a scan under it does: a column that decides the comparison comes
  // before any NULL. Other kinds admit every record.
  bool AdmitsRecord(const TZYRScanSearchCondition& C, const uint8_t* Record);
  // Whether the record's key is NULL in one of its first ColumnCount columns (all when 0).
  bool KeyHoldsNull(const uint8_t* Record, int32_t ColumnCount);

  // Range scans. The first call positions the state's path (and end path),
  // later calls step it; false once the range is passed. A range that holds
  // no entry answers false on the first call. 20077 without a state, 20078
  // for a first call on a started state.
  bool ScanNext(int32_t Session, bool First, bool Forward, const TZYRScanSearchCondition* Start,
                const TZYRScanSearchCondition* End, const uint8_t* RecordBuffer, TZYRRecordID& ID,
                TZYRIndexScanState* State);
  // -1 for a lower bound (kinds 3, 5), 1 for an upper bound (2, 4), else 0.
  static int GetBoundKind(const TZYRScanSearchCondition& Condition);
  // Rows between the two bounds (A and B may be one condition), estimated
  // from the positions of the bounds in the tree; entries that a comparison
  // bound refuses (NULL keys) are not counted.
  int64_t EstimateRangeCount(int32_t Session, const TZYRScanSearchCondition& A, int64_t Total,
                             const TZYRScanSearchCondition& B);

  // Record numbers in key order (1-based), counting only the members of an
  // active bitmap. -1 when the row is not in the index.
  int64_t GetRecNo(int32_t Session, const TZYRRecordID& ID, const uint8_t* Record, const TZYRRecordBitmap* Bitmap);
  // 20074 on an empty index, 20075 past the last counted entry.
  TZYRRecordID RecNoToRecordID(int32_t Session, const TZYRRecordBitmap* Bitmap, int64_t RecNo);
  // Keeps, of every run of equal keys among the bitmap's rows, only the first. 20076 without a bitmap.
  void RemoveDuplicateKeys(int32_t Session, TZYRRecordBitmap* Bitmap);
  // The leaf entry a cursor's last step ended on, so the next step from
  // that row starts there instead of finding its key again. Kept under the
  // record numbers' rules (below); TakeStepPath answers false when the entry
  // kept is not ID's or is stale, and fills Path and Key when it is.
  void KeepStepPath(int32_t Session, const TZYRRecordID& ID, const TZYRKeyPath& Path, const uint8_t* Key);
  bool TakeStepPath(int32_t Session, const TZYRRecordID& ID, TZYRKeyPath& Path, uint8_t* Key);

  // Raises at the first violation of the tree's order or links.
  void CheckIntegrity(int32_t Session);
  // Gives every page back; the tree has no page afterwards.
  void Drop(int32_t Session);

 private:
  friend class TZYRBTreePage;
  std::unique_ptr<TZYRBTreePage> Load(int32_t Session, int32_t PageNo, bool WithImage);

  TZYRPageManager& FPages;       // the table's page store
  TZYRPageVisibility* FVisibility = nullptr;  // the table's, for cached pages
  TZYRBTreeKeyRef FKeyRef;
  int32_t FRootPageNo;           // never changes once the tree has a page
  // An equality over every column of a unique index: one entry at most.
  bool HoldsOneEntryAtMost(const TZYRScanSearchCondition& C) const;
  // Positions a scan's path for its first step, or to resume from the row given.
  bool PositionScan(int32_t Session, bool First, bool Forward, const TZYRScanSearchCondition* Start,
                    const uint8_t* RecordBuffer, const TZYRRecordID& ID, TZYRKeyPath& Path);
  bool LocateCondition(int32_t Session, bool Forward, const TZYRScanSearchCondition& C, TZYRKeyPath& Path);
  bool MovePath(int32_t Session, TZYRKeyPath& Path, bool Forward);
  // Raises 20041 once a walk has made more moves than the file can hold entries.
  void CountWalkStep(TZYRKeyPath& Path);
  // Comparison bounds select no NULL: see ZYRBTreeIndexRows.cc.
  bool AdmitsEntry(const TZYRScanSearchCondition& C, const uint8_t* Bound, const uint8_t* Key);
  // Relative positions of the first and last entry equal to Key over its
  // first Columns columns; false when there is none.
  bool RunPositions(int32_t Session, const uint8_t* Key, int32_t Columns, double& First, double& Last);
  // Adds the position runs of the entries comparison bound C refuses; false
  // when it refuses every entry.
  bool AddRefusedRuns(int32_t Session, const TZYRScanSearchCondition& C, std::vector<std::pair<double, double>>& Runs);
  // ID: the identifier of the entry the path stops on, when the skip read it.
  bool SkipRefusedEntries(int32_t Session, bool Forward, const TZYRScanSearchCondition* Start,
                          const TZYRScanSearchCondition* End, const TZYRKeyPath* EndPath, TZYRKeyPath& Path,
                          TZYRIndexScanState& State, std::optional<TZYRRecordID>& ID);

  // The leaf an insert of Key goes down to when the way is plain (no node on
  // it has a separator equal to Key, which would make the insert choose
  // among children by record identifier): true, with the nodes on Path as
  // the insert pushes them and whether the leaf holds Key. False for any
  // other tree: the caller takes the usual search.
  bool FindInsertLeaf(int32_t Session, const uint8_t* Key, TZYRKeyPath& Path, int32_t& Leaf, bool& Found);

  // The key IsKeyFree found free last, for the session and at the store's
  // change stamp (non-zero) it was found at, with the way down to its leaf
  // when that way is plain (Leaf -1 otherwise). Asked again before anything
  // changed (the check at the write after the validation's), the answer is
  // the same without a descent, and an insert of that key goes straight to
  // the leaf.
  struct TFreeKey {
    uint64_t Stamp = 0;
    int32_t Session = 0;
    std::vector<uint8_t> Key;
    int32_t Leaf = -1;
    TZYRKeyPath Path;
  } FFreeKey;
  // Whether FFreeKey holds Key for the session at the store's stamp now.
  bool IsKnownFree(int32_t Session, const uint8_t* Key) const;
  // CompareRecordKeys' two keys, one after the other: every update of a row
  // compares its keys, which asked the heap for two buffers each time.
  std::vector<uint8_t> FCompared;

  bool FUnique = false;          // unique or primary index
  bool FExhaustiveFind = false;  // set for the second, walking pass of a find
  bool FAppending = false;       // the last insert went to the end of its leaf
  int32_t FLoaded = 0;           // pages loaded now: bounds a descent through a damaged tree
  int64_t FOperationLoads = 0;   // loads by the running operation: bounds a walk through
                                 // children shared by several nodes of a damaged tree
  int64_t FWalkBudget = 0;       // moves a walk may make, from the page count last read

  // Record numbers without a bitmap, asked row after row: the record ids of
  // every entry in key order, taken by one walk of the leaves and kept until
  // the tree changes (Insert, Delete, CreateRoot, Drop), another session
  // asks, the store's state counter moves (a commit, here or in another
  // process) or the session's changed pages do (a rollback).
  struct TRecNoCache {
    bool Valid = false;
    int32_t Session = 0;
    int32_t State = 0;
    size_t Dirty = 0;
    std::vector<TZYRRecordID> IDs;                       // in key order
    std::vector<std::pair<uint64_t, int64_t>> Positions; // (id, position) by id; made on first need
  };
  // The cache for Session, taken anew when stale; nil for a tree too large to keep.
  TRecNoCache* RecNoCache(int32_t Session);
  // The store's state counter: the one the table vouches for while its lock
  // keeps writers out (no header read), else the store's.
  int32_t StateCounter();
  // Drops the step's kept entry too: both follow the same changes.
  void DropRecNoCache();
  TRecNoCache FRecNos;
  struct TStepCache {
    bool Valid = false;
    int32_t Session = 0;
    int32_t State = 0;
    size_t Dirty = 0;
    TZYRRecordID ID;
    TZYRKeyPath Path;
    std::vector<uint8_t> Key;
  };
  TStepCache FStep;
};

}  // namespace kv::engine
