/*
 * Lays an index's columns out as one fixed-size byte key, fills such keys from memory records and
 * orders them. Init must run first, because MakeKey and CompareKeys both walk the column table it
 * builds, and KeySize tells callers how large a key buffer has to be. CompareColumnCount can be
 * lowered for a while to compare by leading columns alone.
 */
#include "engine/storage/index/ZYRBTreeKeyRef.h"

#include <cstring>

#include "common/Collation.h"
#include "engine/base/runtime/ZYRBitRoutines.h"
#include "engine/base/runtime/ZYRException.h"
#include "engine/base/values/ZYRCompare.h"
#include "engine/base/values/ZYRDataTypes.h"
#include "engine/storage/definitions/ZYRFieldDefs.h"
#include "engine/storage/definitions/ZYRIndexDef.h"
#include "engine/storage/index/ZYRBTreeFormat.h"

namespace kv::engine {

// Columns sit back to back: fields of 4 and 20 memory bytes take parts of 5 and 21, at offsets 0
// and 5, giving a KeySize of 26. The running offset is 64-bit, so the limit is checked on the true
// sum before it is narrowed.
void TZYRBTreeKeyRef::Init(const TZYRIndexDef& IndexDef, const TZYRFieldDefs* FieldDefs) {
  if (!FieldDefs) throw EZYRException(20045, "Pointer is nil");
  Columns.clear();
  int64_t offset = 0;
  for (int32_t i = 0; i < IndexDef.GetColumnCount(); ++i) {
    const TZYRIndexColumn& ic = IndexDef.GetColumn(i);
    const int32_t no = FieldDefs->IndexOfName(ic.GetFieldName());
    if (no < 0) throw EZYRException::CreateFmt(20043, "Cannot find index field '%s'", ic.GetFieldName());
    const TZYRFieldDef* f = FieldDefs->GetItem(no);
    TZYRBTreeKeyColumn c;
    c.KeyOffset = static_cast<int32_t>(offset);
    c.RecordOffset = f->GetMemoryOffset();
    c.FieldNo = static_cast<uint32_t>(no);
    c.Size = f->GetMemoryDataSize() + 1;
    c.BaseType = f->GetBaseType();
    c.Descending = ic.GetDescending();
    c.CaseInsensitive = ic.GetCaseInsensitive();
    offset += c.Size;
    // Keys are stored with a 16-bit size.
    if (offset > UINT16_MAX) throw EZYRException(20042, "Index key is too large for the page size");
    Columns.push_back(c);
  }
  KeySize = static_cast<int32_t>(offset);
  ReferenceSize = btree::kLeafReferenceSize;
  CompareColumnCount = GetColumnCount();
}

// Writes every byte of every part, so a reused buffer keeps nothing of its former key. Zeroing a
// NULL's value bytes makes two NULL parts identical byte for byte.
void TZYRBTreeKeyRef::MakeKey(const uint8_t* Record, uint8_t* Key) const {
  for (const TZYRBTreeKeyColumn& c : Columns) {
    if (IsBitSet(c.FieldNo, Record)) {
      Key[c.KeyOffset] = 1;
      std::memset(Key + c.KeyOffset + 1, 0, static_cast<size_t>(c.Size - 1));
    } else {
      Key[c.KeyOffset] = 0;
      std::memcpy(Key + c.KeyOffset + 1, Record + c.RecordOffset, static_cast<size_t>(c.Size - 1));
    }
  }
}

int TZYRBTreeKeyRef::CompareKeys(const uint8_t* A, const uint8_t* B) const {
  // Capping at the real column count keeps a larger CompareColumnCount from reading past Columns;
  // zero makes all keys equal.
  const int32_t n = std::min(CompareColumnCount, GetColumnCount());
  for (int32_t i = 0; i < n; ++i) {
    const TZYRBTreeKeyColumn& c = Columns[static_cast<size_t>(i)];
    const bool nullA = A[c.KeyOffset] == 1, nullB = B[c.KeyOffset] == 1;
    int r;
    if (nullA || nullB) {
      // Two NULLs are equal here, so the next column decides.
      r = nullA == nullB ? 0 : nullA ? -1 : 1;
    } else if (c.BaseType == bftSignedInt32 && c.Size - 1 >= 4) {
      // Integer keys, the most common ones, skip the general comparison.
      int32_t a, b;
      // The value follows a one-byte flag and may be unaligned, hence the copy instead of a cast
      // pointer.
      std::memcpy(&a, A + c.KeyOffset + 1, 4);
      std::memcpy(&b, B + c.KeyOffset + 1, 4);
      r = a < b ? -1 : a > b ? 1 : 0;
    } else if (c.BaseType == bftSignedInt64 && c.Size - 1 >= 8) {
      int64_t a, b;
      std::memcpy(&a, A + c.KeyOffset + 1, 8);
      std::memcpy(&b, B + c.KeyOffset + 1, 8);
      r = a < b ? -1 : a > b ? 1 : 0;
    } else if (c.BaseType == bftString || c.BaseType == bftChar) {
      r = CollateUtf8Terminated(reinterpret_cast<const char*>(A + c.KeyOffset + 1),
                                reinterpret_cast<const char*>(B + c.KeyOffset + 1), static_cast<size_t>(c.Size - 1),
                                c.CaseInsensitive);
    } else {
      // Value comparison puts NaN after every number, as keys need.
      int code = CompareRawValuesSized(A + c.KeyOffset + 1, c.Size - 1, B + c.KeyOffset + 1, c.Size - 1, c.BaseType,
                                       c.BaseType, false, false, -1, c.CaseInsensitive);
      // Any result other than less or greater counts as equal.
      r = code == cmpLess ? -1 : code == cmpGreater ? 1 : 0;
    }
    // Negation also covers the NULL result, so a descending column puts NULL last; 7 against 3
    // gives 1, then -1, and 7 sorts first.
    if (c.Descending) r = -r;
    if (r != 0) return r;
  }
  return 0;
}

bool TZYRBTreeKeyRef::SameReference(const uint8_t* A, const uint8_t* B, int32_t N) {
  return std::memcmp(A, B, static_cast<size_t>(N)) == 0;
}

}  // namespace kv::engine
