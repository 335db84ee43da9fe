// TZYRBTreeKeyRef: how an index's key is built from a memory record and
// compared. A key is one part per index column: a null byte (1 = NULL) and
// the field's memory bytes; keys compare column by column through
// CompareRawValuesSized, NULL first, a descending column negated.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/base/runtime/ZYRMemoryManager.h"

namespace kv::engine {

class TZYRIndexDef;
class TZYRFieldDefs;

struct TZYRBTreeKeyColumn {
  int32_t KeyOffset = 0;      // of the column's null byte in the key
  int32_t RecordOffset = 0;   // of the field's value in the memory record
  uint32_t FieldNo = 0;       // the field's position; its bit in the null bitmap
  int32_t Size = 0;           // the field's memory size + 1
  uint8_t BaseType = 0;
  uint8_t Descending = 0;
  uint8_t CaseInsensitive = 0;
};

class TZYRBTreeKeyRef {
 public:
  // Builds the columns from the index's columns and the table's fields:
  // 20045 without fields, 20043 for a column naming no field.
  void Init(const TZYRIndexDef& IndexDef, const TZYRFieldDefs* FieldDefs);

  int32_t GetColumnCount() const { return static_cast<int32_t>(Columns.size()); }
  void SetColumnCount(int32_t N) { Columns.resize(static_cast<size_t>(N)); }

  // A zeroed key buffer of KeySize bytes from the engine memory manager.
  TZYRMemoryBlock AllocKey() const { return TZYRMemoryBlock(KeySize, true); }
  // Fills every column of Key from Record (NULL columns get only their null byte).
  void MakeKey(const uint8_t* Record, uint8_t* Key) const;
  // -1, 0 or 1 over the first CompareColumnCount columns.
  int CompareKeys(const uint8_t* A, const uint8_t* B) const;
  static bool SameReference(const uint8_t* A, const uint8_t* B, int32_t N);

  int32_t KeySize = 0;
  int16_t ReferenceSize = 0;       // of a leaf reference: 6 once built or opened
  int32_t CompareColumnCount = 0;  // the column count except during a partial-key search
  std::vector<TZYRBTreeKeyColumn> Columns;
};

// Compares only the first Count columns for its lifetime (a partial-key
// search), restoring the full count on every exit.
class TZYRPartialKeyScope {
 public:
  TZYRPartialKeyScope(TZYRBTreeKeyRef& KeyRef, int32_t Count) : FKeyRef(KeyRef), FSaved(KeyRef.CompareColumnCount) {
    KeyRef.CompareColumnCount = Count;
  }
  ~TZYRPartialKeyScope() { FKeyRef.CompareColumnCount = FSaved; }
  TZYRPartialKeyScope(const TZYRPartialKeyScope&) = delete;
  TZYRPartialKeyScope& operator=(const TZYRPartialKeyScope&) = delete;

 private:
  TZYRBTreeKeyRef& FKeyRef;
  int32_t FSaved;
};

}  // namespace kv::engine
