// The data set's filter: its text, options, parameters and OnFilterRecord
// handler are kept here and handed to the cursor, which parses the text and
// tests every record it shows (calling back for the handler). Every setter
// stores first, so a text that does not parse stays set and raises.
#include <iostream>
#include <memory>

#include "engine/base/runtime/ZYRException.h"
#include "engine/sql/cursor/ZYRLocalCursor.h"
#include "engine/sql/dataset/ZYRDataSet.h"
#include "engine/sql/expressions/ZYRExpression.h"

namespace kv::engine::sql {

namespace {

[[noreturn]] void NoCursor(int32_t Code) { throw EZYRException(Code, "Nil pointer occured"); }

}  // namespace

void TZYRDataSet::ApplyFilter() {
  if (FCursor == nullptr) NoCursor(10269);
  DropCounts();
  if (FFilterText.empty()) {
    FCursor->ClearFilter();
  } else if (FFilterParams.GetCount() == 0) {
    FCursor->SetFilter(FFilterText, FFilterOptions.CaseInsensitive, !FFilterOptions.NoPartialCompare);
  } else {
    // The parameters' values go into the tree as constants, never into the
    // text. As with a text alone, a text that does not parse leaves no filter.
    FCursor->ClearFilter();
    auto e = std::make_unique<TZYRExpression>();
    e->ParseText(FCursor, FFilterText, FFilterOptions.CaseInsensitive, !FFilterOptions.NoPartialCompare,
                 &FFilterParams);
    e->BindCursor(FCursor);
    FCursor->SetFirstFilterExpression(std::move(e));
    FCursor->ResetFilterBitmap();
  }
  if (FOnFilterRecord)
    FCursor->SetFilterCallback([this](TZYRCursor& C) { return FilterRecordCallback(C.GetRecordBuffer().Data()); });
  else
    FCursor->SetFilterCallback(nullptr);
}

void TZYRDataSet::ClearFilter() {
  if (FCursor == nullptr) NoCursor(10270);
  DropCounts();
  FCursor->ClearFilter();
  // A callback that would accept every record only slows the cursor's reads.
  if (!FFiltered) FCursor->SetFilterCallback(nullptr);
}

bool TZYRDataSet::FilterRecordCallback(uint8_t* Buffer) {
  if (!FFiltered || !FOnFilterRecord) return true;
  const TZYRDataSetState was = FState;
  uint8_t* const wasBuffer = FFilterBuffer;
  SetTempState(TZYRDataSetState::Filter);
  FFilterBuffer = Buffer;
  bool accept = true;
  try {
    FOnFilterRecord(*this, accept);
  } catch (...) {
    // Shown, and the scan goes on with the answer given so far.
    InternalHandleException();
  }
  FFilterBuffer = wasBuffer;
  SetTempState(was);
  return accept;
}

void TZYRDataSet::InternalHandleException() {
  if (OnHandleException) {
    OnHandleException(*this, std::current_exception());
    return;
  }
  try {
    throw;
  } catch (const std::exception& e) {
    std::cerr << e.what() << '\n';
  } catch (...) {
    std::cerr << "Unknown exception\n";
  }
}

void TZYRDataSet::SetFilterTextAndOptions(const std::string& Text, TZYRFilterOptions Options) {
  if (GetActive()) {
    CheckBrowseMode();
    if (FCursor == nullptr) NoCursor(10266);
  }
  const bool changed = Text != FFilterText || !(Options == FFilterOptions);
  FFilterText = Text;
  FFilterOptions = Options;
  if (GetActive() && FFiltered) {
    if (changed) ApplyFilter();
    First();
  }
}

void TZYRDataSet::SetFiltered(bool Value) {
  if (!GetActive()) {
    FFiltered = Value;
    return;
  }
  CheckBrowseMode();
  if (FCursor == nullptr) NoCursor(10267);
  if (Value != FFiltered) {
    // Filtered only once the filter is in place: a text that does not parse
    // leaves the data set unfiltered, as it shows.
    if (Value) {
      ApplyFilter();
      FFiltered = true;
    } else {
      FFiltered = false;
      ClearFilter();
    }
  }
  First();
}

void TZYRDataSet::SetOnFilterRecord(TZYRFilterRecordEvent Handler) {
  if (!GetActive()) {
    FOnFilterRecord = std::move(Handler);
    return;
  }
  if (FCursor == nullptr) NoCursor(10275);
  CheckBrowseMode();
  const bool had = static_cast<bool>(FOnFilterRecord);
  FOnFilterRecord = std::move(Handler);
  // The cursor's callback follows the handler's presence.
  if (had != static_cast<bool>(FOnFilterRecord)) HandOverFilter();
  if (FFiltered) {
    // The same presence with a new handler: the records that passed are asked again.
    FCursor->ResetFilterBitmap();
    DropCounts();
    First();
  }
}

void TZYRDataSet::SetFilterExpression(std::unique_ptr<TZYRExpression> Expression) {
  if (FCursor == nullptr) NoCursor(10300);
  FCursor->SetFilterExpression(std::move(Expression));
  DropCounts();
}

void TZYRDataSet::Reopen(const std::vector<std::string>& FieldNames, const std::vector<std::string>& DisplayNames) {
  if (FCursor == nullptr) NoCursor(10320);
  FCursor->SetProjection(FieldNames, DisplayNames);
  TZYRLocalCursor* const cursor = FCursor;
  TZYRLocalCursor* const external = FExternalCursor;
  // Closing keeps the cursor (it is the external one for the moment) and
  // opening takes it back with fields built from its projected list. An
  // external cursor the data set was given stays external afterwards: it is
  // not the data set's to free. A cursor left to nobody by a failed open is
  // freed last, after it was put back.
  std::unique_ptr<TZYRLocalCursor> orphan;
  struct TBack {
    TZYRDataSet& Set;
    TZYRLocalCursor* Cursor;
    TZYRLocalCursor* External;
    ~TBack() {
      Cursor->SetKeepVisibleFieldDefs(false);
      Set.FExternalCursor = External;
    }
  } back{*this, cursor, external};
  cursor->SetKeepVisibleFieldDefs(true);
  FExternalCursor = cursor;
  Close();
  try {
    Open();
  } catch (...) {
    // Not reopened: the cursor is nobody's now unless it came from outside.
    if (external != cursor) orphan.reset(cursor);
    throw;
  }
  FProjectionActive = true;
}

}  // namespace kv::engine::sql
