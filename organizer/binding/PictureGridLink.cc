/*
 * Keeps a picture grid and a data set in step. A change in the set gives the grid a new row count
 * and a callback, ReadRow, that fetches one panel's content on request; scrolling the set moves
 * the grid's choice, and CurrentChanged moves the set. Since a move on one side can trigger the
 * other, FBusy marks the link's own moves, and the handlers return at once while it is set.
 */
#include "organizer/binding/PictureGridLink.h"

#include <limits>

#include "organizer/binding/DataSource.h"

namespace kv::organizer::binding {

using kv::engine::sql::TZYRBookmark;
using kv::engine::sql::TZYRDataSet;
using kv::engine::sql::TZYRField;

namespace {

// Puts back the earlier value instead of plain false, so a ReadRow called inside another busy
// section does not end that section early.
class TBusyScope {
 public:
  explicit TBusyScope(bool& Flag) : FFlag(Flag), FWas(Flag) { FFlag = true; }
  ~TBusyScope() { FFlag = FWas; }
  TBusyScope(const TBusyScope&) = delete;
  TBusyScope& operator=(const TBusyScope&) = delete;

 private:
  bool& FFlag;
  bool FWas;
};

}  // namespace

TPictureGridLink::TPictureGridLink(kv::ui::TPictureGrid& Grid, TDataSource* Source, std::string ImageField,
                                   std::string CaptionField)
    : TDataLink(&Grid), FGrid(Grid), FImageField(std::move(ImageField)), FCaptionField(std::move(CaptionField)) {
  connect(&FGrid, &kv::ui::TPictureGrid::CurrentChanged, this, &TPictureGridLink::CurrentChanged);
  SetDataSource(Source);
}

void TPictureGridLink::DataSetChanged() {
  if (FBusy) return;
  TBusyScope busy(FBusy);
  FGrid.setEnabled(Active());
  if (!Active()) return FGrid.Clear();
  const int64_t count = DataSet()->GetRecordCount();
  FGrid.SetSource(int(std::min<int64_t>(count, std::numeric_limits<int>::max())),
                  [this](int Index) { return ReadRow(Index); });
  // ShowCurrent returns while the link is busy, so the flag has to drop before the call.
  FBusy = false;
  ShowCurrent();
}

void TPictureGridLink::ShowCurrent() {
  if (FBusy || !Active()) return;
  TBusyScope busy(FBusy);
  // Records count from 1 and panels from 0: record 3 is panel 2.
  FGrid.SetCurrentIndex(int(DataSet()->GetRecNo() - 1));
}

void TPictureGridLink::CurrentChanged(int Index) {
  if (FBusy || !Active() || Index < 0) return;
  TBusyScope busy(FBusy);
  try {
    DataSet()->SetRecNo(Index + 1);
  } catch (...) {
    DataSource()->ReportError(std::current_exception());
  }
}

kv::ui::TPictureItem TPictureGridLink::ReadRow(int Index) {
  kv::ui::TPictureItem item;
  if (!Active()) return item;
  TZYRDataSet& set = *DataSet();
  TBusyScope busy(FBusy);
  const TZYRBookmark was = set.GetBookmark();
  bool moved = false;
  try {
    // The row already current is read in place; only a real move needs the way back through the
    // bookmark.
    if (set.GetRecNo() != Index + 1) {
      set.SetRecNo(Index + 1);
      moved = true;
    }
    if (TZYRField* f = set.FindField(FImageField)) {
      const std::string bytes = f->GetAsBytes();
      item.Data = QByteArray(bytes.data(), qsizetype(bytes.size()));
    }
    if (TZYRField* f = set.FindField(FCaptionField)) item.Caption = QString::fromStdString(f->GetAsString());
  } catch (...) {
    // Painting goes on: a row that cannot be read shows as an empty panel.
    item = {};
  }
  if (moved && !TZYRDataSet::IsNilBookmark(was)) {
    try {
      set.GotoBookmark(was);
    } catch (...) {
      // The current row went meanwhile; the grid follows where the set is.
    }
  }
  return item;
}

}  // namespace kv::organizer::binding
