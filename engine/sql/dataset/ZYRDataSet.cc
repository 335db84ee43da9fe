/*
 * Keeps one current record over a cursor and guards it with a state. Open takes a database and a
 * cursor, builds the fields and buffers and enters Browse; Edit and Insert change the record
 * buffer until Post stores it or Cancel drops it; Close undoes Open. FCurrent, a bookmark, says
 * which record is current, and PlaceCursor puts the cursor back there before a relative move or a
 * change, because other calls may have moved it. The state picks the buffer that field reads and
 * writes use. A move first ends a pending edit through CheckBrowseMode.
 */
#include "engine/sql/dataset/ZYRDataSet.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/base/runtime/ZYRException.h"
#include "engine/base/runtime/ZYRRecordID.h"
#include "engine/sql/cursor/ZYRLocalBLOBStream.h"
#include "engine/sql/cursor/ZYRLocalCursor.h"
#include "engine/sql/dataset/ZYRBlobStream.h"
#include "engine/sql/database/ZYRDatabase.h"
#include "engine/sql/services/DatabaseError.h"
#include "engine/sql/services/ZYREngine.h"
#include "engine/sql/session/ZYRSession.h"
#include "engine/sql/session/ZYRSessionList.h"
#include "engine/storage/definitions/ZYRMetaObjectDef.h"

