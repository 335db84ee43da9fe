// TZYRDataSet: the engine's data set over one local cursor. It keeps the
// states (browse, edit, insert, set key, ...), one current record (the
// cursor's record buffer) plus an edit copy, a key buffer and a temporary
// buffer, hands out 7-byte bookmarks, and fires the database component's
// record events around every insert, update and delete. Bound controls
// follow it through TZYRDataSetObserver.
//
// Where the cursor comes from is the descendant's business (CreateHandle):
// a table opens one by name, a query runs its script; an external cursor
// (SetExternalCursor) is used instead and never freed.
//
// Record numbers and the record count are kept while the data set scrolls
// and dropped on every change, so a grid asking row by row costs the cursor
// one count and one position per jump, not one per row.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/runtime/ZYRMemoryManager.h"
#include "engine/sql/database/ZYRDatabaseClient.h"
#include "engine/sql/dataset/ZYRDataSetDefs.h"
#include "engine/sql/dataset/ZYRDataSetObserver.h"
#include "engine/sql/dataset/ZYRField.h"
#include "engine/sql/dataset/ZYRKeyBuffer.h"

namespace kv::engine::sql {

class TZYRBlobStream;
class TZYRDatabase;
class TZYRLocalBLOBStream;
class TZYREngine;
class TZYRLocalCursor;

class TZYRDataSet : public TZYRDatabaseClient {
 public:
  explicit TZYRDataSet(TZYREngine& Engine);
  TZYRDataSet(const TZYRDataSet&) = delete;
  TZYRDataSet& operator=(const TZYRDataSet&) = delete;
  ~TZYRDataSet() override;

  // TZYRDatabaseClient.
  void Disconnect() override { Close(); }
  const std::string& GetDatabaseName() const override { return FDatabaseName; }
  // Inactive only (10001 otherwise); "MEMORY" (any case) sets InMemory.
  void SetDatabaseName(const std::string& Name) override;
  const std::string& GetSessionName() const override { return FSessionName; }
  void SetSessionName(const std::string& Name) override;
  void SetInMemory(bool V);
  bool GetInMemory() const { return FInMemory; }
  bool GetReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool V) { FReadOnly = V; }
  TZYRDatabase* GetDatabase() const { return FDatabase; }
  TZYREngine& GetEngine() const { return FEngine; }
  // Used instead of CreateHandle while set; never freed by the data set.
  void SetExternalCursor(TZYRLocalCursor* Cursor) { FExternalCursor = Cursor; }
  TZYRLocalCursor* GetCursor() const { return FCursor; }

  // Opening and closing.
  void Open();
  void Close();
  bool GetActive() const { return FState != TZYRDataSetState::Inactive; }
  void SetActive(bool V) { V ? Open() : Close(); }
  TZYRDataSetState GetState() const { return FState; }
  // Reads the current record again, or the first when it is gone.
  void Refresh();

  // Navigation; a move first posts pending edits (CheckBrowseMode).
  void First();
  void Last();
  void Next() { MoveBy(1); }
  void Prior() { MoveBy(-1); }
  // Rows actually moved.
  int32_t MoveBy(int32_t Distance);
  bool GetBof() const { return FBof; }
  bool GetEof() const { return FEof; }
  bool IsEmpty() const { return FBof && FEof; }
  int64_t GetRecordCount();
  // 1-based position of the current record; -1 inserting or empty.
  int64_t GetRecNo();
  void SetRecNo(int64_t RecNo);

  // Bookmarks: nil (IsNilBookmark) when there is no current record.
  TZYRBookmark GetBookmark() const;
  static bool IsNilBookmark(const TZYRBookmark& B);
  void GotoBookmark(const TZYRBookmark& B);
  bool BookmarkValid(const TZYRBookmark& B);
  // -1, 0, 1 by position; nil compares after everything, a deleted row before.
  int32_t CompareBookmarks(const TZYRBookmark& B1, const TZYRBookmark& B2);

