/*
 * Evaluates one operator of a SELECT's tree: it resolves column names to numbered field links,
 * records select list, order and DISTINCT, and drives execution through the children. Condition,
 * select list and order have to be in place before Execute, which marks the fields needed below,
 * executes the children, binds the condition and builds the result table. A value is read by
 * following its field link to an expression, to a child's field or to a data set's column. The
 * links' Hidden flag is the state these steps share: lookups and marking clear it, and the visible
 * fields become the result's columns.
 */
#include "engine/sql/operators/ZYRAO.h"

#include <algorithm>
#include <unordered_set>

#include "common/CaseMapping.h"
#include "engine/base/runtime/ZYRException.h"
#include "engine/base/values/ZYRDataTypes.h"
#include "engine/sql/expressions/nodes/ZYRExprNodeField.h"
#include "engine/sql/table/ZYRTable.h"
#include "engine/storage/definitions/ZYRFieldDef.h"
#include "engine/storage/definitions/ZYRMetaObjectDef.h"

namespace kv::engine::sql {

namespace {

// The ';'-separated names of List, trimmed and upper-cased; empty ones dropped.
std::vector<std::string> SplitNames(const std::string& List) {
  std::vector<std::string> names;
  size_t start = 0;
  // "a; b ;" gives "A" and "B": the last pass starts at 6, the size of the list, and yields an
  // empty name, which is dropped. The last piece ends at List.size(), so start then moves past it
  // and the loop ends.
  while (start <= List.size()) {
    size_t end = List.find(';', start);
    if (end == std::string::npos) end = List.size();
    std::string name = List.substr(start, end - start);
    const size_t first = name.find_first_not_of(" \t");
    const size_t last = name.find_last_not_of(" \t");
    if (first != std::string::npos) names.push_back(UpperCaseUtf8(name.substr(first, last - first + 1)));
    start = end + 1;
  }
  return names;
}

bool Contains(const std::vector<std::string>& Names, const std::string& Upper) {
  return std::find(Names.begin(), Names.end(), Upper) != Names.end();
}

}  // namespace

// The result table object is made here, but First, Next, Eof and GetRecordCount turn to it only
// once FResultBuilt is set.
TZYRAO::TZYRAO(TZYREngine& Engine, std::unique_ptr<TZYRAO>&& Left, std::unique_ptr<TZYRAO>&& Right,
               std::string TableName, std::string TableAlias)
    : FEngine(Engine),
      FTableName(std::move(TableName)),
      FTableAlias(std::move(TableAlias)),
      FResultTable(std::make_unique<TZYRTable>(Engine)),
      FLeft(std::move(Left)),
      FRight(std::move(Right)) {}

// Defaulted here and not in the header, where TZYRTable is only declared: unique_ptr needs the
// complete type to delete it.
TZYRAO::~TZYRAO() = default;

std::string TZYRAO::Upper(const std::string& S) { return UpperCaseUtf8(S); }
bool TZYRAO::SameName(const std::string& A, const std::string& B) { return SameObjectName(A, B); }

// The number is the field's index in FFields. Appending may move the vector's elements, so a
// reference to a field must not be held across this call.
int32_t TZYRAO::AddField(TZYRFieldLink Field) {
  FFields.push_back(std::move(Field));
  return GetFieldCount() - 1;
}

int64_t TZYRAO::InternalGetRecordCount() { return FResultBuilt ? FResultTable->GetRecordCount() : 0; }

void TZYRAO::First() {
  if (FResultBuilt)
    FResultTable->First();
  else
    InternalFirst();
}

void TZYRAO::Next() {
  if (FResultBuilt)
    FResultTable->Next();
  else
    InternalNext();
}

bool TZYRAO::Eof() { return FResultBuilt ? FResultTable->GetEof() : InternalEof(); }

int64_t TZYRAO::GetRecordCount() { return FResultBuilt ? FResultTable->GetRecordCount() : InternalGetRecordCount(); }

void TZYRAO::BeginBatch() {
  if (FLeft) FLeft->BeginBatch();
  if (FRight) FRight->BeginBatch();
}

void TZYRAO::EndBatch() {
  if (FLeft) FLeft->EndBatch();
  if (FRight) FRight->EndBatch();
}

// Only stores the condition; Execute binds it to this operator after the children have run.
void TZYRAO::SetCondition(std::unique_ptr<TZYRExpression> Condition) { FCondition = std::move(Condition); }

void TZYRAO::SetIntoTable(bool InMemory, const std::string& TableName, const std::string& DatabaseName) {
  FIntoInMemory = InMemory;
  FIntoTableName = TableName;
  FIntoDatabaseName = DatabaseName;
}

void TZYRAO::SetTopRowCount(int64_t StartRow, int64_t RowCount) {
  FTopRowCount = RowCount;
  FTopStartRow = StartRow < 0 ? 1 : StartRow;
}

// Made on demand because Execute frees the lists when it ends.
TZYRAO::TOrderLists& TZYRAO::OrderLists() {
  if (!FOrder) FOrder = std::make_unique<TOrderLists>();
  return *FOrder;
}

// Replaces the order lists as a whole. "a;b" with "B" as the descending list gives A ASC and B
// DESC, since the names are compared upper-cased.
void TZYRAO::SetOrderBy(const std::string& FieldList, const std::string& DescFieldList, bool UseIndex,
                        const std::string& NoCaseFieldList) {
  const std::vector<std::string> desc = SplitNames(DescFieldList);
  const std::vector<std::string> noCase = SplitNames(NoCaseFieldList);
  TOrderLists& order = OrderLists();
  order = TOrderLists();
  for (const std::string& name : SplitNames(FieldList)) {
    order.FieldNames.push_back(name);
    order.Directions.push_back(Contains(desc, name) ? "DESC" : "ASC");
    order.Cases.push_back(Contains(noCase, name) ? "NO_CASE" : "CASE");
  }
  FUseResultIndex = UseIndex;
  // The DISTINCT names went with the old lists, so they are appended again behind the new ORDER BY
  // names.
  if (FHasDistinct) SetDistinctFields(FDistinctFieldList);
}

// Adds to the order lists only the names they lack, so the ORDER BY fields stay in front with
// their directions: ORDER BY b DESC with DISTINCT over "a;b" gives B DESC, A ASC.
void TZYRAO::SetDistinctFields(const std::string& List) {
  const std::vector<std::string> names = SplitNames(List);
  FHasDistinct = !names.empty();
  FDistinctFieldList = List;
  TOrderLists& order = OrderLists();
  for (const std::string& name : names) {
    if (Contains(order.FieldNames, name)) continue;
    order.FieldNames.push_back(name);
    order.Directions.push_back("ASC");
    order.Cases.push_back("CASE");
  }
}

// Goes through SetOrderBy, so the visible fields replace an ORDER BY set before and
// FUseResultIndex is turned on; FHasDistinct stays as it was.
void TZYRAO::SetDistinctOverAllFields() {
  std::string list;
  for (const TZYRFieldLink& f : FFields) {
    if (f.Hidden) continue;
    if (!list.empty()) list += ';';
    list += f.Name;
  }
  SetOrderBy(list, "", true, "");
}

// ---- Fields ----------------------------------------------------------------

int32_t TZYRAO::FindFields(const std::string& FieldName, const std::string& TableName, bool LookupOnly,
                           TZYRIntegerArray* Indexes, bool MarkUsed) {
  // A table leaf answers only to its own table name or alias; an empty TableName matches without
  // this test.
  if (FIsTableLeaf && !TableName.empty() && !SameName(TableName, FTableName) && !SameName(TableName, FTableAlias))
    return 0;
  const bool mark = MarkUsed && !LookupOnly;
  // Every count goes through a list of its own so that a field found through
  // a child and again by its own name counts once, with or without Indexes.
  TZYRIntegerArray local;
  TZYRIntegerArray& found = Indexes != nullptr ? *Indexes : local;
  // Visible can only unhide a field; when it is false, the field's Hidden flag stays as it is.
  auto take = [&](int32_t No, bool Visible) {
    found.Append(No);
    if (Visible) FFields[static_cast<size_t>(No)].Hidden = false;
  };

  if (FieldName != "*") {
    int32_t count = 0;
    // First the children look the name up, and their hits are translated into the fields here that
    // link to them. If the left child finds its field 3 and field 5 here reads it, found gets 5.
    // The child's own count is added even when no field here links to the hit, so the result can
    // be above zero with found empty.
    for (TZYRAO* child : {FLeft.get(), FRight.get()}) {
      if (child == nullptr) continue;
      TZYRIntegerArray childFound;
      count += child->FindFields(FieldName, TableName, false, &childFound, MarkUsed);
      for (int32_t i = 0; i < GetFieldCount(); ++i) {
        const TZYRFieldLink& f = FFields[static_cast<size_t>(i)];
        if (f.SourceOperator == child && childFound.Contains(f.SourceFieldNo) && !found.Contains(i)) take(i, mark);
      }
    }
    // Then the names known at this level, such as aliases of computed fields. Only the first match
    // is taken, and one already found through a child is not counted again.
    for (int32_t i = 0; i < GetFieldCount(); ++i) {
      const TZYRFieldLink& f = FFields[static_cast<size_t>(i)];
      if (!SameName(f.Name, FieldName) && !SameName(f.DisplayName, FieldName)) continue;
      if (!TableName.empty() && !SameName(f.TableName, TableName) && !SameName(f.TableAlias, TableName)) continue;
      if (!found.Contains(i)) {
        take(i, mark);
        ++count;
      } else if (mark) {
        FFields[static_cast<size_t>(i)].Hidden = false;
      }
      break;
    }
    return count;
  }

  // "*": the leaf's own fields, computed fields of this table, and the fields
  // of the children that their own "*" search finds, left side first.
  int32_t count = 0;
  // Grouping sets FStarKeepsHidden, so that "*" finds its fields there without making them
  // visible.
  const bool visible = mark && !FStarKeepsHidden;
  TZYRIntegerArray leftFound, rightFound;
  if (FLeft) FLeft->FindFields("*", TableName, false, &leftFound, MarkUsed);
  for (int32_t i = 0; i < GetFieldCount(); ++i) {
    const TZYRFieldLink& f = FFields[static_cast<size_t>(i)];
    const bool counts = FIsTableLeaf || (f.IsExpression && SameName(TableName, FTableName)) ||
                        (FLeft && f.SourceOperator == FLeft.get() && leftFound.Contains(f.SourceFieldNo));
    if (!counts) continue;
    take(i, visible);
    ++count;
  }
  // A second pass over the fields keeps the right side's numbers behind those of the left, even
  // where the two sides' fields are mixed in FFields.
  if (FRight) {
    FRight->FindFields("*", TableName, false, &rightFound, MarkUsed);
    for (int32_t i = 0; i < GetFieldCount(); ++i) {
      const TZYRFieldLink& f = FFields[static_cast<size_t>(i)];
      if (f.SourceOperator != FRight.get() || !rightFound.Contains(f.SourceFieldNo)) continue;
      take(i, visible);
      ++count;
    }
  }
  return count;
}

// Info describes the first match alone and is left untouched when there is none; the count tells
// the caller whether the name was missing or matched more than once.
int32_t TZYRAO::FindFields(const std::string& FieldName, const std::string& TableName, TZYRExprFieldInfo& Info) {
  TZYRIntegerArray found;
  const int32_t count = FindFields(FieldName, TableName, true, &found, false);
  if (found.Count() > 0) {
    const TZYRFieldLink& f = FFields[static_cast<size_t>(found[0])];
    Info.FieldNo = found[0];
    Info.DataType = f.DataType;
    Info.DataSize = f.Size;
  }
  return count;
}

void TZYRAO::GetFieldValue(int32_t FieldNo, TZYRVariant& Value) { GetFieldValue(Value, FieldNo, true, true); }

// Valid numbers run from 0 to GetFieldCount() - 1; Code lets each caller report its own error
// number.
void TZYRAO::CheckFieldNo(int32_t FieldNo, int32_t Code) const {
  if (FieldNo < 0 || FieldNo >= GetFieldCount())
    throw EZYRException::CreateFmt(Code, "Invalid field number - FieldNo = %d, FieldCount = %d", FieldNo,
                                   GetFieldCount());
}

void TZYRAO::GetFieldValue(TZYRVariant& Value, int32_t FieldNo, bool AllowHidden, bool ReadFlag) {
  CheckFieldNo(FieldNo, 10307);
  // Cleared before the early returns below, so that they don't leave a value from an earlier row
  // behind.
  Value.Clear();
  TZYRFieldLink& f = FFields[static_cast<size_t>(FieldNo)];
  if (FEmptyGroup && !f.IsAggregate) return;
  if (f.SourceDataSet == nullptr && f.SourceOperator == nullptr && !f.Expression)
    throw EZYRException::CreateFmt(10309, "Invalid field link: table name = %s, FieldNo = %d", FTableName, FieldNo);
  if (f.Hidden && !AllowHidden)
    throw EZYRException::CreateFmt(
        10310, "Cannot access hidden field: table name = %s, field name = %s, display name = %s, FieldNo = %d",
        FTableName, f.Name, f.DisplayName, FieldNo);
  // Has to come before the test of SourceOperator: a computed field names this operator and its
  // own number as its source, so following that link would call this method without end.
  if (f.Expression) {
    TZYRVariant* result = f.Expression->GetValue(true);
    if (result != nullptr) Value.Assign(*result);
    return;
  }
  if (f.SourceOperator != nullptr) {
    // An outer join has no matching row on that side, so the child is not asked and the value
    // stays cleared.
    if ((FLeftIsNull && f.SourceOperator == FLeft.get()) || (FRightIsNull && f.SourceOperator == FRight.get()))
      return;
    f.SourceOperator->GetFieldValue(Value, f.SourceFieldNo, AllowHidden, ReadFlag);
    return;
  }
  TZYRDataSet& data = *f.SourceDataSet;
  data.GetFieldValue(data.GetField(f.SourceFieldNo), Value);
}

// Follows the links down to the data set that holds the column and answers its name there.
// ViaDataSet stops the descent at this operator's own name, and so does a field whose source is
// this operator, which would otherwise recurse forever.
std::string TZYRAO::GetFieldName(int32_t FieldNo, bool ViaDataSet) {
  CheckFieldNo(FieldNo, 10306);
  const TZYRFieldLink& f = FFields[static_cast<size_t>(FieldNo)];
  if (f.SourceDataSet != nullptr) {
    if (f.SourceDataSet == FResultTable.get()) return f.Name;
    return f.SourceDataSet->GetField(f.SourceFieldNo).GetFieldName();
  }
  if (ViaDataSet || f.SourceOperator == nullptr || f.SourceOperator == this) return f.Name;
  return f.SourceOperator->GetFieldName(f.SourceFieldNo, false);
}

// Column 1 is FSelectedFields[0], so the number counts select-list entries and not the operator's
// fields.
std::string TZYRAO::GetOrderByFieldName(int32_t N) {
  if (N < 1 || N > FSelectedFields.Count())
    throw EZYRException::CreateFmt(11395, "Invalid column number in ORDER BY clause = %d", N);
  return FFields[static_cast<size_t>(FSelectedFields[N - 1])].Name;
}

uint8_t TZYRAO::GetFieldDataType(int32_t FieldNo) {
  CheckFieldNo(FieldNo, 10376);
  return FFields[static_cast<size_t>(FieldNo)].DataType;
}

int32_t TZYRAO::GetFieldSize(int32_t FieldNo) {
  CheckFieldNo(FieldNo, 10377);
  return FFields[static_cast<size_t>(FieldNo)].Size;
}

int32_t TZYRAO::GetFieldPrecision(int32_t FieldNo) {
  CheckFieldNo(FieldNo, 10378);
  return FFields[static_cast<size_t>(FieldNo)].Precision;
}

void TZYRAO::MakeUniqueFieldNames() {
  // Names are first taken afresh from their sources; a field without one gets a generated name.
  // The clashes are resolved afterwards.
  for (int32_t i = 0; i < GetFieldCount(); ++i) {
    std::string name = GetFieldName(i, false);
    FFields[static_cast<size_t>(i)].Name = name.empty() ? MakeUniqueName("Expr") : name;
  }
  // The names before field i, upper-cased once: a join of many tables
  // repeats one name hundreds of times, and each clash grows the name.
  std::unordered_set<std::string> taken;
  if (GetFieldCount() > 0) taken.insert(Upper(FFields[0].Name));
  for (int32_t i = 1; i < GetFieldCount(); ++i) {
    std::string candidate = FFields[static_cast<size_t>(i)].Name;
    std::string upper = Upper(candidate);
    // Four fields named ID become ID, ID_1, ID_12 and ID_123: the third finds ID and then ID_1
    // taken, so "2" is added to the name already grown.
    for (int32_t suffix = 0; taken.count(upper) != 0; ++suffix) {
      // Digits and "_" have no case: the upper-cased name grows alike.
      const std::string grow = suffix == 0 ? "_1" : std::to_string(suffix + 1);
      candidate += grow;
      upper += grow;
    }
    taken.insert(upper);
    FFields[static_cast<size_t>(i)].Name = candidate;
  }
}

// Hidden fields are passed over, so a hidden field of the same name doesn't mask a visible one
// behind it.
int32_t TZYRAO::FindVisibleField(const std::string& Name) const {
  for (int32_t i = 0; i < GetFieldCount(); ++i) {
    const TZYRFieldLink& f = FFields[static_cast<size_t>(i)];
    if (!f.Hidden && SameName(f.Name, Name)) return i;
  }
  return -1;
}

// ---- Select list -------------------------------------------------------------

void TZYRAO::SetSelectList(std::vector<TZYRSelectListItem>& Items, int32_t HighIndex, bool Distinct) {
  // A negative HighIndex means there are no items: "*" is looked up directly into FSelectedFields.
  if (HighIndex < 0) {
    FindFields("*", "", false, &FSelectedFields, true);
  } else {
    for (int32_t n = 0; n <= HighIndex; ++n) {
      TZYRSelectListItem& item = Items[static_cast<size_t>(n)];
      if (item.IsExpression) {
        TZYRFieldLink f;
        // The item loses its expression here, so Items can't serve for a second call.
        f.Expression = std::move(item.Expression);
        if (!f.Expression) throw EZYRException(11300, "Nil pointer occured");
        // Bound before the type and size are asked for, as field nodes look their columns up
        // through the operator.
        f.Expression->BindOperator(this);
        f.Name = item.Alias.empty() ? MakeUniqueName("Expr") : item.Alias;
        f.DisplayName = f.BaseName = f.Name;
        f.DataType = f.Expression->GetDataType();
        f.Size = f.Expression->GetDataSize();
        if (IsBLOBAdvancedType(f.DataType)) f.BLOBBlockSize = DefaultBLOBBlockSize;
        f.SourceOperator = this;
        f.Hidden = false;
        f.IsExpression = true;
        f.IsAggregate = f.Expression->IsAggregated();
        FHasExpressionFields = true;
        FHasAggregates = FHasAggregates || f.IsAggregate;
        // Read before AddField, so the count is the number the new field is about to get and the
        // link points to the field itself.
        f.SourceFieldNo = GetFieldCount();
        FSelectedFields.Append(AddField(std::move(f)));
        continue;
      }
      const std::string name = item.IsStar ? std::string("*") : item.FieldName;
      TZYRIntegerArray found;
      // Both tests are needed: the count includes children's matches, which may have no field here
      // that links to them.
      if (FindFields(name, item.TableName, false, &found, true) == 0 || found.Count() == 0)
        throw EZYRException::CreateFmt(10305, "Cannot find field %s",
                                       item.TableName.empty() ? name : item.TableName + "." + name);
      // "*" selects every field found, a plain name only the first: if a name matches fields 2 and
      // 7 of a join, field 2 is used.
      const int64_t used = item.IsStar ? found.Count() : 1;
      for (int64_t k = 0; k < used; ++k) {
        int32_t no = found[k];
        if (FSelectedFields.Contains(no)) {
          // The same column selected again: a second field reads the first.
          TZYRFieldLink copy = FFields[static_cast<size_t>(no)].CopyLink();
          // A computed column is read through the first field's number, so the expression keeps a
          // single owner. A plain column's copy keeps the source it was copied with.
          if (FFields[static_cast<size_t>(no)].Expression) {
            copy.SourceOperator = this;
            copy.SourceDataSet = nullptr;
            copy.SourceFieldNo = no;
          }
          // The copy must not inherit the first field's alias; it gets its own display name below.
          copy.DisplayName.clear();
          no = AddField(std::move(copy));
        }
        FSelectedFields.Append(no);
        // Taken only now, because AddField may have moved the fields.
        TZYRFieldLink& f = FFields[static_cast<size_t>(no)];
        f.Hidden = false;
        // An alias wins. Otherwise the column shows the spelling of the statement, so "id" for a
        // field ID, unless the field was found under a name other than its own. Fields from "*"
        // keep the display name they have.
        if (!item.Alias.empty())
          f.DisplayName = item.Alias;
        else if (!item.IsStar)
          f.DisplayName = SameName(f.Name, item.FieldName) ? item.FieldName : f.Name;
      }
    }
  }
  for (int64_t k = 0; k < FSelectedFields.Count(); ++k) {
    TZYRFieldLink& f = FFields[static_cast<size_t>(FSelectedFields[k])];
    if (f.DisplayName.empty()) f.DisplayName = f.Name;
  }
  // Built from the field names and not the display names, since the order lists refer to fields by
  // name.
  if (Distinct) {
    std::string list;
    for (int64_t k = 0; k < FSelectedFields.Count(); ++k) {
      if (!list.empty()) list += ';';
      list += FFields[static_cast<size_t>(FSelectedFields[k])].Name;
    }
    SetDistinctFields(list);
  }
  RestoreJoinDisplayNames();
}

// ---- Execution ---------------------------------------------------------------

void TZYRAO::Execute(bool CursorWanted) {
  FCursorWanted = CursorWanted;
  // A set operation executes its children when it is made.
  if (FResultBuilt) return;
  // Frees the order lists on every way out, exceptions included, but not before BuildResult has
  // used them.
  struct TFreeOrder {
    std::unique_ptr<TOrderLists>& Order;
    ~TFreeOrder() { Order.reset(); }
  } freeOrder{FOrder};
  // Must come before the children execute: their results hold only visible columns, and a field
  // that only the condition or a computed field reads would be missing there.
  MarkReferencedFields();
  // A result needs a column even when no field is read (COUNT(*) over a
  // cross join): its rows still count.
  if (!FFields.empty() && std::all_of(FFields.begin(), FFields.end(), [](const TZYRFieldLink& f) { return f.Hidden; }))
    MarkFieldUsed(0);
  // Only the top operator can hand out a cursor, so the children are told that none is wanted.
  if (FLeft) FLeft->Execute(false);
  if (FRight) FRight->Execute(false);
  if (FCondition) FCondition->BindOperator(this);
  // Waits until the visible fields are settled, as its list is made from them, and must precede
  // BuildResult, which uses the order lists.
  if (FDistinctOverAllFieldsRequested) SetDistinctOverAllFields();
  BuildResult();
}

// CreateResultTable collects the two name lists, and FinishResultTable needs them again after the
// rows are written.
void TZYRAO::BuildResult() {
  if (FResultBuilt) return;
  std::vector<std::string> names, displayNames;
  CreateResultTable(names, displayNames);
  FillResultTable();
  FinishResultTable(names, displayNames);
}

void TZYRAO::MarkFieldUsed(int32_t FieldNo) {
  TZYRFieldLink& f = FFields[static_cast<size_t>(FieldNo)];
  f.Hidden = false;
  // Stops at a computed field, whose source is this operator itself, and at a child whose result
  // is built, as that table's columns are already fixed.
  if (f.SourceOperator != nullptr && f.SourceOperator != this && !f.SourceOperator->GetResultBuilt())
    f.SourceOperator->MarkFieldUsed(f.SourceFieldNo);
}

namespace {

// Collects the node itself and then its operands, depth first. The pointers lead into the
// expression's tree and are valid only as long as it is.
void CollectFieldNodes(TZYRExprNode* Node, std::vector<const TZYRExprNodeField*>& Fields) {
  if (Node == nullptr) return;
  if (const auto* field = dynamic_cast<const TZYRExprNodeField*>(Node)) Fields.push_back(field);
  for (TZYRExprNodePtr& operand : Node->Operands()) CollectFieldNodes(operand.get(), Fields);
}

}  // namespace

void TZYRAO::MarkExpressionFields(TZYRExpression* Expression) {
  if (Expression == nullptr || !FLeft) return;
  std::vector<const TZYRExprNodeField*> nodes;
  CollectFieldNodes(Expression->GetRoot(), nodes);
  for (const TZYRExprNodeField* node : nodes) {
    TZYRIntegerArray found;
    // A pure lookup: the fields stay hidden here and only the children's are marked, so a column
    // used just by the condition can be read during the scan without appearing in this operator's
    // result.
    FindFields(node->GetFieldName(), node->GetTableName(), true, &found, false);
    for (int64_t k = 0; k < found.Count(); ++k) {
      const TZYRFieldLink& f = FFields[static_cast<size_t>(found[k])];
      if (f.SourceOperator != nullptr && f.SourceOperator != this && !f.SourceOperator->GetResultBuilt())
        f.SourceOperator->MarkFieldUsed(f.SourceFieldNo);
    }
  }
}

void TZYRAO::MarkReferencedFields() {
  MarkExpressionFields(FCondition.get());
  // Fields without an expression pass nil, which MarkExpressionFields ignores.
  for (TZYRFieldLink& f : FFields) MarkExpressionFields(f.Expression.get());
}

void TZYRAO::RunSubQueries() {
  if (FCondition) FCondition->RunSubQueries();
  for (TZYRFieldLink& f : FFields)
    if (f.Expression) f.Expression->RunSubQueries();
}

}  // namespace kv::engine::sql
