// TZYRTable: the data set over one named table of a database. It opens a
// cursor on the table (disk, "MEMORY" or the temporary database "TEMP"),
// chooses the current index by name or by field names, keeps a key search
// and a key range over that index, follows a master data set (master-
// detail: the range of rows whose first index fields equal the master's
// link fields), and carries the table-level operations: create, delete,
// empty and rename the table, rename a field, add and delete indexes and
// foreign keys.
//
// The table-level operations work on a closed table, each through a cursor
// of its own taken exclusively for the operation; indexes may also be added
// and deleted through the open cursor. Each operation holds the database
// component only while it runs (use flags 3 to 5) and lets go of it and of
// its cursor also when it fails.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/values/ZYRVariant.h"
#include "engine/sql/dataset/ZYRDataSet.h"
#include "engine/sql/table/ZYRMasterDataLink.h"
#include "engine/sql/table/ZYRTableOperation.h"

namespace kv::engine::sql {

// Values of a key's first index fields, in order; nil stands for NULL.
using TZYRKeyValues = std::vector<const TZYRVariant*>;

class TZYRTable : public TZYRDataSet {
 public:
  explicit TZYRTable(TZYREngine& Engine);
  ~TZYRTable() override;

  // ---- properties (ZYRTable.cc)
  const std::string& GetTableName() const { return FTableName; }
  // Closed tables only.
  void SetTableName(const std::string& Name);
  bool GetExclusive() const { return FExclusive; }
  void SetExclusive(bool V);
  bool GetTemporary() const { return FTemporary; }
  // Closed only; true also sets DatabaseName to "TEMP".
  void SetTemporary(bool V);
  int32_t GetMemoryTableAllocBy() const { return FMemoryTableAllocBy; }
  void SetMemoryTableAllocBy(int32_t V) { FMemoryTableAllocBy = V; }
  // The current index by name (empty: natural order) or by its fields
  // ("A;B"); setting one clears the other.
  std::string GetIndexName() const { return FIndexByFields ? std::string() : FIndexText; }
  void SetIndexName(const std::string& Name) { SetIndex(Name, false); }
  std::string GetIndexFieldNames() const { return FIndexByFields ? FIndexText : std::string(); }
  void SetIndexFieldNames(const std::string& Names) { SetIndex(Names, !Names.empty()); }
  // The definitions given before CreateTable, or read from the table.
  TFieldDefs& GetFieldDefs() { return GetDefs().FieldDefs; }
  TIndexDefs& GetIndexDefs() { return GetDefs().IndexDefs; }
  TZYRAdvFieldDefs& GetAdvFieldDefs() { return GetDefs().AdvFieldDefs; }
  TZYRForeignKeyDefs& GetForeignKeyDefs() { return GetDefs().ForeignKeyDefs; }
  // Reads the index definitions from the table unless they are up to date.
  void UpdateIndexDefs();
  // Reads the field definitions from the table (closed or open).
  void UpdateFieldDefs();
  // The table exists in the database; asks without leaving the database
  // connected when it was not.
  bool GetExists();

  // ---- master-detail (ZYRTableMasterDetail.cc)
  TZYRDataSet* GetMasterSource() const { return FMasterLink.GetDataSet(); }
  TZYRDataSet* GetLinkedMaster() const override { return GetMasterSource(); }
  // "Circular datalinks are not allowed" for a master linked to this table.
  void SetMasterSource(TZYRDataSet* Master);
  const std::string& GetMasterFields() const { return FMasterLink.GetFieldNames(); }
  void SetMasterFields(const std::string& Names);

  // ---- table-level operations (ZYRTableOperations.cc)
  void CreateTable();
  // DropForeignKeys: the keys of other tables that refer to this one go
  // first; otherwise such keys refuse the drop.
  void DeleteTable(bool DropForeignKeys = false);
  // Removes every row; an open table shows the empty table.
  void EmptyTable();
  void RenameTable(const std::string& NewName);
  void RenameField(const std::string& OldName, const std::string& NewName);
  // Fields, descending fields and case-insensitive fields separated by ";"
  // or ",". A closed table is taken exclusively for the build.
  void AddIndex(const std::string& Name, const std::string& Fields, TIndexOptions Options,
                const std::string& DescFields = {}, const std::string& CaseInsFields = {});
  void DeleteIndex(const std::string& Name);
  void AddForeignKey(const TZYRForeignKeyDef& Key);
  // Force lets a primary key go although foreign keys refer to it.
  void DeleteForeignKey(const std::string& Name, bool Force);
  // The index whose leading columns are those fields ("ASC"/"DESC",
  // "CASE"/"NO_CASE" per field); empty when none. Needs the open cursor.
  std::string GetIndexInfo(const std::vector<std::string>& FieldNames, const std::vector<std::string>& Directions,
                           const std::vector<std::string>& Cases);
  // The session's last value given to an AUTOINC field of this table.
  int64_t GetLastAutoIncValue(const std::string& FieldName);
  void SetAutoIncValue(int32_t FieldNo, int64_t Value);

  // Progress of the long operations (restructure, repair, import).
  std::function<void(TZYRTable&, double Progress, TZYRTableOperation, bool& Abort)> OnProgress;
  void DoProgress(double Progress, TZYRTableOperation Operation, bool& Abort);

