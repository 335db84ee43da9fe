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
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/runtime/ZYRMemoryManager.h"
#include "engine/sql/database/ZYRDatabaseClient.h"
#include "engine/sql/dataset/ZYRDataSetDefs.h"
#include "engine/sql/dataset/ZYRDataSetFilterTypes.h"
#include "engine/sql/dataset/ZYRDataSetObserver.h"
#include "engine/sql/dataset/ZYRField.h"
#include "engine/sql/dataset/ZYRKeyBuffer.h"
#include "engine/sql/dataset/ZYRProviderTypes.h"
#include "engine/sql/definitions/IndexDefs.h"
#include "engine/sql/lexer/ZYRSQLParams.h"

namespace kv::engine::sql {

class TZYRBlobStream;
class TZYRDatabase;
class TZYRExpression;
class TZYRLocalBLOBStream;
class TZYREngine;
class TZYRLocalCursor;
class TZYRParams;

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
  // The data set the database's record events name as their sender: this
  // one, unless a statement that changes rows through it names its query
  // (nil: this one again).
  TZYRDatabaseClient& GetEventSender() { return FEventSender != nullptr ? *FEventSender : *this; }
  void SetEventSender(TZYRDatabaseClient* Sender) { FEventSender = Sender; }
  // Open leaves the data set before its first record without reading it,
  // for a statement that only adds rows (false: Open reads the first record).
  void SetOpenUnread(bool V) { FOpenUnread = V; }
  TZYRDatabase* GetDatabase() const { return FDatabase; }
  // The reasons (bit n: use flag n) the database component is held for.
  uint16_t GetDBFlags() const { return FDBFlags; }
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

  // The master this data set follows as a detail (nil: none).
  virtual TZYRDataSet* GetLinkedMaster() const { return nullptr; }
  // Master, its master and so on lead here: following Master would close a circle.
  bool IsReachedFrom(const TZYRDataSet* Master) const;

  // Observers; not owned, removed before they go.
  void AddObserver(TZYRDataSetObserver& O);
  void RemoveObserver(TZYRDataSetObserver& O);

  // ---- Filters, searching and projection (ZYRDataSetFilter.cc,
  // ZYRDataSetLocate.cc). The cursor filters and searches; the data set
  // hands over the text, options, callback, keys and values.
  const std::string& GetFilter() const { return FFilterText; }
  void SetFilterText(const std::string& Text) { SetFilterTextAndOptions(Text, FFilterOptions); }
  TZYRFilterOptions GetFilterOptions() const { return FFilterOptions; }
  void SetFilterOptions(TZYRFilterOptions Options) { SetFilterTextAndOptions(FFilterText, Options); }
  // Stored first; when open and filtered a changed filter is applied, then First.
  void SetFilterTextAndOptions(const std::string& Text, TZYRFilterOptions Options);
  bool GetFiltered() const { return FFiltered; }
  void SetFiltered(bool Value);
  const TZYRFilterRecordEvent& GetOnFilterRecord() const { return FOnFilterRecord; }
  void SetOnFilterRecord(TZYRFilterRecordEvent Handler);
  // Values of the filter text's parameters (":name"): stored data reaches a
  // filter here, never pasted into its text. Read when the filter is applied.
  TZYRSQLParams& GetFilterParams() { return FFilterParams; }
  void ApplyFilter();
  void ClearFilter();
  // The cursor's callback: the record in Buffer is tested by OnFilterRecord.
  bool FilterRecordCallback(uint8_t* Buffer);
  // The next (or first, with Restart) record in the direction that passes
  // the filter text, whether or not Filtered is set.
  bool FindRecord(bool Restart, bool GoForward);
  bool FindFirst() { return FindRecord(true, true); }
  bool FindLast() { return FindRecord(true, false); }
  bool FindNext() { return FindRecord(false, true); }
  bool FindPrior() { return FindRecord(false, false); }
  // Key fields separated by ";", one value per field (nil: NULL). The found
  // record is read into the temporary buffer; the current one stays.
  bool LocateRecord(const std::string& KeyFields, const std::vector<const TZYRVariant*>& KeyValues,
                    TZYRLocateOptions Options);
  // The found record becomes the current one; nothing moves otherwise.
  bool Locate(const std::string& KeyFields, const std::vector<const TZYRVariant*>& KeyValues,
              TZYRLocateOptions Options = {});
  // The result fields (";"-separated) of the first matching record, one
  // value each; empty when none matches. The current record stays.
  std::vector<std::unique_ptr<TZYRVariant>> Lookup(const std::string& KeyFields,
                                                   const std::vector<const TZYRVariant*>& KeyValues,
                                                   const std::string& ResultFields);
  // An extra filter for the relational operators; the cursor takes it.
  void SetFilterExpression(std::unique_ptr<TZYRExpression> Expression);
  // Reopens on the cursor showing only the named fields, in that order,
  // under the display names (empty: the field's own name).
  void Reopen(const std::vector<std::string>& FieldNames, const std::vector<std::string>& DisplayNames);
  bool GetProjectionActive() const { return FProjectionActive; }
  // Where exceptions of the handlers the cursor calls go (OnFilterRecord):
  // the application's handler; without one they are written to stderr.
  std::function<void(TZYRDataSet&, std::exception_ptr)> OnHandleException;

  // The data set's own events.
  using TNotify = std::function<void(TZYRDataSet&)>;
  TNotify BeforeOpen, AfterOpen, BeforeClose, AfterClose, BeforePost, AfterPost, BeforeCancel, AfterCancel,
      BeforeDelete, AfterDelete, BeforeScroll, AfterScroll, OnNewRecord;