  // Fields of the open data set, in the cursor's visible order.
  int32_t GetFieldCount() const { return int32_t(FFields.size()); }
  // "Field index out of range" outside the fields (none while closed).
  TZYRField& GetField(int32_t No) const;
  TZYRField* FindField(const std::string& Name) const;
  // Raises 20003 "Field '%s' not found".
  TZYRField& FieldByName(const std::string& Name) const;
  // The record-level value access the fields use; in the set-key state
  // they work on the key buffer.
  void GetFieldValue(const TZYRField& Field, TZYRVariant& Value);
  void SetFieldValue(TZYRField& Field, const TZYRVariant& Value);
  std::string ReadBLOB(TZYRField& Field);
  void WriteBLOB(TZYRField& Field, const std::string& Bytes);
  // A stream over a BLOB field of the current record (TZYRBlobStream).
  std::unique_ptr<TZYRBlobStream> CreateBlobStream(TZYRField& Field, int Mode);
  // The cursor's stream for the field: read-only for bmRead, empty for
  // bmWrite, the stored value for bmReadWrite; writing modes need the edit
  // or insert state (10111), a cursor (10108).
  TZYRLocalBLOBStream* OpenBlobForField(TZYRField& Field, int Mode);
  // Writes a writable stream back into the record buffer and frees it.
  void CloseBlob(TZYRField& Field);
  // Tells the observers a field's value changed.
  void FieldChanged(TZYRField& Field) { NotifyRecordChanged(&Field); }

  // Editing.
  void Edit();
  void Insert();
  void Append();
  // A table ends the set-key state here too.
  virtual void Post();
  void Cancel();
  void Delete();
  // Posts pending edits, ends the set-key state keeping the key.
  void CheckBrowseMode();

  // Index columns and key buffers (ZYRDataSetKeys.cc). The set-key state
  // edits one of six key buffers; Post or any move keeps the edit, Cancel
  // puts the key back as it was.
  void SetKey() { SetKeyBuffer(kiLookup, true); }
  void EditKey() { SetKeyBuffer(kiLookup, false); }
  // Nil while closed.
  uint8_t* GetKeyBuffer(int32_t Index) const { return FKeyBuffers[size_t(Index)].Data(); }
  uint8_t* GetCurrentKeyBuffer() const { return GetKeyBuffer(FCurrentKey); }
  TZYRKeyFlags KeyFlags(uint8_t* KeyBuffer) const;
  // Columns of the current index; 0 without one.
  int32_t GetIndexFieldCount() const { return int32_t(FIndexFieldNumbers.size()); }
  // For each index column, 1 + its position among the cursor's fields.
  const std::vector<uint16_t>& GetIndexFieldNumbers() const { return FIndexFieldNumbers; }
  int32_t GetKeySize() const { return FKeySize; }

  // Field, index and constraint definitions of the table (ZYRDataSetDefs.cc).
  TZYRDataSetDefs& GetDefs() { return FDefs; }

  // The buffer the current state works on (nil when there is none).
  uint8_t* GetActiveRecordBuffer() const;

  // Observers; not owned, removed before they go.
  void AddObserver(TZYRDataSetObserver& O);
  void RemoveObserver(TZYRDataSetObserver& O);

  // The data set's own events.
  using TNotify = std::function<void(TZYRDataSet&)>;
  TNotify BeforeOpen, AfterOpen, BeforeClose, AfterClose, BeforePost, AfterPost, BeforeCancel, AfterCancel,
      BeforeDelete, AfterDelete, BeforeScroll, AfterScroll, OnNewRecord;

