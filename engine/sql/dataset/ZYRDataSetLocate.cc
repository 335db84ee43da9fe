// Searching a data set: FindRecord steps to the next record the filter text
// accepts, Locate and Lookup find the first record whose key fields equal
// the given values. The cursor does the work (through an index when one
// fits); the data set lends it the temporary buffer, so the current record
// stays intact until a search succeeds, and puts its state back on every path.
#include <cstring>
#include <utility>

#include "engine/base/runtime/ZYRException.h"
#include "engine/sql/cursor/ZYRLocalCursor.h"
#include "engine/sql/dataset/ZYRDataSet.h"

namespace kv::engine::sql {

namespace {

[[noreturn]] void NoCursor(int32_t Code) { throw EZYRException(Code, "Nil pointer occured"); }

std::vector<std::string> SplitNames(const std::string& Names) {
  std::vector<std::string> out;
  size_t from = 0;
  while (from <= Names.size()) {
    size_t to = Names.find(';', from);
    if (to == std::string::npos) to = Names.size();
    std::string name = Names.substr(from, to - from);
    const size_t b = name.find_first_not_of(" \t");
    const size_t e = name.find_last_not_of(" \t");
    name = b == std::string::npos ? std::string() : name.substr(b, e - b + 1);
    if (!name.empty()) out.push_back(name);
    from = to + 1;
  }
  return out;
}

}  // namespace

void TZYRDataSet::ResyncOnCursor(const uint8_t* Record) {
  if (Record != FCursor->GetRecordBuffer().Data())
    std::memcpy(FCursor->GetRecordBuffer().Data(), Record, size_t(FCursor->GetRecordBufferSize()));
  FCurrent = GetBookmark();
  FBof = FEof = false;
  FRecNo = -1;
  Notify(&TZYRDataSetObserver::DataSetChanged);
}

bool TZYRDataSet::FindRecord(bool Restart, bool GoForward) {
  CheckBrowseMode();
  if (BeforeScroll) BeforeScroll(*this);
  if (FCursor == nullptr) NoCursor(10268);
  // While Filtered is off the text applies for this search only; the
  // handler does not (the callback accepts everything then).
  const bool applied = !FFiltered;
  if (applied) ApplyFilter();
  int32_t result = TZYRCursor::grError;
  {
    struct TBack {
      TZYRDataSet& Set;
      bool Clear;
      ~TBack() {
        std::swap(Set.FCursor->GetRecordBuffer(), Set.FTempBuffer);
        if (Clear) {
          try {
            Set.ClearFilter();
          } catch (...) {
            // The search's own outcome (or error) is what the caller hears.
          }
        }
      }
    };
    if (Restart)
      GoForward ? FCursor->SetToBegin() : FCursor->CursorSetToEnd();
    else
      PlaceCursor();
    std::swap(FCursor->GetRecordBuffer(), FTempBuffer);
    TBack back{*this, applied};
    result = FCursor->GetNextRecord(GoForward ? TZYRCursor::gmNext : TZYRCursor::gmPrior);
  }
  if (result != TZYRCursor::grOK) {
    // The cursor ran off an end: it is put back on the current record.
    if (!IsNilBookmark(FCurrent)) {
      PlaceCursor();
      ReadCurrent();
    }
    return false;
  }
  ResyncOnCursor(FTempBuffer.Data());
  if (AfterScroll) AfterScroll(*this);
  return true;
}

bool TZYRDataSet::LocateRecord(const std::string& KeyFields, const std::vector<const TZYRVariant*>& KeyValues,
                               TZYRLocateOptions Options) {
  if (FCursor == nullptr) NoCursor(10271);
  CheckBrowseMode();
  // The cursor reads into the temporary buffer, which the filter state shows.
  const TZYRDataSetState was = FState;
  std::swap(FCursor->GetRecordBuffer(), FTempBuffer);
  SetTempState(TZYRDataSetState::Filter);
  FFilterBuffer = FCursor->GetRecordBuffer().Data();
  struct TBack {
    TZYRDataSet& Set;
    TZYRDataSetState State;
    ~TBack() {
      std::swap(Set.FCursor->GetRecordBuffer(), Set.FTempBuffer);
      Set.FFilterBuffer = nullptr;
      Set.SetTempState(State);
    }
  } back{*this, was};
  return FCursor->Locate(SplitNames(KeyFields), KeyValues, Options.CaseInsensitive, Options.PartialKey);
}

bool TZYRDataSet::Locate(const std::string& KeyFields, const std::vector<const TZYRVariant*>& KeyValues,
                         TZYRLocateOptions Options) {
  CheckActive();
  if (BeforeScroll) BeforeScroll(*this);
  if (!LocateRecord(KeyFields, KeyValues, Options)) {
    // The cursor's position was put back; the current record is untouched.
    return false;
  }
  ResyncOnCursor(FTempBuffer.Data());
  if (AfterScroll) AfterScroll(*this);
  return true;
}

std::vector<std::unique_ptr<TZYRVariant>> TZYRDataSet::Lookup(const std::string& KeyFields,
                                                              const std::vector<const TZYRVariant*>& KeyValues,
                                                              const std::string& ResultFields) {
  CheckActive();
  std::vector<std::unique_ptr<TZYRVariant>> result;
  // The fields are known before anything moves: an unknown name changes nothing.
  std::vector<TZYRField*> fields;
  for (const std::string& name : SplitNames(ResultFields)) fields.push_back(&FieldByName(name));
  if (!LocateRecord(KeyFields, KeyValues, {})) return result;
  // The found row is read from the temporary buffer, its calculated fields
  // computed there; the current record and the framework's position stay,
  // and the next move places the cursor again.
  CalculateFields(FTempBuffer.Data(), FTempCalcValues, [&] {
    for (TZYRField* f : fields) {
      auto v = std::make_unique<TZYRVariant>();
      GetFieldValue(*f, *v);
      result.push_back(std::move(v));
    }
  });
  return result;
}

}  // namespace kv::engine::sql