namespace kv::engine::sql {

namespace {

constexpr int32_t RecordIDSize = TZYRRecordID::StoredSize;
constexpr uint8_t FlagInserted = 3;

// The bookmark of no record: the record ID bytes are all 0xFF and the rest stay zero.
// IsNilBookmark looks at the ID bytes alone.
TZYRBookmark NilBookmark() {
  TZYRBookmark b{};
  std::fill_n(b.begin(), RecordIDSize, uint8_t(0xFF));
  return b;
}

bool InEditModes(TZYRDataSetState S) { return S == TZYRDataSetState::Edit || S == TZYRDataSetState::Insert; }

// Runs a clean-up when the scope ends, also on failure.
template <class F>
struct TFinally {
  F Work;
  // A destructor is noexcept by default, so an exception that leaves Work ends the program.
  ~TFinally() { Work(); }
};
template <class F>
TFinally(F) -> TFinally<F>;

}  // namespace

TZYRDataSet::TZYRDataSet(TZYREngine& Engine) : FEngine(Engine), FCurrent(NilBookmark()), FBeforeInsert(NilBookmark()) {
  // The engine's list of data sets: a renamed database component renames its users.
  FEngine.AddDataSet(*this);
}

TZYRDataSet::~TZYRDataSet() {
  FEngine.RemoveDataSet(*this);
  NotifyDestroying();
  try {
    Close();
  } catch (...) {
    // A destructor never raises; the cursor goes below in any case.
  }
  // Still set only when Close failed before it reached the cursor, for example in a BeforeCancel
  // handler.
  if (FCursor != nullptr) DestroyHandle();
  // Clearing the last bit releases the database component, which may raise. The handler zeroes the
  // flags so that the loop ends in any case.
  while (FDBFlags != 0) {
    try {
      for (int f = 0; f < 16; ++f) SetDBFlag(f, false);
    } catch (...) {
      FDBFlags = 0;
    }
  }
}

// ---- properties

void TZYRDataSet::CheckActive() const {
  if (!GetActive()) DatabaseError("Cannot perform this operation on a closed dataset");
}
void TZYRDataSet::CheckInactive() const {
  if (GetActive()) DatabaseError("Cannot perform this operation on an open dataset");
}

void TZYRDataSet::SetDatabaseName(const std::string& Name) {
  CheckInactive();
  FDatabaseName = Name;
  // The flag follows the name, so naming another database also takes the data set out of memory
  // mode.
  FInMemory = SameObjectName(Name, "MEMORY");
}
void TZYRDataSet::SetSessionName(const std::string& Name) {
  CheckInactive();
  FSessionName = Name;
}
void TZYRDataSet::SetInMemory(bool V) {
  CheckInactive();
  FInMemory = V;
  if (V) FDatabaseName = "MEMORY";
}

// ---- the database component

void TZYRDataSet::SetDBFlag(int Flag, bool Value) {
  // FDBFlags is a set of up to 16 reasons to hold the database open, one bit each. With flags 0
  // and 3 set it is 1 + 8 = 9; clearing flag 0 leaves 8 and the database stays, clearing flag 3
  // leaves 0 and the database is released. Setting a flag twice changes nothing.
  const uint16_t bit = uint16_t(1u << Flag);
  if (Value == ((FDBFlags & bit) != 0)) return;
  if (!Value) {
    FDBFlags &= uint16_t(~bit);
    if (FDBFlags == 0 && FDatabase != nullptr) {
      // FDatabase is emptied before the calls below, so it is already null if one of them raises
      // or comes back here.
      TZYRDatabase* db = std::exchange(FDatabase, nullptr);
      db->UnregisterDataSet(*this);
      if (TZYRSession* s = db->GetSession()) s->CloseDatabase(*db);
    }
    return;
  }
  // Only the first flag opens the database. The bit is set at the very end, so a failed open
  // leaves the flags at 0 and the next call tries again.
  if (FDBFlags == 0) {
    TZYRSession& session = FEngine.GetSessionList().GetSession(FSessionName);
    TZYRDatabase* db = session.OpenDatabase(FDatabaseName);
    if (db == nullptr) {
      // The cause goes with the message: a bare "cannot open" hides a wrong
      // password or a missing file.
      std::string text = "Cannot open database '" + FDatabaseName + "'";
      if (!session.GetLastOpenError().empty()) text += ": " + session.GetLastOpenError();
      throw EZYRException(11245, text);
    }
    db->RegisterDataSet(*this);
    FDatabase = db;
  }
  FDBFlags |= bit;
}

void TZYRDataSet::DestroyHandle() {
  // An external cursor belongs to whoever supplied it: only the pointer is dropped.
  if (FCursor != FExternalCursor) delete FCursor;
  FCursor = nullptr;
}

// ---- opening and closing

void TZYRDataSet::Open() {
  if (GetActive()) return;
  if (BeforeOpen) BeforeOpen(*this);
  const bool usesDatabase = !FDatabaseName.empty();
  if (usesDatabase) SetDBFlag(0, true);
  try {
    if (FDatabase != nullptr && FDatabase->GetReadOnly()) FReadOnly = true;
    FCursor = FExternalCursor != nullptr ? FExternalCursor : CreateHandle();
    if (FCursor == nullptr) throw EZYRException(20001, "Error creating table handle");
    // An external cursor may come already open, and then it keeps its field definitions and,
    // below, its record buffer.
    if (!FCursor->GetIsOpen()) {
      FCursor->Open();
      FCursor->InitFieldDefs();
    }
    if (FCursor->GetRecordBuffer().Data() == nullptr) FCursor->GetRecordBuffer() = FCursor->AllocRecordBuffer();
    // A second buffer of the same layout, swapped with the cursor's own when a record must be read
    // without disturbing the current one.
    FTempBuffer = FCursor->AllocRecordBuffer();
    BuildFields();
    InitDefsFromCursor(*FCursor);
    ReadIndexFields();
    HandOverFilter();
    AllocKeyBuffers();
    ResetRange();
    PrepareCursor();
  } catch (...) {
    // Undoes a partial open. The database is let go last, after the cursor that was opened on it,
    // and the state has not left Inactive yet.
    FFields.clear();
    FreeKeyBuffers();
    FTempBuffer.Free();
    if (FCursor != nullptr) DestroyHandle();
    if (usesDatabase) SetDBFlag(0, false);
    throw;
  }
  FState = TZYRDataSetState::Browse;
  DropCounts();
  // Opens without reading a record: the nil bookmark makes the fields read as null until a move
  // places the data set on a record.
  if (FOpenUnread) {
    FCursor->SetToBegin();
    FCurrent = NilBookmark();
    FBof = FEof = true;
    FRecNo = -1;
  } else {
    ReadFirst();
  }
  Notify(&TZYRDataSetObserver::ActiveChanged);
  Notify(&TZYRDataSetObserver::StateChanged);
  Notify(&TZYRDataSetObserver::DataSetChanged);
  if (AfterOpen) AfterOpen(*this);
}

void TZYRDataSet::Close() {
  if (!GetActive()) return;
  if (BeforeClose) BeforeClose(*this);
  // Closing drops an unposted edit or insert; a caller who wants to keep it posts first.
  if (FState != TZYRDataSetState::Browse) Cancel();
  // From here GetActiveRecordBuffer gives null, so a read of a stored field yields null instead of
  // using the buffers that are freed below.
  FState = TZYRDataSetState::Inactive;
  FEditCopy.Free();
  FreeKeyBuffers();
  FIndexFieldNumbers.clear();
  FKeySize = 0;
  FTempBuffer.Free();
  FFields.clear();
  FOldValues.clear();
  FNewValues.clear();
  FCurrent = NilBookmark();
  FBof = FEof = true;
  DropCounts();
  FProjectionActive = false;
  // An external cursor outlives the data set: it keeps no callback into it.
  if (FCursor != nullptr) FCursor->SetFilterCallback(nullptr);
  if (FCursor != nullptr) DestroyHandle();
  SetDBFlag(0, false);
  FDefs.AdvFieldDefs.Clear();
  FDefs.EngineIndexDefs.Clear();
  Notify(&TZYRDataSetObserver::ActiveChanged);
  Notify(&TZYRDataSetObserver::StateChanged);
  Notify(&TZYRDataSetObserver::DataSetChanged);
  if (AfterClose) AfterClose(*this);
}

void TZYRDataSet::BuildFields() {
  FFields.clear();
  // The cursor's visible fields (a projection's), each reading its table field.
  const bool projected = FCursor->GetProjectedFieldDefs().GetCount() > 0;
  const TZYRFieldDefs& defs = projected ? FCursor->GetProjectedFieldDefs() : FCursor->GetFieldDefs();
  // A field has two numbers, its place among the visible fields and its place in the table. If a
  // projection shows only the second and third fields of a table, the visible fields 0 and 1 read
  // the table fields 1 and 2. Without a projection both numbers are the same.
  for (int32_t i = 0; i < defs.GetCount(); ++i) {
    const TZYRFieldDef& d = *defs.GetItem(i);
    FFields.push_back(std::make_unique<TZYRField>(*this, d.GetName(), i, projected ? d.GetSourceFieldNo() : i,
                                                  d.GetAdvancedType(), d.GetSize()));
  }
  FOldValues.clear();
  FNewValues.clear();
  // ReadValues pairs these lists with FFields by index, so a field needs an entry at its own
  // position in both.
  for (size_t i = 0; i < FFields.size(); ++i) {
    FOldValues.push_back(std::make_unique<TZYRVariant>());
    FNewValues.push_back(std::make_unique<TZYRVariant>());
  }
  AddCalcFields();
}

void TZYRDataSet::Refresh() {
  CheckActive();
  // Posts a pending edit first, so a refresh does not lose it; if that post fails, the refresh
  // does not happen.
  CheckBrowseMode();
  // The filter is applied again: its cache of records that passed is rebuilt.
  HandOverFilter();
  Resync();
}

// ---- reading and moving

void TZYRDataSet::PlaceCursor() {
  // Moves the cursor to FCurrent without reading anything. With no current record it goes before
  // the first one. Otherwise both end marks are cleared, because an earlier move past an end may
  // have left one set.
  if (IsNilBookmark(FCurrent)) {
    FCursor->SetToBegin();
    return;
  }
  FCursor->SetRecordID(TZYRRecordID::Load(FCurrent.data()));
  FCursor->SetBeforeFirst(false);
  FCursor->SetAfterLast(false);
}

bool TZYRDataSet::ReadCurrent() {
  // Fails without touching FCurrent, so the caller decides where to go when the record cannot be
  // read.
  if (FCursor->GetNextRecord(TZYRCursor::gmCurrent) != TZYRCursor::grOK) return false;
  FCurrent = GetBookmark();
  return true;
}

// With at least one record, FBof is true and FEof false on the first; with none, both are true,
// the bookmark is nil and the record number is -1.
void TZYRDataSet::ReadFirst() {
  FCursor->SetToBegin();
  if (FCursor->GetNextRecord(TZYRCursor::gmNext) == TZYRCursor::grOK) {
    FCurrent = GetBookmark();
    FBof = true;
    FEof = false;
    FRecNo = 1;
  } else {
    FCurrent = NilBookmark();
    FBof = FEof = true;
    FRecNo = -1;
  }
}

void TZYRDataSet::CheckBrowseMode() {
  CheckActive();
  // Observers are told before the state is looked at, so they can still act on the pending edit. A
  // failing Post raises from here and stops the caller's move, with the edit still open.
  Notify(&TZYRDataSetObserver::CheckBrowseMode);
  if (InEditModes(FState)) {
    Post();
  } else if (FState == TZYRDataSetState::SetKey) {
    PostKeyBuffer(true);
  }
}

void TZYRDataSet::First() {
  CheckBrowseMode();
  if (BeforeScroll) BeforeScroll(*this);
  ReadFirst();
  Notify(&TZYRDataSetObserver::DataSetChanged);
  if (AfterScroll) AfterScroll(*this);
}

void TZYRDataSet::Last() {
  CheckBrowseMode();
  if (BeforeScroll) BeforeScroll(*this);
  FCursor->CursorSetToEnd();
  if (FCursor->GetNextRecord(TZYRCursor::gmPrior) == TZYRCursor::grOK) {
    FCurrent = GetBookmark();
    FBof = false;
    FEof = true;
    FRecNo = -1;  // asked of the cursor when wanted
  } else {
    FCurrent = NilBookmark();
    FBof = FEof = true;
  }
  Notify(&TZYRDataSetObserver::DataSetChanged);
  if (AfterScroll) AfterScroll(*this);
}

int32_t TZYRDataSet::MoveBy(int32_t Distance) {
  CheckBrowseMode();
  // At the end it is heading for, the call returns before the scroll events are raised.
  if (Distance == 0 || IsEmpty() || (Distance > 0 && FEof) || (Distance < 0 && FBof)) return 0;
  if (BeforeScroll) BeforeScroll(*this);
  const int32_t mode = Distance > 0 ? TZYRCursor::gmNext : TZYRCursor::gmPrior;
  const int32_t want = Distance > 0 ? Distance : -Distance;
  int32_t moved = 0;
  bool atEnd = false;
  PlaceCursor();
  // Steps one record at a time and counts the steps that worked. From record 3 of 5, a distance of
  // 4 reads records 4 and 5, then fails: moved is 2, record 5 is read again, FEof is set and 2 is
  // returned. A distance of 2 also stops on record 5 but leaves FEof false, since the end is
  // noticed only by a step past it.
  while (moved < want) {
    if (FCursor->GetNextRecord(mode) != TZYRCursor::grOK) {
      atEnd = true;
      break;
    }
    FCurrent = GetBookmark();
    ++moved;
  }
  if (atEnd) {
    // The cursor went past the end: the record it left stays current.
    PlaceCursor();
    ReadCurrent();
  }
  if (Distance > 0) {
    FBof = false;
    FEof = atEnd;
  } else {
    FEof = false;
    FBof = atEnd;
  }
  // A known record number is carried along by the steps taken; an unknown one stays unknown and is
  // asked of the cursor later.
  if (FRecNo > 0) FRecNo += Distance > 0 ? moved : -moved;
  const int32_t signedMoved = Distance > 0 ? moved : -moved;
  // DataSetChanged is not sent for a relative move, and that is the event which drops the
  // calculated values, so they are dropped here.
  if (moved != 0) InvalidateCalcFields(nullptr);
  for (auto* o : std::vector<TZYRDataSetObserver*>(FObservers)) o->DataSetScrolled(*this, signedMoved);
  if (AfterScroll) AfterScroll(*this);
  return signedMoved;
}

int64_t TZYRDataSet::GetRecordCount() {
  if (!GetActive()) return 0;
  // A negative count means not yet known; the cursor is asked once and the answer is kept until
  // the counts are dropped.
  if (FRecordCount < 0) FRecordCount = FCursor->GetRecordCount();
  return FRecordCount;
}

int64_t TZYRDataSet::GetRecNo() {
  // A record being inserted has no number yet, so it gives -1 just as an empty data set does.
  if (!GetActive() || FState == TZYRDataSetState::Insert || IsNilBookmark(FCurrent)) return -1;
  if (FRecNo < 0) {
    PlaceCursor();
    FRecNo = FCursor->GetRecNo();
  }
  return FRecNo;
}

void TZYRDataSet::SetRecNo(int64_t RecNo) {
  CheckBrowseMode();
  // A number outside 1 to the record count is ignored without an error, but a pending edit has
  // already been posted by then.
  if (RecNo < 1 || RecNo > GetRecordCount()) return;
  if (BeforeScroll) BeforeScroll(*this);
  FCursor->SetRecNo(RecNo);
  if (ReadCurrent()) {
    FRecNo = RecNo;
    FBof = FEof = false;
  } else {
    ReadFirst();
  }
  Notify(&TZYRDataSetObserver::DataSetChanged);
  if (AfterScroll) AfterScroll(*this);
}

// ---- bookmarks

TZYRBookmark TZYRDataSet::GetBookmark() const {
  if (FCursor == nullptr || FCursor->GetRecordBuffer().Data() == nullptr) return NilBookmark();
  TZYRBookmark b{};
  // The ID comes from the record buffer, not from the cursor's position, so the bookmark names the
  // record that was last read into the buffer.
  std::memcpy(b.data(), FCursor->GetRecordBuffer().Data() + FCursor->GetRecordIDOffset(), RecordIDSize);
  return b;
}

bool TZYRDataSet::IsNilBookmark(const TZYRBookmark& B) {
  return std::all_of(B.begin(), B.begin() + RecordIDSize, [](uint8_t x) { return x == 0xFF; });
}

void TZYRDataSet::GotoBookmark(const TZYRBookmark& B) {
  CheckBrowseMode();
  // Checked before BeforeScroll, so a bad bookmark raises while the current record is still in
  // place.
  if (IsNilBookmark(B) || !BookmarkValid(B)) DatabaseError("Record not found");
  if (BeforeScroll) BeforeScroll(*this);
  const TZYRBookmark was = FCurrent;
  FCurrent = B;
  PlaceCursor();
  if (!ReadCurrent()) {
    // PlaceCursor works from FCurrent, so it had to be set before the read; a failed read puts the
    // former bookmark back.
    FCurrent = was;
    DatabaseError("Record not found");
  }
  FBof = FEof = false;
  FRecNo = -1;
  Notify(&TZYRDataSetObserver::DataSetChanged);
  if (AfterScroll) AfterScroll(*this);
}

bool TZYRDataSet::BookmarkValid(const TZYRBookmark& B) {
  if (FCursor == nullptr || IsNilBookmark(B)) return false;
  auto saved = FCursor->SavePosition();
  // Declared after the saved position, so it is destroyed first and the position still exists when
  // it is restored.
  TFinally restore{[&] { FCursor->RestorePosition(*saved); }};
  FCursor->SetRecordID(TZYRRecordID::Load(B.data()));
  FCursor->SetBeforeFirst(false);
  FCursor->SetAfterLast(false);
  return FCursor->RecordExists();
}

int32_t TZYRDataSet::CompareBookmarks(const TZYRBookmark& B1, const TZYRBookmark& B2) {
  const bool nil1 = IsNilBookmark(B1), nil2 = IsNilBookmark(B2);
  // A nil bookmark sorts after a real one, and two nil ones are equal. Bookmarks that are set but
  // no longer valid get position -1 below, so they sort before the valid ones.
  if (nil1 || nil2) return nil1 == nil2 ? 0 : (nil1 ? 1 : -1);
  CheckActive();
  // The positions are asked with a spare buffer so the current record stays.
  auto saved = FCursor->SavePosition();
  std::swap(FCursor->GetRecordBuffer(), FTempBuffer);
  TFinally restore{[&] {
    std::swap(FCursor->GetRecordBuffer(), FTempBuffer);
    FCursor->RestorePosition(*saved);
  }};
  auto position = [&](const TZYRBookmark& B) -> int64_t {
    if (!BookmarkValid(B)) return -1;
    FCursor->SetRecordID(TZYRRecordID::Load(B.data()));
    FCursor->SetBeforeFirst(false);
    FCursor->SetAfterLast(false);
    return FCursor->GetRecNo();
  };
  const int64_t n1 = position(B1), n2 = position(B2);
  // Compares places in the cursor's order, not the ID bytes: positions 7 and 3 give 1, and 3 and 7
  // give -1.
  return n1 == n2 ? 0 : (n1 > n2 ? 1 : -1);
}

// ---- fields

TZYRField& TZYRDataSet::GetField(int32_t No) const {
  if (No < 0 || No >= GetFieldCount()) DatabaseError("Field index out of range");
  return *FFields[size_t(No)];
}

TZYRField* TZYRDataSet::FindField(const std::string& Name) const {
  for (const auto& f : FFields)
    if (SameObjectName(f->GetFieldName(), Name)) return f.get();
  return nullptr;
}

TZYRField& TZYRDataSet::FieldByName(const std::string& Name) const {
  TZYRField* f = FindField(Name);
  if (f == nullptr) throw EZYRException::CreateFmt(20003, "Field '%s' not found", Name);
  return *f;
}

uint8_t* TZYRDataSet::GetActiveRecordBuffer() const {
  // The same field code serves all states because it asks here for its buffer. In Browse with no
  // current record the answer is null, though the cursor's buffer exists and may hold an old
  // record.
  switch (FState) {
    case TZYRDataSetState::Browse:
      return IsNilBookmark(FCurrent) ? nullptr : FCursor->GetRecordBuffer().Data();
    case TZYRDataSetState::Edit:
    case TZYRDataSetState::Insert:
      return FCursor->GetRecordBuffer().Data();
    case TZYRDataSetState::SetKey:
      return GetCurrentKeyBuffer();
    case TZYRDataSetState::CalcFields:
      return FCalcBuffer;
    case TZYRDataSetState::Filter:
      return FFilterBuffer;
    case TZYRDataSetState::Inactive:
      break;
  }
  return nullptr;
}

void TZYRDataSet::GetFieldValue(const TZYRField& Field, TZYRVariant& Value) {
  if (Field.IsCalculated()) return GetCalcFieldValue(Field, Value);
  uint8_t* buffer = GetActiveRecordBuffer();
  // This test must come before the cursor is used: a closed data set has no buffer and no cursor
  // either.
  if (buffer == nullptr) {
    Value.Clear();
    return;
  }
  if (buffer == FCursor->GetRecordBuffer().Data()) {
    FCursor->GetFieldValue(Value, Field.GetTableFieldNo(), true, true);
    return;
  }
  // The cursor reads its own record buffer: lend it the state's buffer.
  TZYRMemoryBlock& lent = FState == TZYRDataSetState::SetKey ? FKeyBuffers[size_t(FCurrentKey)] : FTempBuffer;
  // The swap lets the cursor's own decoding serve a buffer that is not its own. It is undone on
  // leaving, also when the read raises, or the current record would be left in the wrong buffer.
  std::swap(FCursor->GetRecordBuffer(), lent);
  TFinally back{[&] { std::swap(FCursor->GetRecordBuffer(), lent); }};
  FCursor->GetFieldValue(Value, Field.GetTableFieldNo(), true, true);
}

void TZYRDataSet::SetFieldValue(TZYRField& Field, const TZYRVariant& Value) {
  if (!InEditModes(FState) && FState != TZYRDataSetState::SetKey && FState != TZYRDataSetState::CalcFields &&
      FState != TZYRDataSetState::Filter)
    throw EZYRException(10007, "Dataset not in edit or insert mode");
  if (FState == TZYRDataSetState::SetKey) {
    // The index lists field numbers from 1 while fields count from 0, so table field 0 is looked
    // up as 1. With an empty list the check is skipped.
    const uint16_t number = uint16_t(Field.GetTableFieldNo() + 1);
    if (!FIndexFieldNumbers.empty() &&
        std::find(FIndexFieldNumbers.begin(), FIndexFieldNumbers.end(), number) == FIndexFieldNumbers.end())
      throw EZYRException::CreateFmt(20019, "Field %s is not in the current index", Field.GetFieldName());
    FKeyModified = true;
  }
  if (Field.IsCalculated()) return SetCalcFieldValue(Field, Value);
  if (Field.IsBLOB()) {
    // The bytes go as they are (as text, binary bytes would end at their
    // first zero byte), without the zero byte that a value read from a BLOB
    // or a memo carries after them; text itself holds no zero byte.
    if (Value.IsNull()) {
      WriteBLOB(Field, std::string());
    } else if (Field.GetDataType() == aftWideMemo && Value.DataType() != bftBLOB) {
      // A wide memo holds UTF-16 code units: text of either width is widened.
      std::u16string text = Value.GetAsWideString();
      while (!text.empty() && text.back() == u'\0') text.pop_back();
      // The size is in bytes, two for a code unit: three characters of the basic plane give 6.
      WriteBLOB(Field, std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2));
    } else if (Value.DataType() == bftBLOB || Value.DataType() == bftMemo) {
      size_t size = size_t(Value.DataSize());
      // Takes off one zero byte at most: 5 bytes that end in one zero are stored as 4, and a
      // second zero before it is kept as data.
      if (size > 0 && Value.Buffer()[size - 1] == 0) --size;
      WriteBLOB(Field, std::string(reinterpret_cast<const char*>(Value.Buffer()), size));
    } else {
      WriteBLOB(Field, Value.GetAsString());
    }
    return;
  }
  FCursor->CursorSetFieldValue(Value, Field.GetTableFieldNo(), GetActiveRecordBuffer(), true);
  // No notice goes out while calculated fields or a filter are being worked out: it would drop the
  // calculated values in the middle of that work. A BLOB field returned above, and its stream
  // reports the change when it closes.
  if (FState != TZYRDataSetState::CalcFields && FState != TZYRDataSetState::Filter) NotifyRecordChanged(&Field);
}

