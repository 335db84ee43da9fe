// TPictureGridLink: feeds a picture grid from a data source, one panel per
// row: the picture from ImageField (read by content) and the caption from
// CaptionField. The grid's chosen panel is the data set's current row both
// ways. Panels are read when they first show: the link moves the data set
// to the row and back, so the data set should feed nothing but the grid.
#pragma once

#include "organizer/binding/DataLink.h"
#include "platform/ui/pictures/widgets/PictureGrid.h"

namespace kv::organizer::binding {

class TPictureGridLink : public TDataLink {
  Q_OBJECT

 public:
  // The link belongs to its grid and goes with it.
  TPictureGridLink(kv::ui::TPictureGrid& Grid, TDataSource* Source, std::string ImageField, std::string CaptionField);

 protected:
  void ActiveChanged() override { DataSetChanged(); }
  void DataSetChanged() override;
  void DataSetScrolled(int32_t) override { ShowCurrent(); }

 private:
  // The panel of row Index (from 0), read from the data set.
  kv::ui::TPictureItem ReadRow(int Index);
  void ShowCurrent();
  void CurrentChanged(int Index);

  kv::ui::TPictureGrid& FGrid;
  std::string FImageField;
  std::string FCaptionField;
  bool FBusy = false;  // the link itself moves the data set or the grid
};

}  // namespace kv::organizer::binding
