/*
 * Compares two values and turns the comparison code into a Boolean. CompareValues orders plain
 * numbers directly, compares currency with plain numbers as doubles, and leaves other pairs to the
 * variant's own Compare; IN and BETWEEN use it too. Prepare may convert a constant to suit the
 * text field beside it. IsJoinCondition tells whether an equality links a field of one source to a
 * field of another.
 */
#include "engine/sql/expressions/nodes/ZYRExprNodeComparison.h"

#include <cmath>

#include "engine/base/runtime/ZYRException.h"
#include "engine/base/values/ZYRCompare.h"
#include "engine/sql/expressions/nodes/ZYRExprNodeConst.h"
#include "engine/sql/expressions/nodes/ZYRExprNodeField.h"
#include "engine/sql/expressions/nodes/ZYRExprNumbers.h"

namespace kv::engine::sql {

namespace {

template <class T>
int Order(T a, T b) {
  return a < b ? cmpLess : (b < a ? cmpGreater : cmpEqual);
}

// NaN equals NaN and sorts after every number, as the stored order has it.
int OrderDouble(double a, double b) {
  // Without this test a NaN would be neither less nor greater than anything, so Order would call
  // it equal to every number.
  const bool na = std::isnan(a), nb = std::isnan(b);
  if (na || nb) return na == nb ? cmpEqual : (na ? cmpGreater : cmpLess);
  return Order(a, b);
}

}  // namespace

int CompareValues(const TZYRVariant& A, const TZYRVariant& B, bool KeepNullCodes, bool CaseInsensitive,
                  bool PrefixOnly) {
  const int ka = FastNumberKind(A), kb = FastNumberKind(B);
  if (ka != 0 && kb != 0) {
    // Integers are not compared as doubles, which would merge large neighbours: 9007199254740993
    // and 9007199254740992 become the same double.
    if (ka == 1 && kb == 1) return Order(LoadFastInteger(A), LoadFastInteger(B));
    return OrderDouble(LoadFastDouble(A), LoadFastDouble(B));
  }
  // Currency against a number compares the amounts: the promotion matrix
  // would round the currency to an integer when it comes first.
  if ((ka != 0 && B.DataType() == bftCurrency && !B.IsNull()) || (kb != 0 && A.DataType() == bftCurrency && !A.IsNull()))
    return OrderDouble(ka != 0 ? LoadFastDouble(A) : A.GetAsCurrency(), kb != 0 ? LoadFastDouble(B) : B.GetAsCurrency());
  return A.Compare(B, KeepNullCodes, CaseInsensitive, PrefixOnly);
}

TZYRExprNodeComparison::TZYRExprNodeComparison(uint8_t Operator, TZYRExprNodePtr Left, TZYRExprNodePtr Right)
    : TZYRExprNode(Operator) {
  AddOperand(std::move(Left));
  AddOperand(std::move(Right));
}

void TZYRExprNodeComparison::Prepare() {
  TZYRExprNode::Prepare();
  if (FOperands.size() != 2) return;
  for (int i = 0; i < 2; ++i) {
    auto* field = dynamic_cast<TZYRExprNodeField*>(FOperands[i].get());
    auto* constant = dynamic_cast<TZYRExprNodeConst*>(FOperands[1 - i].get());
    if (field == nullptr || constant == nullptr) continue;
    // The field has to be bound by now, as GetDataType raises 30284 while its type is unknown. The
    // conversion changes the constant itself, so it is not repeated for each row.
    const uint8_t type = field->GetDataType();
    if ((type == aftChar || type == aftVarchar) && IsWideType(constant->Value().DataType()))
      constant->Value().ConvertTo(bftString);
  }
}

TZYRVariant& TZYRExprNodeComparison::Evaluate() {
  const TZYRVariant& left = FOperands[0]->Evaluate();
  const TZYRVariant& right = FOperands[1]->Evaluate();
  const int r = CompareValues(left, right, FKeepNullCodes, FCaseInsensitive, FPrefixOnly);
  bool result;
  // The codes are not in sort order (1 is less, 2 is greater, 3 to 5 are nulls), so each case
  // names the codes it accepts.
  switch (FOperator) {
    case eoEqual: result = r == cmpEqual; break;
    case eoNotEqual: result = r != cmpEqual; break;
    case eoGreater: result = r == cmpGreater; break;
    case eoLess: result = r == cmpLess; break;
    case eoGreaterEqual: result = r == cmpEqual || r == cmpGreater; break;
    case eoLessEqual: result = r == cmpEqual || r == cmpLess; break;
    default: RaiseUnknownOperator(30117, FOperator);
  }
  StoreBoolean(FValue, result);
  return FValue;
}

bool TZYRExprNodeComparison::IsJoinCondition(TZYRExprFieldSource* A, TZYRExprFieldSource* B) const {
  if (FOperator != eoEqual || FOperands.size() != 2) return false;
  const auto* first = dynamic_cast<const TZYRExprNodeField*>(FOperands[0].get());
  const auto* second = dynamic_cast<const TZYRExprNodeField*>(FOperands[1].get());
  if (first == nullptr || second == nullptr) return false;
  // 1 when the field is A's, 2 when it is B's, 0 when neither has it.
  auto side = [&](const TZYRExprNodeField& f, int32_t code) {
    TZYRExprFieldInfo info;
    const int32_t inA = A != nullptr ? A->FindFields(f.GetFieldName(), f.GetTableName(), info) : 0;
    const int32_t inB = B != nullptr ? B->FindFields(f.GetFieldName(), f.GetTableName(), info) : 0;
    // One match across both sources is the limit, so an unqualified name found once in A and once
    // in B is ambiguous.
    if (inA + inB > 1) throw EZYRException::CreateFmt(code, "Ambiguous field reference to '%s'", f.GetFieldName());
    return inA == 1 ? 1 : inB == 1 ? 2 : 0;
  };
  const int a = side(*first, 10404), b = side(*second, 10405);
  // A field of A equal to a field of B gives 1 and 2, which is a join; two fields of A give 1 and
  // 1, which is not.
  return a != 0 && b != 0 && a != b;
}

}  // namespace kv::engine::sql
