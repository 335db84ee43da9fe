// Doubles of the storage engine's abstract cursor and session for storage
// tests: a cursor laid out over a set of field definitions that records the
// operations storage asks of it and keeps its BLOB fields in memory, and a
// session with an id, a transaction flag and a list of table names.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/storage/cursor/ZYRBaseSession.h"
#include "engine/storage/cursor/ZYRCursor.h"

namespace kv::engine::testing {

class TCursorDouble : public TZYRCursor {
 public:
  // Copies Fields as the table's fields (laid out when they are not yet),
  // projects them all in order and gives the cursor a record buffer.
  void Setup(const TZYRFieldDefs& Fields);

  void CreateTable(const TZYRFieldDefs&, const TZYRIndexDefs&, const TZYRConstraintDefs&) override {
    Record("CreateTable");
  }
  void DeleteTable(bool) override { Record("DeleteTable"); }
  void EmptyTable() override { Record("EmptyTable"); }
  void RenameTable(const std::string& NewName) override { Record("RenameTable " + NewName); }
  bool RepairTable(std::string&, TZYRBaseSession*) override {
    Record("RepairTable");
    return true;
  }
  void AddForeignKey(const TZYRConstraintDefForeignKey&) override { Record("AddForeignKey"); }
  void DeleteConstraint(const std::string& Name, bool, bool) override { Record("DeleteConstraint " + Name); }
  void LoadFromStream(os::TStream&) override { Record("LoadFromStream"); }
  void SaveToStream(os::TStream&) override { Record("SaveToStream"); }
  void GenerateSQLScript(bool, bool, bool, bool, bool, bool, bool, std::string& Script) override { Script.clear(); }
  void InitFieldDefs() override { Record("InitFieldDefs"); }
  void Open(const TZYRFieldDefs* = nullptr, const TZYRIndexDefs* = nullptr,
            const TZYRConstraintDefs* = nullptr) override {
    SetIsOpen(true);
  }
  void Close() override { SetIsOpen(false); }
  // Sets every null bit of the table's fields.
  void InitRecord(uint8_t* Buffer, bool AssignAutoInc) override;
  void AddIndex(const TZYRIndexDef&) override { Record("AddIndex"); }
  void DeleteIndex(const std::string& Name) override { Record("DeleteIndex " + Name); }
  void DeleteAllIndexes() override { Record("DeleteAllIndexes"); }
  std::string GetIndexNameForFields(const std::vector<std::string>&, const std::vector<std::string>&,
                                    const std::vector<std::string>&) override {
    return {};
  }
  bool RecordExists() override { return false; }
  int64_t GetRecordCount() override { return 0; }
  int32_t GetNextRecord(int32_t) override { return grEOF; }
  void SetRecNo(int64_t) override {}
  int64_t GetRecNo() override { return -1; }
  void Insert() override { Record("Insert"); }
  void Edit() override { Record("Edit"); }
  void Cancel(bool) override { Record("Cancel"); }
  void Post(bool) override { Record("Post"); }
  void Delete() override { Record("Delete"); }
  void DeleteAllRecords() override { Record("DeleteAllRecords"); }
  void UpdateAllRecords(const std::vector<std::string>&, const std::vector<const TZYRVariant*>&, bool) override {
    Record("UpdateAllRecords");
  }
  void ResetFilterBitmap() override { Record("ResetFilterBitmap"); }
  // Table field numbers of the output fields, in output order.
  void SetProjection(const std::vector<int32_t>& TableFieldNos);
  void SetProjection(const std::vector<std::string>&, const std::vector<std::string>&) override {
    Record("SetProjection");
  }
  void SetFilter(const std::string&, bool, bool) override { Record("SetFilter"); }
  void ClearFilter() override { Record("ClearFilter"); }
  bool Locate(const std::vector<std::string>&, const std::vector<const TZYRVariant*>&, bool, bool) override {
    return false;
  }
  bool LocateByScanCondition(int32_t) override { return false; }
  void ClearRange() override { Record("ClearRange"); }
  void SetRange() override { Record("SetRange"); }
  void SetFilterExpression(std::unique_ptr<TZYRExpression> Expression) override {
    SetSecondFilterExpression(std::move(Expression));
  }
  // Streams over the bytes kept in BLOBs; a write mode starts empty.
  TZYRLocalBLOBStream* OpenBLOB(bool Truncate, int32_t FieldNo, int Mode) override;
  void CloseBLOB(int32_t FieldNo) override;
  void FreeBLOBs(bool) override { GetBLOBStreams().clear(); }
  int64_t GetLastAutoIncValue(int32_t) override { return 0; }
  void SetAutoIncValue(int32_t, int64_t) override {}
  void BeginBatch() override { Record("BeginBatch"); }
  void EndBatch() override { Record("EndBatch"); }
  void LockTableS(int32_t) override {}
  void UnlockTableS(int32_t) override {}
  void LockTableIRW(int32_t) override {}
  void UnlockTableIRW(int32_t) override {}
  void LockTableRW(int32_t) override {}
  void UnlockTableRW(int32_t) override {}
  bool TryLockTableS() override { return true; }
  bool TryUnlockTableS() override { return true; }
  bool TryLockTableIRW() override { return true; }
  bool TryUnlockTableIRW() override { return true; }
  bool TryLockTableRW() override { return true; }
  bool TryUnlockTableRW() override { return true; }

  std::vector<std::string> Calls;             // operations asked, in order
  std::map<int32_t, std::vector<uint8_t>> BLOBs;  // stored bytes by table field number
  int BLOBOpens = 0;                          // OpenBLOB calls
  int BLOBCloses = 0;                         // CloseBLOB calls

 private:
  void Record(std::string Call) { Calls.push_back(std::move(Call)); }
};

class TSessionDouble : public TZYRBaseSession {
 public:
  bool GetConnected() override { return FConnected; }
  void SetConnected(bool Connected) override { FConnected = Connected; }
  void Flush() override {}
  double GetFormatVersion() override { return 0; }
  int32_t GetTotalPageCount() override { return 0; }
  int32_t GetFreePageCount() override { return 0; }
  bool IsEncrypted() override { return false; }
  bool IsPasswordProtected() override { return false; }
  bool IsPasswordValid() override { return true; }
  bool DatabaseFileExists() override { return false; }
  void GetTableNames(std::vector<std::string>& Names) override { Names.assign(Tables.begin(), Tables.end()); }
  bool TableExists(const std::string& Name) override { return Tables.count(Name) != 0; }
  void EmbedIntoFile(const std::string&, const std::string&) override {}
  void RemoveFromFile() override {}
  bool IsDatabaseFile() override { return false; }
  bool InTransaction() override { return Transaction; }
  void StartTransaction() override { Transaction = true; }
  void Commit(bool) override { Transaction = false; }
  void Rollback() override { Transaction = false; }

  std::set<std::string> Tables;  // what TableExists and GetTableNames answer
  bool Transaction = false;

 private:
  bool FConnected = false;
};

}  // namespace kv::engine::testing