 protected:
  // Key buffers and ranges (ZYRDataSetKeys.cc).
  // Enters the set-key state on key buffer Index, saving it first.
  void SetKeyBuffer(int32_t Index, bool Clear);
  // Ends the set-key state, keeping the edited key or the saved copy.
  void PostKeyBuffer(bool Commit);
  // Zeroes a key buffer and marks every field null.
  uint8_t* InitKeyBuffer(uint8_t* Buffer);
  void AllocKeyBuffers();
  void FreeKeyBuffers();
  // Clears an applied range; true when there was one.
  bool ResetRange();
  // The cursor follows another index (empty: natural order); no range is left.
  void SwitchToIndex(const std::string& IndexName);
  void ReadIndexFields();
  // The record the cursor found becomes current (a key search).
  void ResyncToCursor();
  // The current record read again, or the first when it is gone.
  void Resync();
  // Definitions read from a cursor; KeepKeys leaves the foreign keys and
  // constraints as they are (a closed table reading its fields).
  void InitDefsFromCursor(TZYRLocalCursor& Cursor, bool KeepKeys = false);
  // Record numbers and the count are asked of the cursor again.
  void DropCounts() { FRecordCount = -1; FRecNo = -1; }
  // A new record before it is shown: OnNewRecord.
  virtual void DoOnNewRecord();

  void CheckActive() const;
  void CheckInactive() const;
  // Puts the cursor on the current record again (it may stand before or after it).
  void PlaceCursor();

  // The cursor of a new open; nil here.
  virtual TZYRLocalCursor* CreateHandle() { return nullptr; }
  // Frees the cursor unless it is the external one.
  virtual void DestroyHandle();
  // Called at the end of every open.
  virtual void PrepareCursor() {}
  // Takes or releases the database component for one reason (0: the cursor is open).
  void SetDBFlag(int Flag, bool Value);
  bool HasDBFlag(int Flag) const { return (FDBFlags >> Flag & 1) != 0; }

 private:
  void SetState(TZYRDataSetState S);
  // Reads the record under the cursor; false at either end.
  bool ReadCurrent();
  void ReadFirst();
  void Notify(void (TZYRDataSetObserver::*Event)(TZYRDataSet&));
  void NotifyRecordChanged(TZYRField* Field);
  void BuildFields();
  // The cursor's status after a change, as an error.
  void CheckStatus();
  void ReadValues(std::vector<std::unique_ptr<TZYRVariant>>& Values);
  static void ClearValues(std::vector<std::unique_ptr<TZYRVariant>>& Values);
  const std::string& TableName() const;

  TZYREngine& FEngine;
  std::string FDatabaseName;
  std::string FSessionName;
  bool FInMemory = false;
  bool FReadOnly = false;
  TZYRDatabase* FDatabase = nullptr;            // while a use flag is set; not owned
  uint16_t FDBFlags = 0;
  TZYRLocalCursor* FCursor = nullptr;           // owned unless external
  TZYRLocalCursor* FExternalCursor = nullptr;   // not owned
  TZYRDataSetState FState = TZYRDataSetState::Inactive;
  bool FBof = true;
  bool FEof = true;
  TZYRBookmark FCurrent{};                      // the current record; nil when empty
  TZYRBookmark FBeforeInsert{};                 // where Cancel of an insert returns
  TZYRMemoryBlock FEditCopy;                    // the record as Edit found it
  std::array<TZYRMemoryBlock, KeyBufferCount> FKeyBuffers;  // by TZYRKeyIndex; none while closed
  int32_t FCurrentKey = kiLookup;               // the key buffer the set-key state edits
  bool FKeyModified = false;                    // a key field was set in the set-key state
  std::vector<uint16_t> FIndexFieldNumbers;     // of the current index
  int32_t FKeySize = 0;                         // sum of the index columns' sizes
  TZYRDataSetDefs FDefs;
  TZYRMemoryBlock FTempBuffer;                  // comparisons, key reads
  int64_t FRecordCount = -1;                    // -1: not known
  int64_t FRecNo = -1;                          // of FCurrent; -1: not known
  std::vector<std::unique_ptr<TZYRField>> FFields;
  std::vector<std::unique_ptr<TZYRVariant>> FOldValues, FNewValues;  // for the record events
  std::vector<TZYRDataSetObserver*> FObservers;
};

}  // namespace kv::engine::sql
