// The data set's index columns and its six key buffers: the set-key state
// that edits a key, and the range the cursor keeps over the current index.
// A range is applied exactly while one of the two applied-range buffers
// (kiCurRangeStart, kiCurRangeEnd) is marked modified.
#include <cstring>

#include "engine/base/runtime/ZYRException.h"
#include "engine/sql/cursor/ZYRLocalCursor.h"
#include "engine/sql/dataset/ZYRDataSet.h"

namespace kv::engine::sql {

// The flags start where a record buffer would hold its record id. FCursor is used unchecked, so
// callers test it first.
TZYRKeyFlags TZYRDataSet::KeyFlags(uint8_t* KeyBuffer) const {
  return TZYRKeyFlags(KeyBuffer, FCursor->GetRecordIDOffset());
}

// Zeroes the buffer before InitRecord prepares the record image in it. ResetRange relies on the
// result reading as not modified, which is how a bound stops counting as applied.
uint8_t* TZYRDataSet::InitKeyBuffer(uint8_t* Buffer) {
  if (FCursor == nullptr) throw EZYRException(10280, "Nil pointer occured");
  std::memset(Buffer, 0, size_t(FCursor->GetRecordWithIDSize()));
  FCursor->InitRecord(Buffer, false);
  return Buffer;
}

void TZYRDataSet::AllocKeyBuffers() {
  if (FCursor == nullptr) throw EZYRException(10281, "Nil pointer occured");
  try {
    for (auto& b : FKeyBuffers) {
      b = FCursor->CursorAllocKeyBuffer();
      InitKeyBuffer(b.Data());
    }
  } catch (...) {
    // A failure partway through gives back the buffers already allocated, so the data set never
    // keeps a partial set of six.
    FreeKeyBuffers();
    throw;
  }
  FCurrentKey = kiLookup;
}

void TZYRDataSet::FreeKeyBuffers() {
  for (auto& b : FKeyBuffers) b.Free();
}

// Starts editing the key buffer Index. Its content goes to kiSave before any clearing, so that
// PostKeyBuffer(false) can bring back the old key even when Clear emptied it. FKeyModified is read
// after the clearing: a cleared key starts from the fresh buffer's flag, a kept one from its
// earlier flag.
void TZYRDataSet::SetKeyBuffer(int32_t Index, bool Clear) {
  if (FCursor == nullptr) throw EZYRException(10286, "Nil pointer occured");
  CheckBrowseMode();
  const size_t size = size_t(FCursor->GetRecordWithIDSize());
  FCurrentKey = Index;
  std::memcpy(GetKeyBuffer(kiSave), GetKeyBuffer(Index), size);
  if (Clear) InitKeyBuffer(GetKeyBuffer(Index));
  FKeyModified = KeyFlags(GetKeyBuffer(Index)).GetModified();
  SetState(TZYRDataSetState::SetKey);
  Notify(&TZYRDataSetObserver::DataSetChanged);
}

void TZYRDataSet::PostKeyBuffer(bool Commit) {
  if (FCursor == nullptr) throw EZYRException(10288, "Nil pointer occured");
  // Observers finish their pending input first, while the key is still being edited; after the
  // lines below it would come too late to count in the flag.
  Notify(&TZYRDataSetObserver::CheckBrowseMode);
  if (Commit)
    KeyFlags(GetCurrentKeyBuffer()).SetModified(FKeyModified);
  else
    std::memcpy(GetCurrentKeyBuffer(), GetKeyBuffer(kiSave), size_t(FCursor->GetRecordWithIDSize()));
  SetState(TZYRDataSetState::Browse);
  Notify(&TZYRDataSetObserver::DataSetChanged);
}

// Returns whether a range was applied. Either bound being modified is enough, and both are then
// reset together. The null test covers buffers that are not allocated; the cursor's own range is
// cleared in every case.
bool TZYRDataSet::ResetRange() {
  if (FCursor == nullptr) throw EZYRException(10287, "Nil pointer occured");
  DropCounts();
  uint8_t* start = GetKeyBuffer(kiCurRangeStart);
  uint8_t* end = GetKeyBuffer(kiCurRangeEnd);
  const bool applied = start != nullptr && (KeyFlags(start).GetModified() || KeyFlags(end).GetModified());
  if (applied) {
    InitKeyBuffer(start);
    InitKeyBuffer(end);
  }
  FCursor->ClearRange();
  return applied;
}

// Rebuilds the index column numbers and the key size from the cursor's current index. With no
// cursor or no index name, both end up empty and zero.
void TZYRDataSet::ReadIndexFields() {
  FIndexFieldNumbers.clear();
  FKeySize = 0;
  if (FCursor == nullptr || FCursor->GetIndexName().empty()) return;
  const TZYRIndexDef* index = FCursor->GetCursorIndexDefs().FindByName(FCursor->GetIndexName());
  if (index == nullptr) throw EZYRException::CreateFmt(10325, "Cannot find index %s", FCursor->GetIndexName());
  const TZYRFieldDefs& fields = FCursor->GetFieldDefs();
  for (int32_t i = 0; i < index->GetColumnCount(); ++i) {
    const int32_t at = fields.IndexOfName(index->GetColumn(i).GetFieldName());
    // Numbers are stored 1-based in 16 bits: position 0 becomes 1 and position 65534 becomes
    // 65535. Position 65535 would wrap to 0, so it is refused.
    if (at < 0 || at >= 0xFFFF)
      throw EZYRException::CreateFmt(10325, "Cannot find index %s", FCursor->GetIndexName());
    FIndexFieldNumbers.push_back(uint16_t(at + 1));
    FKeySize += fields.GetItem(at)->GetSize();
  }
}

void TZYRDataSet::SwitchToIndex(const std::string& IndexName) {
  // The range goes first, since its bounds were built for the columns of the index being left.
  ResetRange();
  if (FCursor == nullptr) return;
  FCursor->ResetFilterBitmap();
  FCursor->SetIndexName(IndexName);
  if (!IndexName.empty() && !FCursor->HasCurrentIndex()) {
    // An index that was not found leaves the cursor on no index, and the column list is reread to
    // match before the error is raised.
    FCursor->SetIndexName({});
    ReadIndexFields();
    throw EZYRException::CreateFmt(10325, "Cannot find index %s", IndexName);
  }
  ReadIndexFields();
  DropCounts();
}

// Takes the cursor's position as the truth and moves FCurrent to it; Resync works the other way
// and places the cursor by FCurrent. Both fall back to the first record when theirs cannot be
// read.
void TZYRDataSet::ResyncToCursor() {
  if (FCursor->GetNextRecord(TZYRCursor::gmCurrent) == TZYRCursor::grOK) {
    FCurrent = GetBookmark();
    FBof = FEof = false;
  } else {
    ReadFirst();
  }
  FRecNo = -1;
  Notify(&TZYRDataSetObserver::DataSetChanged);
}

void TZYRDataSet::Resync() {
  DropCounts();
  FCursor->ResetFilterBitmap();
  if (IsNilBookmark(FCurrent) || !BookmarkValid(FCurrent)) {
    ReadFirst();
  } else {
    PlaceCursor();
    if (!ReadCurrent()) ReadFirst();
  }
  Notify(&TZYRDataSetObserver::DataSetChanged);
}

}  // namespace kv::engine::sql