  // ---- Calculated fields (ZYRDataSetCalcFields.cc): defined while closed,
  // they follow the data fields. OnCalcFields sets them in the calc-fields
  // state, where the data fields read the record being calculated; it runs
  // when a calculated value of a record is first read (and again after a
  // field of an edited record changes, with AutoCalcFields).
  void AddCalculatedField(const std::string& Name, uint8_t AdvancedType, int32_t Size = 0);
  bool GetAutoCalcFields() const { return FAutoCalcFields; }
  void SetAutoCalcFields(bool V) { FAutoCalcFields = V; }
  TNotify OnCalcFields;

  // ---- Engine-level access (ZYRDataSetBulk.cc).
  // Deletes every record the cursor shows in one engine call; the count deleted.
  int64_t EmptyDataSet();
  // Sets the named fields of every record the cursor shows (nil: NULL).
  void UpdateAllRecords(const std::vector<std::string>& FieldNames, const std::vector<const TZYRVariant*>& Values);
  // The engine's version text.
  static std::string GetCurrentVersion() { return "4.06 "; }
  // A batch of the cursor's table: on disk its shared lock is held and its
  // state read once for every read and change until EndBatch, instead of
  // once per row (a long scan's way to read as fast as memory). Other
  // processes cannot change the table meanwhile.
  void BeginBatch();
  void EndBatch();

  // ---- Provider operations (ZYRDataSetProvider.cc): what a provider needs
  // to resolve a client's changes into this data set. Transactions are the
  // database component's, held through use flag 10; statements run through
  // a temporary query. Tables and queries describe their keys, order, table
  // name and parameters.
  static constexpr int ProviderUseFlag = 10;
  // The quote string the provider writes before and after each name.
  static constexpr const char* ProviderQuoteChar = " @ ";
  void PSStartTransaction();
  void PSEndTransaction(bool Commit);
  bool PSInTransaction();
  // Runs SQL with the names quoted by PSGetQuoteChar and "?" placeholders
  // for Params in order; the rows affected.
  int32_t PSExecuteStatement(const std::string& SQL, const TZYRParams* Params);
  std::string PSGetQuoteChar() const { return ProviderQuoteChar; }
  bool PSIsSQLBased() const { return true; }
  bool PSIsSQLSupported() const { return true; }
  virtual void PSReset();
  // OnUpdateRecord's answer for one changed record of Delta; false without a handler.
  bool PSUpdateRecord(TZYRUpdateKind UpdateKind, TZYRDataSet& Delta);
  TZYRUpdateRecordEvent OnUpdateRecord;
  // Nil or a new definition the caller owns.
  virtual std::unique_ptr<TIndexDef> PSGetDefaultOrder() { return nullptr; }
  // Names of the fields flagged as key, separated by ";".
  virtual std::string PSGetKeyFields();
  virtual std::string PSGetTableName() { return {}; }
  // Copies of the index definitions with any of IndexTypes (all when 0).
  virtual void PSGetIndexDefs(TIndexOptions IndexTypes, TIndexDefs& Result);
  virtual void PSSetCommandText(const std::string&) {}
  virtual void PSSetParams(const TZYRParams&) {}
  virtual TZYRParams* PSGetParams() { return nullptr; }
  virtual void PSExecute();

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
  // Takes or releases the database component for one reason (0: the cursor
  // is open); the component is held while any flag is set.
  virtual void SetDBFlag(int Flag, bool Value);
  bool HasDBFlag(int Flag) const { return (FDBFlags >> Flag & 1) != 0; }
  // Tells the observers the data set goes and lets go of them: the first
  // thing each destructor does, so none holds a freed data set.
  void NotifyDestroying();

 private:
  // Filters and searching (ZYRDataSetFilter.cc, ZYRDataSetLocate.cc).
  // Every open and refresh hands the filter to the cursor again.
  void HandOverFilter() { FFiltered ? ApplyFilter() : ClearFilter(); }
  void InternalHandleException();
  void SetTempState(TZYRDataSetState S) { FState = S; }
  // Calculated fields (ZYRDataSetCalcFields.cc).
  using TValues = std::vector<std::unique_ptr<TZYRVariant>>;
  void AddCalcFields();
  // Calculates the record in Buffer into Values, then runs Work, in the calc-fields state.
  void CalculateFields(uint8_t* Buffer, TValues& Values, const std::function<void()>& Work);
  void GetCalcFieldValue(const TZYRField& Field, TZYRVariant& Value);
  void SetCalcFieldValue(TZYRField& Field, const TZYRVariant& Value);
  void InvalidateCalcFields(const TZYRField* Changed);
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
  TZYRDatabaseClient* FEventSender = nullptr;   // not owned; nil: this data set
  bool FOpenUnread = false;                     // Open reads no record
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
  // Filters and projection.
  std::string FFilterText;
  TZYRFilterOptions FFilterOptions{};
  bool FFiltered = false;
  TZYRFilterRecordEvent FOnFilterRecord;
  TZYRSQLParams FFilterParams;                  // values of the filter's parameters
  uint8_t* FFilterBuffer = nullptr;             // the record the filter state reads
  bool FProjectionActive = false;               // Reopen chose the fields; until close
  // Calculated fields.
  struct TCalcFieldDef {
    std::string Name;
    uint8_t Type;
    int32_t Size;
  };
  std::vector<TCalcFieldDef> FCalcFieldDefs;
  bool FAutoCalcFields = true;
  TValues FCalcValues;                          // of the current record
  bool FCalcValid = false;                      // FCalcValues belong to the current record
  TValues FTempCalcValues;                      // of the temporary buffer (Lookup)
  uint8_t* FCalcBuffer = nullptr;               // the calc-fields state's record
  TValues* FCalcTarget = nullptr;               // and where its calculated values go
};

}  // namespace kv::engine::sql
