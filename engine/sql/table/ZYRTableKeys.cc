// Key search and ranges of the table component over its current index.
// The search key is key buffer kiLookup; a range is edited in kiRangeStart
// and kiRangeEnd and handed to the cursor by ApplyRange, which keeps what
// it handed over in kiCurRangeStart / kiCurRangeEnd so that applying an
// unchanged range costs nothing (master-detail applies it at every scroll).
#include <cstring>

#include "engine/base/runtime/ZYRBitRoutines.h"
#include "engine/base/runtime/ZYRException.h"
#include "engine/sql/cursor/ZYRLocalCursor.h"
#include "engine/sql/services/DatabaseError.h"
#include "engine/sql/table/ZYRTable.h"
#include "engine/storage/index/ZYRScanSearchCondition.h"

namespace kv::engine::sql {

TZYRField& TZYRTable::IndexField(int32_t I) {
  if (I < 0 || I >= GetIndexFieldCount()) DatabaseError("Field index out of range");
  const int32_t tableFieldNo = GetIndexFieldNumbers()[size_t(I)] - 1;
  for (int32_t f = 0; f < GetFieldCount(); ++f)
    if (GetField(f).GetTableFieldNo() == tableFieldNo) return GetField(f);
  // Without a field object there is nothing to ask for the name, so the message takes it from the
  // cursor's definitions.
  DatabaseError("Cannot access index field '" + GetCursor()->GetFieldDefs().GetItem(tableFieldNo)->GetName() + "'");
}

// ---- the key being edited

namespace {
void CheckSetKeyMode(const TZYRDataSet& DataSet) {
  if (DataSet.GetState() != TZYRDataSetState::SetKey) DatabaseError("Dataset not in set key mode");
}
}  // namespace

// The count is returned as stored. Zero stands for all fields of the index, but that is worked out
// only where the key is used, in GotoKey, GotoNearest and ApplyRangeChanges.
int32_t TZYRTable::GetKeyFieldCount() {
  CheckSetKeyMode(*this);
  return KeyFlags(GetCurrentKeyBuffer()).GetFieldCount();
}
void TZYRTable::SetKeyFieldCount(int32_t V) {
  CheckSetKeyMode(*this);
  KeyFlags(GetCurrentKeyBuffer()).SetFieldCount(V);
}
bool TZYRTable::GetKeyExclusive() {
  CheckSetKeyMode(*this);
  return KeyFlags(GetCurrentKeyBuffer()).GetExclusive();
}
void TZYRTable::SetKeyExclusive(bool V) {
  CheckSetKeyMode(*this);
  KeyFlags(GetCurrentKeyBuffer()).SetExclusive(V);
}

// Fills one key buffer by position: Values[i] goes to the i-th field of the current index. The
// lookup key and both range ends are made here.
void TZYRTable::SetKeyFields(int32_t Index, const TZYRKeyValues& Values) {
  if (GetCursor() == nullptr) throw EZYRException(10286, "Nil pointer occured");
  // An empty list must be refused: its field count of 0 would later be taken as a key over the
  // whole index.
  if (Values.empty()) DatabaseError("Field index out of range");
  uint8_t* key = InitKeyBuffer(GetKeyBuffer(Index));
  const TZYRVariant null;
  // A null pointer in Values stands for NULL, so a caller can ask for NULL in one field and still
  // give the fields after it.
  for (size_t i = 0; i < Values.size(); ++i)
    GetCursor()->CursorSetFieldValue(Values[i] != nullptr ? *Values[i] : null, IndexField(int32_t(i)).GetTableFieldNo(),
                                     key, true);
  TZYRKeyFlags flags = KeyFlags(key);
  // Two values on an index of three fields store 2, so only the two leading fields take part in
  // the comparison.
  flags.SetFieldCount(int32_t(Values.size()));
  // ApplyRangeChanges ignores a range end that lacks this mark.
  flags.SetModified(true);
}

// ---- search

bool TZYRTable::SearchKey(uint8_t Kind, int32_t FieldCount) {
  if (GetIndexFieldCount() == 0) DatabaseError("No index currently active");
  TZYRLocalCursor& cursor = *GetCursor();
  TZYRMemoryBlock& search = cursor.GetSearchKeyBuffer();
  if (search.Data() == nullptr) search = cursor.CursorAllocKeyBuffer();
  // The cursor gets a copy, so the lookup key stays as the caller set it and a later GotoKey can
  // repeat the search.
  std::memcpy(search.Data(), GetKeyBuffer(kiLookup), size_t(cursor.GetRecordWithIDSize()));
  cursor.SetSearchKeyFieldCount(FieldCount);
  return cursor.LocateByScanCondition(Kind);
}

bool TZYRTable::GotoKey() {
  if (GetCursor() == nullptr) throw EZYRException(10290, "Nil pointer occured");
  CheckBrowseMode();
  if (BeforeScroll) BeforeScroll(*this);
  PlaceCursor();
  const int32_t count = KeyFlags(GetKeyBuffer(kiLookup)).GetFieldCount();
  // When no row matches, there is no resync and no AfterScroll, although BeforeScroll has already
  // run.
  const bool found = SearchKey(ckEqual, count > 0 ? count : GetIndexFieldCount());
  if (found) {
    ResyncToCursor();
    if (AfterScroll) AfterScroll(*this);
  }
  return found;
}

void TZYRTable::GotoNearest() {
  if (GetCursor() == nullptr) throw EZYRException(10290, "Nil pointer occured");
  CheckBrowseMode();
  uint8_t* key = GetKeyBuffer(kiLookup);
  const TZYRKeyFlags flags = KeyFlags(key);
  int32_t count = flags.GetFieldCount() > 0 ? flags.GetFieldCount() : GetIndexFieldCount();
  // NULL orders first, so "at or after (a, NULL)" is "at or after a": the
  // trailing NULLs of an inclusive key take no part (a bound holding NULL
  // admits no row).
  if (!flags.GetExclusive())
    for (int32_t i = 0; i < count; ++i)
      if (IsBitSet(GetIndexFieldNumbers()[size_t(i)] - 1, key)) {
        // For an inclusive key of 5, NULL, NULL the count drops from 3 to 1, and the search
        // becomes "at or after 5".
        count = i;
        break;
      }
  // The key began with NULL, which every row is at or after, or there is no index field at all.
  // First does the whole move, so this method's own scroll events are left out.
  if (count == 0) {
    First();
    return;
  }
  if (BeforeScroll) BeforeScroll(*this);
  PlaceCursor();
  if (SearchKey(flags.GetExclusive() ? ckGreater : ckGreaterEqual, count)) {
    ResyncToCursor();
    if (AfterScroll) AfterScroll(*this);
  } else {
    // No row lies at or after the key, so the last row is the nearest one.
    Last();
  }
}

// The browse check comes before SetKeyFields, so when it fails the previous lookup key is still
// intact.
bool TZYRTable::FindKey(const TZYRKeyValues& Values) {
  CheckBrowseMode();
  SetKeyFields(kiLookup, Values);
  return GotoKey();
}

void TZYRTable::FindNearest(const TZYRKeyValues& Values) {
  CheckBrowseMode();
  SetKeyFields(kiLookup, Values);
  GotoNearest();
}

// ---- ranges

bool TZYRTable::ApplyRangeChanges() {
  if (GetCursor() == nullptr) throw EZYRException(10296, "Nil pointer occured");
  TZYRLocalCursor& cursor = *GetCursor();
  const size_t size = size_t(cursor.GetRecordWithIDSize());
  uint8_t* start = GetKeyBuffer(kiRangeStart);
  uint8_t* end = GetKeyBuffer(kiRangeEnd);
  // Both ends must be unchanged to skip the work. The false result also tells ApplyRange to leave
  // the current row where it is.
  if (std::memcmp(start, GetKeyBuffer(kiCurRangeStart), size) == 0 &&
      std::memcmp(end, GetKeyBuffer(kiCurRangeEnd), size) == 0)
    return false;
  // An end nobody set bounds nothing (rather than everything at NULL).
  auto hand = [&](uint8_t* Key, TZYRMemoryBlock& To) {
    if (!KeyFlags(Key).GetModified()) {
      To = TZYRMemoryBlock();
      return;
    }
    if (To.Data() == nullptr) To = cursor.CursorAllocKeyBuffer();
    std::memcpy(To.Data(), Key, size);
  };
  hand(start, cursor.GetRangeStartKey());
  hand(end, cursor.GetRangeEndKey());
  const int32_t startCount = KeyFlags(start).GetFieldCount(), endCount = KeyFlags(end).GetFieldCount();
  // The counts are set per end, so the two ends may name different numbers of fields; 0 again
  // means the whole index.
  cursor.SetRangeStartKeyFieldCount(startCount > 0 ? startCount : GetIndexFieldCount());
  cursor.SetRangeEndKeyFieldCount(endCount > 0 ? endCount : GetIndexFieldCount());
  cursor.SetRangeStartExclusive(KeyFlags(start).GetExclusive());
  cursor.SetRangeEndExclusive(KeyFlags(end).GetExclusive());
  cursor.SetRange();
  // Remembered only after the cursor took the range. If SetRange throws, the old values stay here
  // and the next call does not mistake the new range for one already applied.
  std::memcpy(GetKeyBuffer(kiCurRangeStart), start, size);
  std::memcpy(GetKeyBuffer(kiCurRangeEnd), end, size);
  DropCounts();
  return true;
}

void TZYRTable::ApplyRange() {
  CheckBrowseMode();
  if (ApplyRangeChanges()) First();
}

// On an index of two fields, a start of 10 and an end of 20 store a count of 1 each, so the second
// field bounds nothing. Both ends are filled before the single ApplyRange, and the cursor never
// sees a half-changed range.
void TZYRTable::SetRange(const TZYRKeyValues& StartValues, const TZYRKeyValues& EndValues) {
  CheckBrowseMode();
  SetKeyFields(kiRangeStart, StartValues);
  SetKeyFields(kiRangeEnd, EndValues);
  ApplyRange();
}

void TZYRTable::CancelRange() {
  CheckBrowseMode();
  PlaceCursor();
  if (ResetRange()) Resync();
}

}  // namespace kv::engine::sql