  // ---- rebuilding and filling the table (ZYRTableRestructure.cc, ZYRTableImport.cc)
  // Each collects its failures in Log and succeeds when Log is unchanged.
  // Rebuilds the table with the restructure definitions (Repair: its own)
  // into a new table that replaces it once complete; with TargetDatabase the
  // new table is made there under the same name and this one stays, its
  // foreign keys going to CollectedKeys instead of the new table.
  bool RestructureTable(bool Repair, std::string& Log, TZYRDatabase* TargetDatabase,
                        TZYRForeignKeyDefs* CollectedKeys);
  // ALTER TABLE's form.
  bool RestructureTable(std::string& Log) { return RestructureTable(false, Log, nullptr, nullptr); }
  // A rebuild in repair mode, or the cursor's page-by-page repair.
  bool RepairTableEx(std::string& Log, bool PageByPage, TZYRDatabase* TargetDatabase);
  // Creates the table with Source's structure and copies its rows.
  bool ImportTable(TZYRDataSet& Source, std::string& Log);

  // ---- key search and ranges (ZYRTableKeys.cc)
  // The field of index column I (0-based).
  TZYRField& IndexField(int32_t I);
  // SetKey / EditKey (the data set's) edit the search key; these the range ends.
  void SetRangeStart() { SetKeyBuffer(kiRangeStart, true); }
  void SetRangeEnd() { SetKeyBuffer(kiRangeEnd, true); }
  void EditRangeStart() { SetKeyBuffer(kiRangeStart, false); }
  void EditRangeEnd() { SetKeyBuffer(kiRangeEnd, false); }
  // Index fields of the key being edited that take part (0: all); whether
  // a range end excludes its own key. Only in the set-key state.
  int32_t GetKeyFieldCount();
  void SetKeyFieldCount(int32_t V);
  bool GetKeyExclusive();
  void SetKeyExclusive(bool V);
  // Goes to the row whose key equals the search key; false (staying) when none.
  bool GotoKey();
  // Goes to the first row at or after the search key (after it when the key
  // is exclusive); to the last row when none is.
  void GotoNearest();
  // The search key from Values (the first index fields, so a shorter list
  // is a partial key), then GotoKey or GotoNearest.
  bool FindKey(const TZYRKeyValues& Values);
  void FindNearest(const TZYRKeyValues& Values);
  // Range ends from values, applied.
  void SetRange(const TZYRKeyValues& StartValues, const TZYRKeyValues& EndValues);
  void ApplyRange();
  void CancelRange();

  // Ends the set-key state keeping the key, or posts the record.
  void Post() override;

  // ---- provider operations (ZYRTableProvider.cc)
  // The current index, else the primary, else the first unique one whose
  // fields are all fields of the data set; nil when none.
  std::unique_ptr<TIndexDef> PSGetDefaultOrder() override;
  // The fields flagged as key, else those of the first unique index.
  std::string PSGetKeyFields() override;
  std::string PSGetTableName() override { return FTableName; }
  void PSGetIndexDefs(TIndexOptions IndexTypes, TIndexDefs& Result) override;
  void PSSetCommandText(const std::string& Text) override;
  // A range of the records whose index fields equal the parameters (by
  // name, or unnamed by position); no parameters cancel the range.
  void PSSetParams(const TZYRParams& Params) override;

 protected:
  TZYRLocalCursor* CreateHandle() override;
  void PrepareCursor() override { ApplyMasterRange(); }
  void DoOnNewRecord() override;

 private:
  friend class TZYRTableOperationScope;

  void CheckTableName() const;
  // The foreign keys of other tables that refer to this one, added to
  // NewTable as "ZYRFKTNP_" and the key's name; OldKeys gets each referring
  // table and the name of its key to this one.
  void RecreateReferencingForeignKeys(TZYRTable& NewTable,
                                      std::vector<std::pair<std::string, std::string>>& OldKeys);
  void SetIndex(const std::string& Text, bool ByFields);
  std::string ResolveIndexName(const std::string& Text, bool ByFields);
  // A new cursor for this table's database (Code: not a local database).
  std::unique_ptr<TZYRLocalCursor> NewCursor(int32_t Code);
  // A cursor opened on the table with the table's settings and definitions.
  std::unique_ptr<TZYRLocalCursor> CreateCursor();
  void UpdateIndexDefsFrom(TZYRLocalCursor* Open);
  void CheckDatabaseWritable();
  // Writes Values into the key buffer Index as its first fields.
  void SetKeyFields(int32_t Index, const TZYRKeyValues& Values);
  // Searches the current index for the search key (a condition kind).
  bool SearchKey(uint8_t Kind, int32_t FieldCount);
  // Hands the range buffers to the cursor; false when the range is unchanged.
  bool ApplyRangeChanges();
  void SetMasterRangeKeys(const std::vector<TZYRField*>& MasterFields);
  void ApplyMasterRange();
  void MasterChanged();
  void MasterDisabled();

  std::string FTableName;
  bool FExclusive = false;
  bool FTemporary = false;              // the table lives in "TEMP"
  std::string FIndexText;               // IndexName or IndexFieldNames
  bool FIndexByFields = false;          // FIndexText is a list of fields
  int32_t FMemoryTableAllocBy = 1000;   // growth step of a new in-memory table
  bool FIndexDefsUpdated = false;       // IndexDefs hold the table's indexes
  TZYRMasterDataLink FMasterLink;
};

}  // namespace kv::engine::sql