std::string TZYRDataSet::ReadBLOB(TZYRField& Field) {
  if (!Field.IsBLOB()) return Field.GetAsString();
  // A BLOB stream works on the cursor's own record, so a state that uses another buffer, such as a
  // search key, reads as empty.
  if (GetActiveRecordBuffer() != FCursor->GetRecordBuffer().Data()) return {};
  // Through the stream, not a value: a value adds a terminator to the bytes.
  TZYRBlobStream s(Field, TZYRLocalBLOBStream::bmRead);
  std::string out(size_t(s.Size()), '\0');
  s.Seek(0, os::soBeginning);
  // The string is cut to what was really read, which may be less than the size asked for.
  out.resize(size_t(s.Read(out.data(), int64_t(out.size()))));
  return out;
}

void TZYRDataSet::WriteBLOB(TZYRField& Field, const std::string& Bytes) {
  // Opening for write empties the value, so empty bytes still store an empty BLOB. The stream
  // closes at the end of the scope, and that puts the value into the record.
  TZYRBlobStream s(Field, TZYRLocalBLOBStream::bmWrite);
  if (!Bytes.empty()) s.Write(Bytes.data(), int64_t(Bytes.size()));
}

std::unique_ptr<TZYRBlobStream> TZYRDataSet::CreateBlobStream(TZYRField& Field, int Mode) {
  return std::make_unique<TZYRBlobStream>(Field, Mode);
}

