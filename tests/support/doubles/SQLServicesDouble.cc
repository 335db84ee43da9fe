/*
 * Stands in for the SQL layer that storage calls for cursors, expressions, BLOB streams and
 * constraints. An expression is a list of field-against-constant comparisons joined by AND; it is
 * built by hand or from a foreign key's parent or child row, then evaluated on one record.
 * Comparisons an index can serve may be moved out as scan conditions and put back later through
 * the restore list. Internal cursors open real tables of the bound database through an inner
 * cursor double, and record the calls made on them.
 */
#include "tests/support/doubles/SQLServicesDouble.h"

#include <strings.h>

#include <algorithm>

#include "engine/base/runtime/ZYRBitRoutines.h"
#include "engine/base/runtime/ZYRException.h"
#include "engine/base/runtime/ZYRMemoryManager.h"
#include "engine/base/streams/ZYRCompressedBLOBStream.h"
#include "engine/base/values/ZYRCompare.h"
#include "engine/storage/definitions/ZYRConstraintDefForeignKey.h"
#include "engine/storage/definitions/ZYRConstraintDefUnique.h"
#include "engine/storage/definitions/ZYRConstraintDefs.h"
#include "engine/storage/definitions/ZYRFieldDefs.h"
#include "engine/storage/definitions/ZYRIndexDefs.h"
#include "engine/storage/database/ZYRDatabaseData.h"
#include "engine/storage/tabledata/ZYRTableData.h"
#include "engine/storage/index/ZYRScanSearchCondition.h"

namespace kv::engine::testing {

namespace {

// The operator's value is the index into the texts, so the list has to follow the order of
// TCompareOp.
const char* OpText(TCompareOp Op) {
  static const char* const texts[] = {"=", "<", ">", "<=", ">=", "<>", "=?"};
  return texts[Op];
}

// The condition kind of an operator in key order, or ckNone when no index bound serves it.
uint8_t KindOf(TCompareOp Op, bool Descending) {
  // In a descending index smaller values come later, so "less than 5" means the keys after 5 and
  // becomes ckGreater. Not-equal and equal-or-null have no single bound and end in the default.
  switch (Op) {
    case opEqual: return ckEqual;
    case opLess: return Descending ? ckGreater : ckLess;
    case opGreater: return Descending ? ckLess : ckGreater;
    case opLessEqual: return Descending ? ckGreaterEqual : ckLessEqual;
    case opGreaterEqual: return Descending ? ckLessEqual : ckGreaterEqual;
    default: return ckNone;
  }
}

[[noreturn]] void NoCursors() { throw EZYRException(20054, "Pointer is nil"); }

// Passes reads and writes through to the compressed stream.
class TBLOBStreamDouble : public TZYRLocalBLOBStream {
 public:
  TBLOBStreamDouble(std::unique_ptr<TZYRCompressedBLOBStream> Compressed, std::unique_ptr<os::TStream> Underlying,
                    int Mode)
      : FUnderlying(std::move(Underlying)), FCompressed(std::move(Compressed)), FMode(Mode) {}
  ~TBLOBStreamDouble() override {
    FCompressed.reset();  // before the stream it writes to
    // Released, not destroyed: with the flag set, the underlying stream outlives this object and
    // someone else has to hold it.
    if (FKeepUnderlying) (void)FUnderlying.release();
  }
  int64_t Read(void* Buffer, int64_t Count) override { return FCompressed->Read(Buffer, Count); }
  int64_t Write(const void* Buffer, int64_t Count) override {
    if (FMode == bmRead) throw EZYRException(10115, "Cannot write to read only stream");
    FModified = true;
    return FCompressed->Write(Buffer, Count);
  }
  int64_t Seek(int64_t Offset, int Origin) override { return FCompressed->Seek(Offset, Origin); }
  void SetSize(int64_t NewSize) override {
    if (FMode == bmRead) throw EZYRException(10116, "Cannot write to read only stream");
    FCompressed->SetSize(NewSize);
  }
  bool GetModified() const override { return FModified; }
  void SetModified(bool V) override { FModified = V; }
  void SetKeepUnderlying(bool V) override { FKeepUnderlying = V; }
  TZYRCompressedBLOBStream* GetCompressedStream() override { return FCompressed.get(); }
  os::TStream* GetUnderlyingStream() override { return FUnderlying.get(); }

