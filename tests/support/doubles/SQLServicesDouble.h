// Doubles of the SQL layer's services for storage tests: an expression that
// is a conjunction of field-constant comparisons over one table's records, a
// cursor that records what storage asked of it, a BLOB stream that passes
// through to its compressed stream, and the factory that makes them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/values/ZYRVariant.h"
#include "engine/storage/sqlapi/ZYRSQLServices.h"
#include "tests/support/doubles/CursorDouble.h"

namespace kv::engine {
class TZYRDatabaseData;
}

namespace kv::engine::testing {

// opEqualOrNull: equal, or the field is NULL (a PARTIAL foreign key's column).
enum TCompareOp : uint8_t { opEqual, opLess, opGreater, opLessEqual, opGreaterEqual, opNotEqual, opEqualOrNull };

// A comparison "field op constant" (or, with ConstantFirst, "constant op field").
class TComparisonDouble : public TZYRExpressionNode {
 public:
  std::string FieldName;
  TCompareOp Op = opEqual;
  TZYRVariant Constant;
  bool CaseInsensitive = false;
  bool ConstantFirst = false;  // not a field-constant form an index serves
};

class TExpressionDouble : public TZYRExpression {
 public:
  // Fields: the table the expression is bound to (as a cursor would bind it).
  explicit TExpressionDouble(const TZYRFieldDefs* Fields) : FFields(Fields) {}

  // Appends a comparison to the top-level conjunction.
  TComparisonDouble& Compare(const std::string& Field, TCompareOp Op, int64_t Value, bool CaseInsensitive = false);
  TComparisonDouble& Compare(const std::string& Field, TCompareOp Op, const std::string& Value,
                             bool CaseInsensitive = false);
  // The conjunction as text, e.g. "a>5 AND b='x'", for comparisons in tests.
  std::string ToString() const;

  // The key equalities over the cursor's table (the expression is bound to
  // its field definitions from now on), as the SQL layer builds them.
  void InitForCursor(TZYRCursor*, TZYRCursor*, const TZYRConstraintDefForeignKeyAction&, const TZYRIndexDef&) override;
  void InitForCursorMode(TZYRCursor*, TZYRCursor*, const TZYRConstraintDefForeignKeyAction&,
                         const TZYRIndexDef&) override;
  void BindRecordBuffer(uint8_t* Buffer) override { FRecord = Buffer; }
  bool GetValueAsBoolean() override;
  bool IsEmpty() const override { return FTree.empty(); }
  bool HasImpossibleCondition() const override;
  void ExtractScanConditions(const TZYRIndexDefs& IndexDefs, TZYRScanSearchConditionArray& Conditions,
                             TZYRScanRestoreList& RestoreList) override;
  void AddComparison(TZYRExpressionNode* Comparison) override;

 private:
  TComparisonDouble& Append(const std::string& Field, TCompareOp Op, bool CaseInsensitive);
  // A new tree over Fields: Field op the value of field No of Record (of ValueFields).
  void CompareWithField(const std::string& Field, TCompareOp Op, const TZYRFieldDefs& ValueFields, int32_t No,
                        const uint8_t* Record, bool CaseInsensitive);
  bool Evaluate(const TComparisonDouble& C) const;

  const TZYRFieldDefs* FFields;                             // not owned
  uint8_t* FRecord = nullptr;                               // bound record buffer
  std::vector<std::unique_ptr<TComparisonDouble>> FNodes;   // every comparison, in or out of the tree
  std::vector<TComparisonDouble*> FTree;                    // the conjunction, in order
};

// Records the calls storage makes. Made by services that know a database,
// Open attaches its cursor to the table data of that name (10028 when the
// table has no definitions) and Close detaches it; otherwise it has no table.
class TInternalCursorDouble : public TZYRInternalCursor {
 public:
  explicit TInternalCursorDouble(TZYRDatabaseData* Database = nullptr) : FDatabase(Database) {}
  ~TInternalCursorDouble() override;
  void SetSession(TZYRBaseSession* Session) override { FSession = Session; }
  void SetInMemory(bool InMemory) override { FInMemory = InMemory; }
  void SetTableName(const std::string& Name) override { FTableName = Name; }
  void Open(const TZYRFieldDefs*, const TZYRIndexDefs*, const TZYRConstraintDefs*) override;
  TZYRInternalCursor& AttachTableData(TZYRTableData&) override;
  void InitFieldDefs() override { Calls.push_back("InitFieldDefs"); }
  void Close() override;
  TZYRCursor& GetCursor() override { return FCursor; }
  TZYRTableData* GetTableData() override { return FTable; }
  int32_t GetNextRecord(int32_t) override { return grEOF; }
  void DeleteConstraint(const std::string& Name, bool, bool) override { Calls.push_back("DeleteConstraint " + Name); }
  void DeleteAllRecords() override { Calls.push_back("DeleteAllRecords"); }
  void UpdateAllRecords(const std::vector<std::string>&, const std::vector<const TZYRVariant*>&, bool) override {
    Calls.push_back("UpdateAllRecords");
  }
  TZYRIndexDefs& GetIndexDefs() override;
  void SaveRecordBuffer() override { Calls.push_back("SaveRecordBuffer"); }
  void RestoreRecordBuffer() override { Calls.push_back("RestoreRecordBuffer"); }
  uint8_t GetKeepTable() const override { return FKeepTable; }
  void SetKeepTable(uint8_t V) override { FKeepTable = V; }
  int32_t GetMemoryTableAllocStep() const override { return FAllocStep; }
  void SetMemoryTableAllocStep(int32_t V) override { FAllocStep = V; }

  std::vector<std::string> Calls;  // in order

 private:
  TZYRDatabaseData* FDatabase;     // not owned; nil: no table is ever opened
  TZYRTableData* FTable = nullptr; // attached while open
  TCursorDouble FCursor;           // the cursor the table data sees
  TZYRBaseSession* FSession = nullptr;
  bool FInMemory = false;
  std::string FTableName;
  uint8_t FKeepTable = 0;
  int32_t FAllocStep = 1000;
  std::unique_ptr<TZYRIndexDefs> FIndexDefs;
};

class TSQLServicesDouble : public TZYRSQLServices {
 public:
  // Fields: the table that new expressions are bound to (may be nil).
  explicit TSQLServicesDouble(const TZYRFieldDefs* Fields = nullptr) : FFields(Fields) {}
  // Local cursors open the tables of Database from now on.
  void SetDatabase(TZYRDatabaseData* Database) { FDatabase = Database; }

  std::unique_ptr<TZYRInternalCursor> CreateLocalCursor() override;
  std::unique_ptr<TZYRExpression> CreateExpression() override;
  std::unique_ptr<TZYRLocalBLOBStream> CreateBLOBStream(std::unique_ptr<TZYRCompressedBLOBStream> Compressed,
                                                       std::unique_ptr<os::TStream> Underlying, TZYRCursor* Cursor,
                                                       int Mode, int32_t FieldNo) override;
  TZYRConstraintDef* CreateIndexConstraint(const TZYRIndexDef& Index, TZYRConstraintDefs& Constraints) override;
  std::unique_ptr<TZYRSQLParams> CreateSQLParams() override;

 private:
  const TZYRFieldDefs* FFields;  // not owned
  TZYRDatabaseData* FDatabase = nullptr;  // not owned
};

}  // namespace kv::engine::testing