TZYRLocalBLOBStream* TZYRDataSet::OpenBlobForField(TZYRField& Field, int Mode) {
  if (FCursor == nullptr) throw EZYRException(10108, "Nil pointer occured");
  if (Mode != TZYRLocalBLOBStream::bmRead && !InEditModes(FState))
    throw EZYRException(10111, "Dataset not in edit or insert mode");
  auto* stream = FCursor->OpenBLOB(Mode == TZYRLocalBLOBStream::bmWrite, Field.GetTableFieldNo(), Mode);
  return static_cast<TZYRLocalBLOBStream*>(stream);
}

void TZYRDataSet::CloseBlob(TZYRField& Field) {
  if (FCursor != nullptr) FCursor->CloseBLOB(Field.GetTableFieldNo());
}

// ---- editing

const std::string& TZYRDataSet::TableName() const {
  // Static, because the function returns a reference that must outlive the call.
  static const std::string unknown = "Unknown table";
  return FCursor != nullptr ? FCursor->GetTableName() : unknown;
}

void TZYRDataSet::ReadValues(std::vector<std::unique_ptr<TZYRVariant>>& Values) {
  for (size_t i = 0; i < FFields.size(); ++i) GetFieldValue(*FFields[i], *Values[i]);
}

void TZYRDataSet::ClearValues(std::vector<std::unique_ptr<TZYRVariant>>& Values) {
  for (auto& v : Values) v->Clear();
}

