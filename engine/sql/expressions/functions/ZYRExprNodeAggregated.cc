/*
 * Computes one aggregate over a group of rows. ResetAggregates starts the group, Accumulate takes
 * in one row and Evaluate delivers the result. SUM, MIN and MAX build their result directly in
 * FValue, the counts use FCount, and AVG needs both FSum and FCount. DISTINCT values are filtered
 * by IsNew, which SUM, AVG and COUNT ask; MIN and MAX do not, since duplicates cannot change them.
 */
#include "engine/sql/expressions/functions/ZYRExprNodeAggregated.h"

#include "engine/base/runtime/ZYRException.h"
#include "engine/base/values/ZYRCompare.h"
#include "engine/sql/expressions/functions/ZYRExprDistinctSet.h"
#include "engine/sql/expressions/nodes/ZYRExprNodeComparison.h"
#include "engine/sql/expressions/nodes/ZYRExprNumbers.h"

namespace kv::engine::sql {

TZYRExprNodeAggregated::TZYRExprNodeAggregated(uint8_t Operator, TZYRExprNodePtr Operand, bool Distinct,
                                               TZYRExprEnvironment* Environment)
    : TZYRExprNode(Operator), FDistinct(Distinct), FEnvironment(Environment) {
  if (Operand) AddOperand(std::move(Operand));
}

void TZYRExprNodeAggregated::ResetAggregates() {
  FCount = 0;
  // Null marks a group without a value yet: AddNumber and the MIN and MAX branch test for it to
  // recognise the first one.
  FValue.Clear(FValue.DataType());
  FSum.Clear(bftUnknown);
  if (!FDistinct) return;
  // A DISTINCT aggregate needs its operand here, because the set is created for the operand's type
  // and size.
  if (FOperands.empty()) throw EZYRException(11338, "Error - no children in expression node");
  FDistinctSet.reset();
  if (FEnvironment != nullptr)
    FDistinctSet = FEnvironment->CreateDistinctSet(FOperands[0]->GetDataType(), FOperands[0]->GetDataSize());
  // Also taken when the environment answers no set.
  if (!FDistinctSet) FDistinctSet = std::make_unique<TZYRExprMemoryDistinctSet>();
}

bool TZYRExprNodeAggregated::IsNew(const TZYRVariant& V) {
  if (!FDistinct) return true;
  // Covers a first value that arrives without a reset. Clearing the totals loses nothing, since a
  // DISTINCT aggregate adds no value before it has passed through here.
  if (!FDistinctSet) ResetAggregates();
  return FDistinctSet->AddIfNew(V);
}

void TZYRExprNodeAggregated::CountOne() {
  // Tested before the increment, so FCount never goes past 2147483647.
  if (FCount == INT32_MAX) RaiseNumericOverflow(OperatorToString(FOperator));
  ++FCount;
}

void TZYRExprNodeAggregated::AddNumber(TZYRVariant& Total, const TZYRVariant& V) {
  const bool integer = FastNumberKind(V) == 1;
  if (Total.IsNull()) {
    Total.Assign(V, true);
    // Widening the first integer lets later ones take the 64-bit path below: 2000000000 twice
    // gives 4000000000, too large for 32 bits.
    if (integer) Total.ConvertTo(bftSignedInt64);
    return;
  }
  if (integer && Total.DataType() == bftSignedInt64) {
    int64_t r;
    const int64_t a = Total.GetAsLargeInt(), b = LoadFastInteger(V);
    if (__builtin_add_overflow(a, b, &r)) {
      if (FOperator != eoAggAvg) RaiseNumericOverflow(OperatorToString(FOperator));
      // AVG answers a double, so its sum carries on as one rather than fail.
      Total.Clear(bftFloat);
      Total.SetAsDouble(static_cast<double>(a) + static_cast<double>(b));
      return;
    }
    Total.SetAsLargeInt(r);
    return;
  }
  // Handles non-integer values and totals, including an AVG sum that has become a double after an
  // overflow.
  GuardOverflow(OperatorToString(FOperator).c_str(), [&] { Total.Add(V); });
}

void TZYRExprNodeAggregated::Accumulate() {
  // COUNT(*) has no operand, so it must be dealt with before the check for one.
  if (FOperator == eoAggCountStar) {
    CountOne();
    return;
  }
  if (FOperands.empty()) throw EZYRException(11338, "Error - no children in expression node");
  const TZYRVariant& v = FOperands[0]->Evaluate();
  switch (FOperator) {
    case eoAggSum: case eoAggAvg:
      if (!v.IsNumeric() && v.DataType() != bftUnknown)
        throw EZYRException::CreateFmt(FOperator == eoAggSum ? 30132 : 30133,
                                       "Not numeric argument in numeric operator '%s'", OperatorToString(FOperator));
      // The order matters: IsNew records the value it is asked about, so nulls are turned away
      // first and each row asks once.
      if (v.IsNull() || !IsNew(v)) return;
      if (FOperator == eoAggSum) {
        AddNumber(FValue, v);
      } else {
        AddNumber(FSum, v);
        CountOne();
      }
      return;
    case eoAggMin: case eoAggMax: {
      // A null first value leaves FValue null, so the next row is again treated as the first.
      if (FValue.IsNull()) {
        FValue.Assign(v, true);
        return;
      }
      if (v.IsNull()) return;
      const int r = CompareValues(v, FValue, true, true, false);
      // Only a strictly smaller or greater value replaces the current one, so among equals the
      // earliest stays.
      if (r == (FOperator == eoAggMin ? cmpLess : cmpGreater)) FValue.Assign(v, true);
      return;
    }
    case eoAggCount:
      if (!v.IsNull() && IsNew(v)) CountOne();
      return;
    default:
      RaiseUnknownOperator(30134, FOperator);
  }
}

TZYRVariant& TZYRExprNodeAggregated::Evaluate() {
  switch (FOperator) {
    case eoAggAvg:
      FValue.Clear(bftFloat);
      // The values 4, NULL and 8 leave FSum 12 and FCount 2, giving 6; a group without values
      // stays null. The division works on a copy, so FSum is intact if Evaluate is called again.
      if (FCount > 0 && !FSum.IsNull()) {
        FValue.Assign(FSum, true);
        FValue.ConvertTo(bftFloat);
        TZYRVariant count;
        count.SetAsInteger(FCount);
        FValue.Divide(count);
      }
      break;
    case eoAggCount: case eoAggCountStar:
      StoreInteger(FValue, bftSignedInt32, FCount, "COUNT");
      break;
    case eoAggSum: case eoAggMin: case eoAggMax:
      break;
    default:
      RaiseUnknownOperator(30134, FOperator);
  }
  return FValue;
}

uint8_t TZYRExprNodeAggregated::GetDataType() {
  switch (FOperator) {
    case eoAggSum: {
      const uint8_t t = FOperands[0]->GetDataType();
      // Other operand types report a 64-bit integer, matching the widening in AddNumber.
      if (t == aftSingle || t == aftDouble || t == aftExtended || t == aftCurrency) return t;
      return aftLargeInt;
    }
    case eoAggAvg: return aftDouble;
    case eoAggMin: case eoAggMax: return FOperands[0]->GetDataType();
    default: return aftInteger;
  }
}

int32_t TZYRExprNodeAggregated::GetDataSize() {
  if ((FOperator == eoAggMin || FOperator == eoAggMax) && !FOperands.empty()) return FOperands[0]->GetDataSize();
  return 0;
}

}  // namespace kv::engine::sql
