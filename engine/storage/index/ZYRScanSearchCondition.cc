/*
 * Builds the list of conditions for a scan and undoes what building it did to the filter
 * expressions. Conditions are appended first; ExtractConditions then lets the expressions among
 * them add further ones and note each moved comparison in a restore list, which RestoreConditions
 * later empties. The array owns its condition objects but not the expressions or record buffers
 * they point to.
 */
#include "engine/storage/index/ZYRScanSearchCondition.h"

#include "engine/base/runtime/ZYRException.h"
#include "engine/base/runtime/ZYRMemoryManager.h"
#include "engine/storage/sqlapi/ZYRExpression.h"

namespace kv::engine {

TZYRScanRestoreList::~TZYRScanRestoreList() {
  for (auto& item : FItems) {
    try {
      EngineMemoryManager().FreeAndNillMem(item.RecordBuffer);
    } catch (...) {
      // a damaged block is still released; a destructor cannot report it
    }
  }
}

void TZYRScanSearchConditionArray::Add(const TZYRScanSearchCondition& Condition) {
  if (Condition.Expression == nullptr && Condition.IndexID == -1)
    throw EZYRException::CreateFmt(10388, "Invalid scan condition - indexID = %d, count = %d", Condition.IndexID, GetCount());
  // The caller may reuse its own condition afterwards, but the buffer and expression must outlive
  // this copy.
  auto copy = std::make_unique<TZYRScanSearchCondition>();
  copy->Assign(Condition);
  FItems.push_back(std::move(copy));
}

void TZYRScanSearchConditionArray::AddExpression(TZYRExpression* Expression) {
  auto c = std::make_unique<TZYRScanSearchCondition>();
  c->Expression = Expression;
  FItems.push_back(std::move(c));
}

void TZYRScanSearchConditionArray::Delete(int32_t Index) {
  if (Index < 0 || Index >= GetCount())
    throw EZYRException::CreateFmt(10413, "Invalid item number - ItemNo = %d, ItemCount = %d", Index, GetCount());
  // Later conditions move down by one number; the expression and record buffer of the deleted one
  // are not freed.
  FItems.erase(FItems.begin() + Index);
}

void TZYRScanSearchConditionArray::ExtractConditions(const TZYRIndexDefs& IndexDefs,
                                                     TZYRScanRestoreList& RestoreList) {
  // Extraction appends to this array, so walk only the conditions present now.
  const int32_t n = GetCount();
  // Indexed access is needed: an append may reallocate FItems and would invalidate iterators,
  // while the condition objects themselves stay put.
  for (int32_t i = 0; i < n; ++i)
    if (TZYRExpression* e = FItems[i]->Expression) e->ExtractScanConditions(IndexDefs, *this, RestoreList);
}

void TZYRScanSearchConditionArray::RestoreConditions(TZYRScanRestoreList& RestoreList) {
  auto& items = RestoreList.FItems;
  // Works from the front, so comparisons return in the order they were moved. An item that raises
  // stays listed, and its buffer is left to the list's destructor.
  while (!items.empty()) {
    TZYRScanRestoreItem& item = items.front();
    if (item.Expression == nullptr) throw EZYRException(20060, "Pointer is nil");
    if (item.Comparison == nullptr) throw EZYRException(20061, "Pointer is nil");
    if (item.RecordBuffer == nullptr) throw EZYRException(20062, "Pointer is nil");
    item.Expression->AddComparison(item.Comparison);
    uint8_t* buffer = item.RecordBuffer;
    // Unlisted before its buffer is freed, so the destructor cannot free it a second time; the
    // pointer is copied out first because erasing ends the item reference.
    items.erase(items.begin());
    EngineMemoryManager().FreeAndNillMem(buffer);
  }
}

}  // namespace kv::engine