namespace {
// The pointers are borrowed: they hold only as long as the value list is neither changed nor
// destroyed.
TZYRFieldValues Pointers(const std::vector<std::unique_ptr<TZYRVariant>>& Values) {
  TZYRFieldValues out;
  for (const auto& v : Values) out.push_back(v.get());
  return out;
}
}  // namespace

void TZYRDataSet::CheckStatus() {
  // The cursor can report a failed change through its status instead of raising. This turns it
  // into an error, so it has to run straight after the change and before the state moves on. The
  // cursor's own message is preferred to the general ones.
  const int32_t status = FCursor->GetStatus();
  if (status == TZYRLocalCursor::lsOK) return;
  std::string text = FCursor->GetStatusMessage();
  if (text.empty()) {
    switch (status) {
      case TZYRLocalCursor::lsTemporaryEdit: text = "Cannot update record in temporary mode"; break;
      case TZYRLocalCursor::lsTemporaryDelete: text = "Cannot delete record in temporary mode"; break;
      default: text = "Record change failed (" + std::to_string(status) + ")"; break;
    }
  }
  DatabaseError(text);
}

void TZYRDataSet::Edit() {
  CheckActive();
  if (InEditModes(FState)) return;
  // With nothing to edit, the call starts a new record instead.
  if (IsEmpty()) {
    Insert();
    return;
  }
  CheckBrowseMode();
  if (FReadOnly) DatabaseError("Cannot modify a read-only dataset");
  PlaceCursor();
  FCursor->Edit();
  CheckStatus();
  const int32_t size = FCursor->GetRecordSize();
  // Cancel puts this copy back into the record buffer. It is taken after the cursor has accepted
  // the edit and before a field can be changed.
  FEditCopy = TZYRMemoryBlock(size);
  std::memcpy(FEditCopy.Data(), FCursor->GetRecordBuffer().Data(), size_t(size));
  SetState(TZYRDataSetState::Edit);
  if (FDatabase != nullptr && (FDatabase->BeforeUpdateRecord || FDatabase->AfterUpdateRecord)) ReadValues(FOldValues);
}