 private:
  std::unique_ptr<os::TStream> FUnderlying;  // the item's stored bytes
  std::unique_ptr<TZYRCompressedBLOBStream> FCompressed;
  int FMode;
  bool FModified = false;
  bool FKeepUnderlying = false;
};

class TSQLParamsDouble : public TZYRSQLParams {
 public:
  int32_t GetCount() const override { return 0; }
};

}  // namespace

// FNodes owns the comparisons and FTree lists those in force. A comparison taken out of FTree
// therefore stays alive and can be put back, and the returned reference stays good while more are
// added.
TComparisonDouble& TExpressionDouble::Append(const std::string& Field, TCompareOp Op, bool CaseInsensitive) {
  auto node = std::make_unique<TComparisonDouble>();
  node->FieldName = Field;
  node->Op = Op;
  node->CaseInsensitive = CaseInsensitive;
  FTree.push_back(node.get());
  FNodes.push_back(std::move(node));
  return *FNodes.back();
}

TComparisonDouble& TExpressionDouble::Compare(const std::string& Field, TCompareOp Op, int64_t Value,
                                              bool CaseInsensitive) {
  TComparisonDouble& c = Append(Field, Op, CaseInsensitive);
  c.Constant.SetAsLargeInt(Value);
  return c;
}

TComparisonDouble& TExpressionDouble::Compare(const std::string& Field, TCompareOp Op, const std::string& Value,
                                              bool CaseInsensitive) {
  TComparisonDouble& c = Append(Field, Op, CaseInsensitive);
  c.Constant.SetAsString(Value);
  return c;
}

// Gives, for example, ID=5 AND Name>'a'. A comparison with its constant first prints as 5<ID, the
// same reading Evaluate gives it.
std::string TExpressionDouble::ToString() const {
  std::string s;
  for (const TComparisonDouble* c : FTree) {
    if (!s.empty()) s += " AND ";
    std::string value = c->Constant.GetAsString();
    if (c->Constant.IsString()) value.insert(0, 1, '\'').push_back('\'');
    s.append(c->ConstantFirst ? value : c->FieldName).append(OpText(c->Op));
    s.append(c->ConstantFirst ? c->FieldName : value);
  }
  return s;
}

// Turns one field of a record into the constant of a new comparison. A NULL there becomes a typed
// NULL constant, which Evaluate matches only under opEqualOrNull against a NULL field.
void TExpressionDouble::CompareWithField(const std::string& Field, TCompareOp Op, const TZYRFieldDefs& ValueFields,
                                         int32_t No, const uint8_t* Record, bool CaseInsensitive) {
  TComparisonDouble& c = Append(Field, Op, CaseInsensitive);
  const TZYRFieldDef& f = *ValueFields.GetItem(No);
  if (IsBitSet(No, Record))
    c.Constant.Clear(f.GetBaseType());
  else
    c.Constant.SetBuffer(Record + f.GetMemoryOffset(), f.GetMemoryDataSize(), true, f.GetBaseType());
}

// Builds the search for the parent row that the child's current row refers to: the constants come
// from the child's record, the fields compared are the parent's. Foreign key columns and primary
// index columns are paired by position. FFields points into Parent, which has to outlive any
// evaluation.
void TExpressionDouble::InitForCursor(TZYRCursor* Parent, TZYRCursor* Child,
                                      const TZYRConstraintDefForeignKeyAction& ForeignKey,
                                      const TZYRIndexDef& PrimaryIndex) {
  if (!Parent || !Child) NoCursors();
  FTree.clear();
  FFields = &Parent->GetFieldDefs();
  const TZYRFieldDefs& childFields = Child->GetFieldDefs();
  const uint8_t* record = Child->GetRecordBuffer().Data();
  const TZYRConstraintColumns& columns = ForeignKey.GetColumns();
  for (int32_t i = 0; i < columns.GetCount() && i < PrimaryIndex.GetColumnCount(); ++i) {
    const int32_t no = childFields.IndexOfObjectID(columns.GetColumn(i).FieldID);
    if (no < 0) throw EZYRException(20055, "Pointer is nil");
    // NULL columns add no comparison. If all of them are NULL the tree stays empty, and
    // GetValueAsBoolean throws on it.
    if (IsBitSet(no, record)) continue;
    CompareWithField(PrimaryIndex.GetColumn(i).GetFieldName(), opEqual, childFields, no, record,
                     PrimaryIndex.GetColumn(i).GetCaseInsensitive());
  }
}

// The opposite direction to InitForCursor: the constants come from the parent's record and the
// fields compared are the child's, so the expression picks the child rows that refer to this
// parent.
void TExpressionDouble::InitForCursorMode(TZYRCursor* Child, TZYRCursor* Parent,
                                          const TZYRConstraintDefForeignKeyAction& Action,
                                          const TZYRIndexDef& PrimaryIndex) {
  if (!Parent || !Child) NoCursors();
  FTree.clear();
  FFields = &Child->GetFieldDefs();
  const TZYRFieldDefs& parentFields = Parent->GetFieldDefs();
  const uint8_t* record = Parent->GetRecordBuffer().Data();
  const TZYRConstraintColumns& columns = Action.GetColumns();
  // Under PARTIAL matching a NULL child column agrees with any parent value, which opEqualOrNull
  // expresses; otherwise each compared column has to be equal.
  const TCompareOp op = Action.GetMatch() == fkmPartial ? opEqualOrNull : opEqual;
  for (int32_t i = 0; i < columns.GetCount() && i < PrimaryIndex.GetColumnCount(); ++i) {
    const int32_t no = parentFields.IndexOfName(PrimaryIndex.GetColumn(i).GetFieldName());
    if (no < 0) throw EZYRException(20055, "Pointer is nil");
    // A NULL parent value takes part only in a PARTIAL key's expression.
    if (op == opEqual && IsBitSet(no, record)) continue;
    CompareWithField(columns.GetColumn(i).FieldName, op, parentFields, no, record,
                     PrimaryIndex.GetColumn(i).GetCaseInsensitive());
  }
}

// Tests one comparison on FRecord, laid out as FFields says; both have to be set before.
bool TExpressionDouble::Evaluate(const TComparisonDouble& C) const {
  const TZYRFieldDef* f = FFields->FindByName(C.FieldName);
  if (!f) throw EZYRException(20055, "Pointer is nil");
  const int32_t no = FFields->IndexOfName(C.FieldName);
  // This has to come before the general NULL test, which would turn a NULL field into a mismatch.
  if (C.Op == opEqualOrNull && IsBitSet(no, FRecord)) return true;
  if (IsBitSet(no, FRecord) || C.Constant.IsNull()) return false;
  int r = CompareRawValuesSized(FRecord + f->GetMemoryOffset(), f->GetMemoryDataSize(), C.Constant.Buffer(),
                                C.Constant.DataSize(), f->GetBaseType(), C.Constant.DataType(), false, false, -1,
                                C.CaseInsensitive);
  int sign = r == cmpLess ? -1 : r == cmpGreater ? 1 : 0;
  // The result so far is field against constant, so it is turned round when the constant stands
  // first. For 5<ID with ID 7 the sign goes from 1 to -1, and opLess holds.
  if (C.ConstantFirst) sign = -sign;
  switch (C.Op) {
    case opEqual: return sign == 0;
    case opLess: return sign < 0;
    case opGreater: return sign > 0;
    case opLessEqual: return sign <= 0;
    case opGreaterEqual: return sign >= 0;
    case opNotEqual: return sign != 0;
    case opEqualOrNull: return sign == 0;
  }
  return false;
}

// With no comparisons there is no value, so this throws instead of answering true. That is also
// the state after ExtractScanConditions has moved every comparison out.
bool TExpressionDouble::GetValueAsBoolean() {
  if (FTree.empty()) throw EZYRException(30110, "Value is Null");
  return std::all_of(FTree.begin(), FTree.end(), [&](const TComparisonDouble* c) { return Evaluate(*c); });
}

// One equality with a string longer than its field, such as 12 characters against a size of 10,
// rules out every row because the comparisons are joined by AND. An opEqualOrNull comparison does
// not count, since a NULL field would still satisfy it.
bool TExpressionDouble::HasImpossibleCondition() const {
  for (const TComparisonDouble* c : FTree) {
    const TZYRFieldDef* f = FFields ? FFields->FindByName(c->FieldName) : nullptr;
    if (f && c->Op == opEqual && IsStringType(f->GetBaseType()) && !c->Constant.IsNull() && c->Constant.IsString() &&
        c->Constant.GetStringLength() > f->GetSize())
      return true;
  }
  return false;
}

// Moves each comparison that an index can serve from FTree into Conditions, with an entry in
// RestoreList to undo it. What stays in FTree still has to be evaluated on each row.
void TExpressionDouble::ExtractScanConditions(const TZYRIndexDefs& IndexDefs, TZYRScanSearchConditionArray& Conditions,
                                              TZYRScanRestoreList& RestoreList) {
  std::vector<TComparisonDouble*> moved;
  for (TComparisonDouble* c : FTree) {
    if (c->ConstantFirst || KindOf(c->Op, false) == ckNone) continue;
    const TZYRFieldDef* f = FFields ? FFields->FindByName(c->FieldName) : nullptr;
    if (!f || c->Constant.IsNull()) throw EZYRException(20055, "Pointer is nil");
    const TZYRIndexDef* index = nullptr;
    // The first index whose leading column is the field wins; later columns of an index are not
    // considered.
    for (int32_t i = 0; i < IndexDefs.GetCount() && !index; ++i) {
      const TZYRIndexDef* d = IndexDefs.GetItem(i);
      if (d->GetColumnCount() == 0) throw EZYRException(20057, "Invalid index for search");
      const TZYRIndexColumn& col = d->GetColumn(0);
      // A string index sorted with the other case rule would order and match its keys differently
      // from the comparison, so it is passed over.
      bool caseMatches = !IsStringType(f->GetBaseType()) || col.GetCaseInsensitive() == c->CaseInsensitive;
      if (strcasecmp(col.GetFieldName().c_str(), c->FieldName.c_str()) == 0 && caseMatches) index = d;
    }
    if (!index) continue;
    TZYRVariant value;
    // Only a copy is converted to the field's type; the comparison keeps its own constant for when
    // it is restored.
    value.Assign(c->Constant);
    value.ConvertTo(f->GetBaseType());
    TZYRMemoryBlock buffer(FFields->GetRecordBufferSize(), true);
    // The value goes at the field's offset in a record-sized buffer, so the search can read it
    // like a table row.
    value.GetBuffer(buffer.Data() + f->GetMemoryOffset(), f->GetMemoryDataSize());
    TZYRScanSearchCondition cond;
    cond.Kind = KindOf(c->Op, index->GetColumn(0).GetDescending());
    cond.RecordBuffer = buffer.Data();
    cond.ColumnCount = 1;
    cond.IndexID = index->GetObjectID();
    Conditions.Add(cond);
    // Detaching keeps the buffer from being freed at the end of this pass. The condition points
    // into it, so the restore entry has to last as long as the condition is used.
    RestoreList.Add({static_cast<uint8_t*>(buffer.Detach()), c, this});
    moved.push_back(c);
  }
  // Removal waits until here because erasing inside the loop would invalidate its iterators.
  std::erase_if(FTree, [&](TComparisonDouble* c) { return std::find(moved.begin(), moved.end(), c) != moved.end(); });
}

// Puts a moved comparison back. Nodes of other types and comparisons already in the tree are
// ignored, so restoring twice does no harm; the order may change, but not the result of the AND.
void TExpressionDouble::AddComparison(TZYRExpressionNode* Comparison) {
  auto* c = dynamic_cast<TComparisonDouble*>(Comparison);
  if (c && std::find(FTree.begin(), FTree.end(), c) == FTree.end()) FTree.push_back(c);
}

TInternalCursorDouble::~TInternalCursorDouble() {
  if (FTable != nullptr) FTable->CloseTable(&FCursor);
}

// Opens the named table for the inner cursor and ignores the definitions passed in. Without a
// database only the call is recorded.
void TInternalCursorDouble::Open(const TZYRFieldDefs*, const TZYRIndexDefs*, const TZYRConstraintDefs*) {
  Calls.push_back("Open");
  if (FDatabase == nullptr) return;
  FCursor.SetSession(FSession);
  FCursor.SetTableName(FTableName);
  FCursor.SetInMemory(FInMemory);
  TZYRTableData* table = FDatabase->OpenTableData(FCursor);
  if (table == nullptr || table->GetFieldManager() == nullptr)
    throw EZYRException::CreateFmt(10028, "Table '%s' does not exist", FTableName);
  // The inner cursor needs its fields and record buffer before the table is opened on it.
  FCursor.Setup(table->GetFieldDefs());
  table->OpenTable(&FCursor);
  // Set only once OpenTable has succeeded, so after an exception neither Close nor the destructor
  // closes a table that was never opened.
  FTable = table;
  FCursor.SetIsOpen(true);
}

void TInternalCursorDouble::Close() {
  Calls.push_back("Close");
  if (FTable == nullptr) return;
  TZYRTableData* table = FTable;
  // Cleared before the call, so the table is closed once even if CloseTable throws; a second Close
  // is only recorded.
  FTable = nullptr;
  table->CloseTable(&FCursor);
  FCursor.SetIsOpen(false);
}

TZYRInternalCursor& TInternalCursorDouble::AttachTableData(TZYRTableData&) {
  Calls.push_back("AttachTableData");
  return *this;
}

// Made empty on the first call and not filled from the opened table.
TZYRIndexDefs& TInternalCursorDouble::GetIndexDefs() {
  if (!FIndexDefs) FIndexDefs = std::make_unique<TZYRIndexDefs>();
  return *FIndexDefs;
}

// The cursor gets FDatabase as it stands now, so the database has to be bound before storage asks
// for cursors.
std::unique_ptr<TZYRInternalCursor> TSQLServicesDouble::CreateLocalCursor() {
  return std::make_unique<TInternalCursorDouble>(FDatabase);
}

std::unique_ptr<TZYRExpression> TSQLServicesDouble::CreateExpression() {
  return std::make_unique<TExpressionDouble>(FFields);
}

std::unique_ptr<TZYRLocalBLOBStream> TSQLServicesDouble::CreateBLOBStream(
    std::unique_ptr<TZYRCompressedBLOBStream> Compressed, std::unique_ptr<os::TStream> Underlying, TZYRCursor*, int Mode,
    int32_t) {
  return std::make_unique<TBLOBStreamDouble>(std::move(Compressed), std::move(Underlying), Mode);
}

// Adds the constraint that a primary or unique index stands for, tied to it by name and object ID,
// with the columns in index order. Primary is tested first, so an index that is both becomes a
// primary key; one that is neither gives nullptr and leaves Constraints unchanged.
TZYRConstraintDef* TSQLServicesDouble::CreateIndexConstraint(const TZYRIndexDef& Index,
                                                             TZYRConstraintDefs& Constraints) {
  TZYRConstraintDefUnique* c = nullptr;
  if (Index.GetPrimary())
    c = Constraints.AddPrimary();
  else if (Index.GetUnique())
    c = Constraints.AddUnique();
  if (!c) return nullptr;
  c->SetName(Index.GetName());
  c->SetIndex(Index.GetName(), Index.GetObjectID());
  for (int32_t i = 0; i < Index.GetColumnCount(); ++i) c->GetColumns().Add(Index.GetColumn(i).GetFieldName());
  return c;
}

std::unique_ptr<TZYRSQLParams> TSQLServicesDouble::CreateSQLParams() { return std::make_unique<TSQLParamsDouble>(); }

}  // namespace kv::engine::testing
