// TZYRBaseIndexManager: the only way a table reaches its indexes. It keeps
// the index definitions, opens index objects on first use, builds, empties
// and drops indexes, and keeps every index in step with each row change.
//
// Invariants:
// - an open index object's definition exists in IndexDefs; a built index is
//   not kept open, and a definition's root page number follows its tree's;
// - a failed build removes the new definition, so only completely built
//   indexes remain;
// - temporary indexes keep their pages in the manager's temporary page store
//   and live only as long as the manager: closing the manager (Close, or the
//   destructor as a last resort) drops them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/runtime/ZYRRecordID.h"
#include "engine/storage/definitions/ZYRIndexDefs.h"
#include "platform/os/Stream.h"

namespace kv::engine {

class TZYRTableData;
class TZYRCursor;
class TZYRPageManager;
class TZYRTemporaryPageManager;
class TZYRBTreeIndex;
class TZYRBaseRecordManager;
struct TZYRNavigationInfo;

// A row change as the indexes see it: whose, which row, its values.
struct TZYRIndexedRow {
  int32_t SessionID = 0;
  bool InTransaction = false;       // temporary index pages wait for the commit only then
  uint8_t* Record = nullptr;        // the row's (new) values; a delete re-reads the stored row into it
  const uint8_t* OldRecord = nullptr;  // an update's values before the change
  TZYRRecordID RecordID;
};

class TZYRBaseIndexManager {
 public:
  explicit TZYRBaseIndexManager(TZYRTableData* TableData);
  TZYRBaseIndexManager(const TZYRBaseIndexManager&) = delete;
  TZYRBaseIndexManager& operator=(const TZYRBaseIndexManager&) = delete;
  // Never raises: calls Close and swallows what it reports.
  virtual ~TZYRBaseIndexManager();

  // The definitions, then the page store's own stream data.
  virtual void LoadFromStream(os::TStream& Stream);
  virtual void SaveToStream(os::TStream& Stream);
  // Created on the first call.
  virtual TZYRTemporaryPageManager& GetTemporaryPageManager();
  virtual void AssignIndexDefs(const TZYRIndexDefs& Defs);

  // Drops the temporary indexes for the system session and closes every
  // index object; the first failure is raised after everything is closed.
  void Close();

  // The open index object of that id, opened when needed (20018 without a definition).
  TZYRBTreeIndex& GetIndex(int32_t ID);
  TZYRBTreeIndex& OpenIndex(int32_t ID);
  TZYRBTreeIndex* FindOpenIndex(int32_t ID) const;
  void CloseIndex(int32_t ID);
  // The temporary page store for a temporary index, else the table's.
  TZYRPageManager& GetPageManagerFor(const TZYRIndexDef& Def);

  // Numbers Def, adds a copy of it and builds the index; answers its id.
  int32_t AddIndex(TZYRCursor* Cursor, TZYRIndexDef& Def);
  int32_t AddIndex(int32_t Session, TZYRIndexDef& Def);
  // Builds the index over every row (read in physical order through the
  // table's record manager); Def and the table's definition then carry the
  // root page. A failure removes the definition and passes on.
  void BuildIndex(TZYRCursor* Cursor, TZYRIndexDef& Def);
  void BuildIndex(int32_t Session, TZYRIndexDef& Def);
  void EmptyIndex(int32_t Session, int32_t ID);
  void DeleteIndex(int32_t Session, int32_t ID);
  void EmptyAllIndexes(int32_t Session);
  void DeleteAllIndexes(int32_t Session);
  // For a table that goes: an index whose pages do not read as a sound tree
  // goes without freeing them (a damaged link could name another's page;
  // a compaction takes them back), so a damaged index never keeps a table.
  void DeleteAllIndexesOfDroppedTable(int32_t Session);
  void DeleteTemporaryIndexes(int32_t Session);

  // Keep every index in step with a row change of Cursor: after the row is
  // stored (insert), before it is rewritten or deleted (update, delete).
  void InsertRecord(TZYRCursor* Cursor);
  void UpdateRecord(TZYRCursor* Cursor);
  void DeleteRecord(TZYRCursor* Cursor);
  void InsertRecord(const TZYRIndexedRow& Row);
  void UpdateRecord(const TZYRIndexedRow& Row);
  // Re-reads the stored row into Row.Record first; a row that is gone changes nothing.
  void DeleteRecord(const TZYRIndexedRow& Row);
  // The entries of a row whose stored values Row.Record (Cursor's buffer) holds already.
  void DeleteRecordKeys(const TZYRIndexedRow& Row);
  void DeleteRecordKeys(TZYRCursor* Cursor);
  // Whether a key of some index takes a field stored apart from its row.
  bool KeysUseOutOfRowFields();
  // One step through the index Info.IndexID names.
  void GetNextRecord(int32_t Session, TZYRNavigationInfo& Info);

  // -1, 0, 1 over the first ColumnCount columns (0: all); 11497 without a definition.
  int CompareRecordKeys(int32_t ID, const uint8_t* RecordA, int32_t ColumnCount, const uint8_t* RecordB);
  int32_t FindIndexForFields(const std::vector<std::string>* FieldNames, const std::vector<std::string>* Orders,
                             const std::vector<std::string>* Cases) const;
  // Refuse with 11389 and 11390.
  [[noreturn]] void ReservedOperation1(TZYRCursor* Cursor, int32_t ID);
  [[noreturn]] void ReservedOperation2(TZYRCursor* Cursor, int32_t ID);

  TZYRIndexDefs& GetIndexDefs() { return FIndexDefs; }
  const TZYRIndexDefs& GetIndexDefs() const { return FIndexDefs; }
  int32_t GetOpenIndexCount() const { return static_cast<int32_t>(FOpenIndexes.size()); }

 private:
  struct TOpenIndex;
  // A new index object over Def's tree in its page store.
  std::unique_ptr<TZYRBTreeIndex> MakeIndex(const TZYRIndexDef& Def);
  // Temporary pages of the row's session are applied at once outside a transaction.
  void ApplyTemporaryChanges(const TZYRIndexedRow& Row);
  // The table's record manager; 10015 without one.
  TZYRBaseRecordManager& Rows() const;

  TZYRTableData* FTableData;                                   // borrowed
  TZYRIndexDefs FIndexDefs;                                    // owned
  std::vector<std::unique_ptr<TOpenIndex>> FOpenIndexes;       // owned, by first use
  TZYRPageManager* FPageManager;                               // the table's
  std::unique_ptr<TZYRTemporaryPageManager> FTemporaryPageManager;  // on first use
};

}  // namespace kv::engine