void TZYRDataSet::Insert() {
  CheckBrowseMode();
  if (FReadOnly) DatabaseError("Cannot modify a read-only dataset");
  // Cancel returns to this record.
  FBeforeInsert = FCurrent;
  uint8_t* buffer = FCursor->GetRecordBuffer().Data();
  FCursor->InitRecord(buffer, true);
  // The new record carries the nil ID, so a bookmark taken from the buffer before the post is nil.
  std::fill_n(buffer + FCursor->GetRecordIDOffset(), RecordIDSize, uint8_t(0xFF));
  buffer[FCursor->GetRecordIDOffset() + RecordIDSize] = FlagInserted;
  FCursor->Insert();
  SetState(TZYRDataSetState::Insert);
  try {
    // Runs in the Insert state so that the handler can fill in fields. If it raises, the insert is
    // cancelled and the error passed on, leaving no half-made record.
    DoOnNewRecord();
  } catch (...) {
    Cancel();
    throw;
  }
  NotifyRecordChanged(nullptr);
}

void TZYRDataSet::DoOnNewRecord() {
  if (OnNewRecord) OnNewRecord(*this);
}

void TZYRDataSet::Append() { Insert(); }

void TZYRDataSet::Post() {
  if (!GetActive()) throw EZYRException(10029, "Dataset is not opened");
  if (!InEditModes(FState)) throw EZYRException(10030, "Dataset is not in insert or edit mode");
  // Observers come first so that they can still write their pending values into the record, which
  // BeforePost and the database events then see.
  Notify(&TZYRDataSetObserver::UpdateRecord);
  if (BeforePost) BeforePost(*this);
  if (FReadOnly) throw EZYRException(10032, "Dataset is in read only mode");
  const bool isInsert = FState == TZYRDataSetState::Insert;
  // The old values stay with the edit until it is posted or cancelled.
  TFinally clear{[&] { ClearValues(FNewValues); }};
  TZYRDatabase* db = FDatabase;
  const bool before = db != nullptr && (isInsert ? bool(db->BeforeInsertRecord) : bool(db->BeforeUpdateRecord));
  const bool after = db != nullptr && (isInsert ? bool(db->AfterInsertRecord) : bool(db->AfterUpdateRecord));
  if (before) ReadValues(FNewValues);
  if (before) {
    const bool abort = isInsert ? db->DoBeforeInsertRecord(GetEventSender(), TableName(), Pointers(FNewValues))
                                : db->DoBeforeUpdateRecord(GetEventSender(), TableName(), Pointers(FOldValues),
                                                           Pointers(FNewValues));
    // A blocked post raises with the state unchanged, so the record can be altered and posted
    // again or cancelled.
    if (abort)
      DatabaseError(isInsert ? "Insert record is blocked by database event" : "Update record is blocked by database event");
  }
  FCursor->Post(isInsert);
  // A failed post leaves the state and the pending values as they were:
  // the caller fixes them and posts again, or cancels.
  CheckStatus();
  // Posted: from here the record is in the table, so the state is browse
  // before anything else can fail, and nothing posts it a second time.
  FEditCopy.Free();
  TFinally clearOld{[&] { ClearValues(FOldValues); }};
  // Set directly and not through SetState, which would tell the observers at once; they are told
  // below, after the database's handlers have run.
  FState = TZYRDataSetState::Browse;
  FCurrent = GetBookmark();
  FBof = FEof = false;
  DropCounts();
  if (after) {
    // The handlers see the record as posted, with its AUTOINC values.
    ReadValues(FNewValues);
    if (isInsert) db->DoAfterInsertRecord(GetEventSender(), TableName(), Pointers(FNewValues));
    else db->DoAfterUpdateRecord(GetEventSender(), TableName(), Pointers(FOldValues), Pointers(FNewValues));
  }
  Notify(&TZYRDataSetObserver::StateChanged);
  Notify(&TZYRDataSetObserver::DataSetChanged);
  if (AfterPost) AfterPost(*this);
}

