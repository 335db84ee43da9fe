// Key conditions (Locate, foreign-key checks and actions) and the index
// search terms taken out of a condition for the storage engine's search.
#include <algorithm>
#include <cctype>

#include "engine/base/runtime/ZYRException.h"
#include "engine/base/values/ZYRCompare.h"
#include "engine/base/values/ZYRDataTypes.h"
#include "engine/sql/expressions/ZYRExpression.h"
#include "engine/sql/expressions/nodes/ZYRExprNodeBoolean.h"
#include "engine/sql/expressions/nodes/ZYRExprNodeComparison.h"
#include "engine/sql/expressions/nodes/ZYRExprNodeConst.h"
#include "engine/sql/expressions/nodes/ZYRExprNodeField.h"
#include "engine/storage/cursor/ZYRCursor.h"
#include "engine/storage/definitions/ZYRConstraintDefForeignKey.h"
#include "engine/storage/index/ZYRScanSearchCondition.h"

namespace kv::engine::sql {

namespace {

std::string Upper(std::string S) {
  // The unsigned char parameter matters: toupper is undefined for negative values other than EOF,
  // which bytes above 127 would be where char is signed.
  std::transform(S.begin(), S.end(), S.begin(), [](unsigned char c) { return char(std::toupper(c)); });
  return S;
}

std::string Trim(const std::string& S) {
  const size_t b = S.find_first_not_of(' ');
  // A name of blanks alone becomes empty; without this test the substring would start at npos and
  // throw.
  if (b == std::string::npos) return {};
  return S.substr(b, S.find_last_not_of(' ') - b + 1);
}

// Names of a ";"-separated list: an empty name between two ";" counts, a
// trailing ";" adds none.
std::vector<std::string> SplitNames(const std::string& Names) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < Names.size()) {
    const size_t end = Names.find(';', start);
    out.push_back(Upper(Trim(Names.substr(start, end == std::string::npos ? std::string::npos : end - start))));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

// A term "Field = Value" over Cursor's field, bound at once.
std::unique_ptr<TZYRExprNodeComparison> KeyTerm(TZYRCursor* Cursor, const std::string& Field, const TZYRVariant* Value,
                                                bool CaseInsensitive, bool PrefixOnly, bool KeepNullCodes) {
  // The field goes in first and the constant second; SetKeyValues relies on that order when it
  // casts operand 1 to a constant.
  auto field = std::make_unique<TZYRExprNodeField>(std::string(), Field);
  field->BindCursor(Cursor);
  auto constant = std::make_unique<TZYRExprNodeConst>();
  if (Value != nullptr) constant->Value().Assign(*Value, true);
  auto term = std::make_unique<TZYRExprNodeComparison>(eoEqual, std::move(field), std::move(constant));
  term->SetCaseInsensitive(CaseInsensitive);
  term->SetPrefixOnly(PrefixOnly);
  term->SetKeepNullCodes(KeepNullCodes);
  return term;
}

// One term alone is the root; several go under one AND in order.
TZYRExprNodePtr JoinTerms(std::vector<TZYRExprNodePtr> Terms) {
  // No terms means no root, which callers test before preparing.
  if (Terms.empty()) return nullptr;
  if (Terms.size() == 1) return std::move(Terms.front());
  auto root = std::make_unique<TZYRExprNodeBoolean>(eoAnd);
  for (auto& t : Terms) root->AddOperand(std::move(t));
  return root;
}

// The comparisons an index search may take: the AND root's comparison
// operands, or a comparison root.
std::vector<TZYRExprNodeComparison*> TopComparisons(TZYRExprNode* Root) {
  std::vector<TZYRExprNodeComparison*> out;
  if (Root == nullptr) return out;
  // Under an AND every operand must hold, so a bound taken from one of them loses no matching row.
  // An OR gives no such guarantee and is passed over, and comparisons inside nested nodes are not
  // looked for.
  if (auto* c = dynamic_cast<TZYRExprNodeComparison*>(Root)) {
    out.push_back(c);
  } else if (IsAndNode(Root)) {
    for (auto& o : Root->Operands())
      if (auto* c = dynamic_cast<TZYRExprNodeComparison*>(o.get())) out.push_back(c);
  }
  return out;
}

// The field and constant of a comparison and whether the field is on the left.
bool FieldAndConstant(TZYRExprNodeComparison& C, TZYRExprNodeField*& Field, TZYRExprNodeConst*& Constant,
                      bool& FieldLeft) {
  if (C.Operands().size() != 2) return false;
  // Tries field-constant, then constant-field. The output arguments are written just when a pair
  // is found, so callers must check the result before using them.
  for (int i = 0; i < 2; ++i) {
    auto* f = dynamic_cast<TZYRExprNodeField*>(C.Operands()[size_t(i)].get());
    auto* k = dynamic_cast<TZYRExprNodeConst*>(C.Operands()[size_t(1 - i)].get());
    if (f != nullptr && k != nullptr) {
      Field = f;
      Constant = k;
      FieldLeft = i == 0;
      return true;
    }
  }
  return false;
}

// The operator as seen from the field.
uint8_t FromField(uint8_t Op, bool FieldLeft) {
  // 5 > x has the constant on the left and reads as x < 5 from the field; equality is the same
  // from both sides.
  if (FieldLeft) return Op;
  switch (Op) {
    case eoLess: return eoGreater;
    case eoGreater: return eoLess;
    case eoLessEqual: return eoGreaterEqual;
    case eoGreaterEqual: return eoLessEqual;
    default: return Op;
  }
}

uint8_t KindOf(uint8_t Op, bool Descending) {
  // The kind follows index order, not value order. In a descending index larger values come first,
  // so x > 5 selects the entries before 5 and becomes ckLess.
  switch (Op) {
    case eoEqual: return ckEqual;
    case eoGreater: return Descending ? ckLess : ckGreater;
    case eoLess: return Descending ? ckGreater : ckLess;
    case eoGreaterEqual: return Descending ? ckLessEqual : ckGreaterEqual;
    case eoLessEqual: return Descending ? ckGreaterEqual : ckLessEqual;
    default: return ckNone;
  }
}

bool IsOrderOperator(uint8_t Op) {
  return Op == eoEqual || Op == eoGreater || Op == eoLess || Op == eoGreaterEqual || Op == eoLessEqual;
}

// The bound's operator once the constant is stored in the field's type:
// a value that does not survive as it was (2.5 in an integer, 'abcdez' in
// five characters) moves the bound to the stored value, so that the index
// selects exactly the rows the comparison does; eoNone when it cannot.
uint8_t AdjustedOperator(uint8_t Op, int StoredVersusConstant, uint8_t BaseType) {
  // For x > 2.5 on an integer field, a stored 2 lies below the constant and gives x > 2, while a
  // stored 3 lies above it and gives x >= 3. For x < 2.5 the same two cases give x <= 2 and x < 3.
  if (StoredVersusConstant == cmpEqual) return Op;
  const bool adjustable = IsStringType(BaseType) || (BaseType >= bftSignedInt8 && BaseType <= bftUnsignedInt32);
  // An equality whose constant changed when stored has no equivalent bound: x = 2.5 must not turn
  // into x = 2. It stays a condition evaluated on the row.
  if (!adjustable || Op == eoEqual) return eoNone;
  const bool storedBelow = StoredVersusConstant == cmpLess;
  switch (Op) {
    case eoGreater:
    case eoGreaterEqual: return storedBelow ? eoGreater : eoGreaterEqual;
    case eoLess:
    case eoLessEqual: return storedBelow ? eoLessEqual : eoLess;
    default: return eoNone;
  }
}

}  // namespace

void TZYRExpression::CreateKeyCondition(TZYRCursor* Cursor, const std::string& FieldNames,
                                        const std::vector<const TZYRVariant*>& Values, bool CaseInsensitive,
                                        bool PartialKey) {
  Clear();
  FCursor = Cursor;
  FKeepNulls = false;
  const std::vector<std::string> names = SplitNames(FieldNames);
  // 'A;B;' needs two values, but 'A;;B' needs three, because the empty name in the middle counts.
  if (names.size() != Values.size())
    throw EZYRException::CreateFmt(30112, "Count of FieldNames (%d) not equal counts of KeyValues (%d)", names.size(),
                                   Values.size());
  std::vector<TZYRExprNodePtr> terms;
  std::vector<TZYRExprNodeComparison*> keyTerms;
  for (size_t i = 0; i < names.size(); ++i) {
    auto term = KeyTerm(Cursor, names[i], Values[i], CaseInsensitive, PartialKey, false);
    // The raw pointer stays valid after the move, since moving a unique_ptr does not move the
    // node. The tree owns the terms and FKeyTerms refers to them in the order of the names.
    keyTerms.push_back(term.get());
    terms.push_back(std::move(term));
  }
  SetRoot(JoinTerms(std::move(terms)));
  FKeyTerms = std::move(keyTerms);
  // There is nothing to prepare for an empty name list, and without a cursor preparation is left
  // out.
  if (FRoot && Cursor) FRoot->Prepare();
}

// Puts new values into the terms that CreateKeyCondition built, so that repeated lookups on the
// same fields need no new tree. Values must come in the order of the field names given there.
bool TZYRExpression::SetKeyValues(const std::vector<const TZYRVariant*>& Values) {
  // Refused before any constant changes, so a false result leaves the condition as it was.
  if (FKeyTerms.empty() || FKeyTerms.size() != Values.size()) return false;
  for (size_t i = 0; i < Values.size(); ++i) {
    TZYRExprNodeComparison& term = *FKeyTerms[i];
    // The unchecked cast holds because KeyTerm makes operand 1 a constant.
    auto& constant = static_cast<TZYRExprNodeConst&>(*term.Operands()[1]);
    if (Values[i] != nullptr)
      constant.Value().Assign(*Values[i], true);
    else
      constant.Value().Clear();
    // Each term is prepared again because its constant has changed.
    term.Prepare();
  }
  FPrepared = false;
  return true;
}

// Builds the condition that finds the parent row of the child's current row: the child supplies
// the values, and the fields compared are those of the parent's primary index.
void TZYRExpression::InitForCursor(TZYRCursor* Parent, TZYRCursor* Child,
                                   const TZYRConstraintDefForeignKeyAction& ForeignKey,
                                   const TZYRIndexDef& PrimaryIndex) {
  Clear();
  if (Parent == nullptr || Child == nullptr) throw EZYRException(20054, "Pointer is nil");
  FCursor = Parent;
  FKeepNulls = false;
  FCaseInsensitive = false;
  FPartialCompare = false;
  const TZYRConstraintColumns& columns = ForeignKey.GetColumns();
  const TZYRFieldDefs& childFields = Child->GetFieldDefs();
  std::vector<TZYRExprNodePtr> terms;
  // Column i of the foreign key pairs with column i of the primary index; the shorter list ends
  // the loop.
  for (int32_t i = 0; i < columns.GetCount() && i < PrimaryIndex.GetColumnCount(); ++i) {
    // The child field is found by its ID; the column's name serves just for the error text.
    const int32_t no = childFields.IndexOfObjectID(columns.GetColumn(i).FieldID);
    if (no < 0) throw EZYRException::CreateFmt(30115, "Field '%s' not found", columns.GetColumn(i).FieldName);
    TZYRVariant value;
    Child->GetFieldValue(value, no, true, true);
    // A null child column adds no term, so a key that is null throughout leaves the expression
    // without a root.
    if (value.IsNull()) continue;
    // The key compares as the parent's index does.
    const TZYRIndexColumn& column = PrimaryIndex.GetColumn(i);
    terms.push_back(KeyTerm(Parent, column.GetFieldName(), &value, column.GetCaseInsensitive(), false, false));
  }
  SetRoot(JoinTerms(std::move(terms)));
  if (FRoot) FRoot->Prepare();
}

// Works in the opposite direction to InitForCursor: the parent's current row supplies the values
// and the condition selects the child rows that refer to it.
void TZYRExpression::InitForCursorMode(TZYRCursor* Child, TZYRCursor* Parent,
                                       const TZYRConstraintDefForeignKeyAction& Action,
                                       const TZYRIndexDef& PrimaryIndex) {
  Clear();
  if (Parent == nullptr || Child == nullptr) throw EZYRException(20054, "Pointer is nil");
  FCursor = Child;
  // Decides both whether null parent values keep their term and whether each term gets an IS NULL
  // alternative.
  FKeepNulls = Action.GetMatch() == fkmPartial;
  FCaseInsensitive = false;
  FPartialCompare = false;
  const TZYRConstraintColumns& columns = Action.GetColumns();
  const TZYRFieldDefs& parentFields = Parent->GetFieldDefs();
  std::vector<TZYRExprNodePtr> terms;
  for (int32_t i = 0; i < PrimaryIndex.GetColumnCount() && i < columns.GetCount(); ++i) {
    const TZYRIndexColumn& column = PrimaryIndex.GetColumn(i);
    // Here the parent field is looked up by the index column's name, while the child field comes
    // from the foreign key column at the same position.
    const int32_t no = parentFields.IndexOfName(column.GetFieldName());
    if (no < 0) throw EZYRException::CreateFmt(30115, "Field '%s' not found", column.GetFieldName());
    TZYRVariant value;
    Parent->GetFieldValue(value, no, true, true);
    if (value.IsNull() && !FKeepNulls) continue;
    TZYRExprNodePtr term =
        KeyTerm(Child, columns.GetColumn(i).FieldName, &value, column.GetCaseInsensitive(), false, FKeepNulls);
    if (FKeepNulls) {
      // A PARTIAL key's NULL child column matches any parent value.
      auto isNull = std::make_unique<TZYRExprNodeBoolean>(eoIsNull);
      auto field = std::make_unique<TZYRExprNodeField>(std::string(), columns.GetColumn(i).FieldName);
      field->BindCursor(Child);
      isNull->AddOperand(std::move(field));
      // A parent key (1, 2) becomes (a = 1 OR a IS NULL) AND (b = 2 OR b IS NULL), which also
      // accepts the child (1, NULL). Being under an OR, these comparisons are not seen by
      // TopComparisons, so ExtractScanConditions leaves them to row evaluation.
      auto either = std::make_unique<TZYRExprNodeBoolean>(eoOr);
      either->AddOperand(std::move(term));
      either->AddOperand(std::move(isNull));
      term = std::move(either);
    }
    terms.push_back(std::move(term));
  }
  SetRoot(JoinTerms(std::move(terms)));
  if (FRoot) FRoot->Prepare();
}

// True when some required equality compares a text field with a constant longer than the field,
// such as six characters against a size of five. One such term under the AND is enough to rule out
// every row.
bool TZYRExpression::HasImpossibleCondition() const {
  for (TZYRExprNodeComparison* c : TopComparisons(FRoot.get())) {
    TZYRExprNodeField* field = nullptr;
    TZYRExprNodeConst* constant = nullptr;
    bool left = true;
    if (c->Operator() != eoEqual || !FieldAndConstant(*c, field, constant, left)) continue;
    // A prefix comparison is not judged by length.
    if (!IsStringType(field->GetBaseType()) || c->GetPrefixOnly()) continue;
    const TZYRVariant& v = constant->Value();
    if (v.IsNull() || !v.IsString()) continue;
    if (v.GetStringLength() > field->GetDataSize()) return true;
  }
  return false;
}

// Moves comparisons that an index can answer out of the tree and into Conditions, each with a
// record buffer holding its constant. What remains in the tree still has to be evaluated for each
// row, and RestoreList keeps the removed nodes together with their buffers.
void TZYRExpression::ExtractScanConditions(const TZYRIndexDefs& IndexDefs, TZYRScanSearchConditionArray& Conditions,
                                           TZYRScanRestoreList& RestoreList) {
  std::vector<TZYRExprNodeComparison*> taken;
  for (TZYRExprNodeComparison* c : TopComparisons(FRoot.get())) {
    TZYRExprNodeField* field = nullptr;
    TZYRExprNodeConst* constant = nullptr;
    bool fieldLeft = true;
    if (!FieldAndConstant(*c, field, constant, fieldLeft)) continue;
    if (c->GetPrefixOnly() || !IsOrderOperator(c->Operator())) continue;
    // NULL is no bound: a filter's "x = NULL" holds for no row, and a key's
    // NULL is found by evaluating the row.
    if (constant->Value().IsNull()) continue;
    const std::string name = Upper(field->GetFieldName());
    const TZYRIndexDef* index = nullptr;
    // The first index led by this field wins; later columns of an index are not considered.
    for (int32_t i = 0; i < IndexDefs.GetCount() && index == nullptr; ++i) {
      const TZYRIndexDef* d = IndexDefs.GetItem(i);
      if (d->GetColumnCount() == 0) continue;
      const TZYRIndexColumn& col = d->GetColumn(0);
      if (Upper(col.GetFieldName()) != name) continue;
      // Text must be ordered by the index with the same case rule as the comparison, otherwise the
      // bound would cut at the wrong entries. For other types case has no meaning.
      if (IsStringOrCLOBType(field->GetBaseType()) && col.GetCaseInsensitive() != c->GetCaseInsensitive()) continue;
      index = d;
    }
    if (index == nullptr) continue;
    TZYRCursor* cursor = field->GetCursor();
    if (cursor == nullptr) throw EZYRException(20054, "Pointer is nil");
    if (index->GetColumnCount() == 0) throw EZYRException(20057, "Invalid index for search");
    // The block owns the buffer until Detach, so a comparison given up below frees it on the way
    // out.
    TZYRMemoryBlock buffer = cursor->AllocRecordBuffer();
    uint8_t op = FromField(c->Operator(), fieldLeft);
    try {
      cursor->CursorClearRecordBuffer(buffer.Data());
      cursor->CursorSetFieldValue(constant->Value(), field->GetFieldNo(), buffer.Data(), true);
      const TZYRFieldDef& def = *cursor->GetFieldDefs().GetItem(field->GetFieldNo());
      // Reads the constant back as the field stored it and compares it with the original, which
      // shows whether the store rounded or cut it.
      TZYRVariant stored;
      stored.SetBuffer(buffer.Data() + def.GetMemoryOffset(), def.GetMemoryDataSize(), false, def.GetBaseType());
      op = AdjustedOperator(op, CompareValues(stored, constant->Value(), false, false, false), def.GetBaseType());
    } catch (const EZYRException&) {
      op = eoNone;  // a constant the field cannot hold stays a row condition
    }
    if (op == eoNone) continue;
    TZYRScanSearchCondition condition;
    condition.Kind = KindOf(op, index->GetColumn(0).GetDescending());
    // The condition borrows the buffer. Its address is read here, before Detach passes the buffer
    // to RestoreList, so the list must outlive the use of the condition.
    condition.RecordBuffer = buffer.Data();
    condition.ColumnCount = 1;
    condition.IndexID = index->GetObjectID();
    Conditions.Add(condition);
    RestoreList.Add({static_cast<uint8_t*>(buffer.Detach()), c, this});
    taken.push_back(c);
  }
  // With nothing taken, the tree and its prepared state stay untouched.
  if (taken.empty()) return;
  FPrepared = false;
  for (TZYRExprNodeComparison* c : taken) {
    // A lone comparison was the whole condition; releasing it leaves no root and so no row
    // condition. The node is released, not destroyed, because RestoreList still points to it.
    if (FRoot.get() == c) {
      (void)FRoot.release();
      continue;
    }
    auto& operands = FRoot->Operands();
    auto it = std::find_if(operands.begin(), operands.end(), [&](const TZYRExprNodePtr& o) { return o.get() == c; });
    if (it == operands.end()) throw EZYRException(20059, "Invalid index No (IndexOf)");
    (void)it->release();
    // The slot is already empty after the release, so erasing it destroys no node, and the other
    // operands keep their order.
    operands.erase(it);
  }
  // An AND that lost all its operands has nothing left to test; one with a single operand left is
  // kept as it is.
  if (FRoot && IsAndNode(FRoot.get()) && FRoot->Operands().empty()) FRoot.reset();
}

}  // namespace kv::engine::sql