void TZYRDataSet::Cancel() {
  CheckActive();
  if (FState == TZYRDataSetState::Browse) return;
  if (FState == TZYRDataSetState::SetKey) {
    PostKeyBuffer(false);
    return;
  }
  if (BeforeCancel) BeforeCancel(*this);
  if (FState == TZYRDataSetState::Edit) {
    FCursor->Cancel(false);
    // The copy made by Edit brings back the record as it was, without reading it from the table
    // again.
    if (FEditCopy.Data() != nullptr)
      std::memcpy(FCursor->GetRecordBuffer().Data(), FEditCopy.Data(), size_t(FCursor->GetRecordSize()));
    FEditCopy.Free();
    ClearValues(FOldValues);
  } else if (FState == TZYRDataSetState::Insert) {
    FCursor->Cancel(true);
    FCurrent = FBeforeInsert;
    PlaceCursor();
    // If there was no current record before the insert, or it can no longer be read, the first
    // record becomes current.
    if (IsNilBookmark(FCurrent) || !ReadCurrent()) ReadFirst();
  }
  SetState(TZYRDataSetState::Browse);
  Notify(&TZYRDataSetObserver::DataSetChanged);
  if (AfterCancel) AfterCancel(*this);
}

void TZYRDataSet::Delete() {
  if (!GetActive()) throw EZYRException(10068, "Dataset is not opened");
  if (FReadOnly) throw EZYRException(10069, "Dataset is in read only mode");
  if (FState == TZYRDataSetState::Insert) {
    // A record that was never posted is not in the table, so deleting it is just a cancel.
    Cancel();
    return;
  }
  if (IsEmpty()) DatabaseError("Cannot perform this operation on an empty dataset");
  CheckBrowseMode();
  if (BeforeDelete) BeforeDelete(*this);
  TZYRDatabase* db = FDatabase;
  TFinally clear{[&] { ClearValues(FOldValues); }};
  const bool events = db != nullptr && (db->BeforeDeleteRecord || db->AfterDeleteRecord);
  if (events) ReadValues(FOldValues);
  if (db != nullptr && db->BeforeDeleteRecord && db->DoBeforeDeleteRecord(GetEventSender(), TableName(), Pointers(FOldValues)))
    DatabaseError("Delete record is blocked by database event");
  // Asked before the record goes, because its number decides which row becomes current afterwards.
  const int64_t at = GetRecNo();
  PlaceCursor();
  FCursor->Delete();
  CheckStatus();
  DropCounts();
  if (db != nullptr && db->AfterDeleteRecord) db->DoAfterDeleteRecord(GetEventSender(), TableName(), Pointers(FOldValues));
  // The row that took the deleted one's place, or the new last one.
  const int64_t count = GetRecordCount();
  if (count == 0) {
    FCurrent = NilBookmark();
    FBof = FEof = true;
  } else {
    // Deleting record 5 of 5 leaves 4: n is min(5, 4) = 4, and FEof is set because 5 is past the
    // new count. Deleting record 2 of 5 keeps n at 2, the row that moved up, and FEof stays false.
    // An unknown number counts as 1.
    const int64_t n = std::min(at < 1 ? 1 : at, count);
    FCursor->SetRecNo(n);
    if (ReadCurrent()) {
      FRecNo = n;
      FBof = FEof = false;
      FEof = n == count && at > count;
    } else {
      ReadFirst();
    }
  }
  Notify(&TZYRDataSetObserver::DataSetChanged);
  if (AfterDelete) AfterDelete(*this);
}

// ---- observers

void TZYRDataSet::SetState(TZYRDataSetState S) {
  if (FState == S) return;
  FState = S;
  Notify(&TZYRDataSetObserver::StateChanged);
}

// Tells whether following the masters from Master leads to this data set, which would make a link
// to it circular. If C has master B and B has master A, asking A about C goes C, B, A and gives
// true. A data set is also reached from itself.
bool TZYRDataSet::IsReachedFrom(const TZYRDataSet* Master) const {
  // Every link was checked when it was made, so the masters end.
  for (; Master != nullptr; Master = Master->GetLinkedMaster())
    if (Master == this) return true;
  return false;
}

void TZYRDataSet::AddObserver(TZYRDataSetObserver& O) {
  // Adding an observer twice has no effect, so it hears an event once and one removal is enough.
  if (std::find(FObservers.begin(), FObservers.end(), &O) == FObservers.end()) FObservers.push_back(&O);
}
void TZYRDataSet::RemoveObserver(TZYRDataSetObserver& O) {
  FObservers.erase(std::remove(FObservers.begin(), FObservers.end(), &O), FObservers.end());
}

void TZYRDataSet::Notify(void (TZYRDataSetObserver::*Event)(TZYRDataSet&)) {
  // Calculated values are dropped before anyone is told, since observers may read the fields at
  // once.
  if (Event == &TZYRDataSetObserver::DataSetChanged) InvalidateCalcFields(nullptr);
  // A copy: an observer may leave while it is told.
  for (auto* o : std::vector<TZYRDataSetObserver*>(FObservers)) (o->*Event)(*this);
}
void TZYRDataSet::NotifyDestroying() {
  // Closing after this tells nobody: the observers heard the end already.
  const std::vector<TZYRDataSetObserver*> observers = std::move(FObservers);
  FObservers.clear();
  for (auto* o : observers) o->DataSetDestroying(*this);
}
void TZYRDataSet::NotifyRecordChanged(TZYRField* Field) {
  // A null field stands for the whole record, as when an insert starts.
  InvalidateCalcFields(Field);
  for (auto* o : std::vector<TZYRDataSetObserver*>(FObservers)) o->RecordChanged(*this, Field);
}

}  // namespace kv::engine::sql
