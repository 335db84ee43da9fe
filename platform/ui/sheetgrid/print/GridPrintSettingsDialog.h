// The print settings dialog ("Print settings"): borders, general, fonts,
// date and time, title, pages, margins in millimetres, spacing and
// orientation. OK keeps the fields in the settings and, when a settings file
// is set, saves them there. "Preview" runs OnPreview with the fields as
// they are.
#pragma once

#include <QDialog>
#include <functional>

#include "platform/ui/sheetgrid/print/GridPrintSettings.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFontComboBox;
class QLineEdit;
class QRadioButton;
class QSpinBox;

namespace kv::ui::grid {

class TGridPrintSettingsDialog : public QDialog {
  Q_OBJECT
 public:
  TGridPrintSettingsDialog(TGridPrintSettings& Settings, QWidget* Parent = nullptr);

  // The INI file that keeps the settings; empty keeps them in memory only.
  void SetSettingsFile(const QString& Path) { FSettingsFile = Path; }
  std::function<void(const TGridPrintSettings&)> OnPreview;

  TGridPrintSettings Current() const;

  QComboBox* BordersCombo() const { return FBorders; }
  QLineEdit* TitleEdit() const { return FTitle; }
  QDoubleSpinBox* LeftMarginSpin() const { return FMargins[0]; }
  QRadioButton* LandscapeButton() const { return FLandscape; }

 private:
  TGridPrintSettings& FSettings;  // written on OK
  QString FSettingsFile;
  QComboBox* FBorders;
  QCheckBox* FRepeatFixed;
  QCheckBox* FFitWidth;
  QFontComboBox* FFont;
  QSpinBox* FFontSize;
  QSpinBox* FTitleSize;
  QLineEdit* FTitle;
  QComboBox* FTitlePos;
  QCheckBox* FShowDate;
  QCheckBox* FShowTime;
  QComboBox* FDatePos;
  QComboBox* FPagePos;
  QDoubleSpinBox* FMargins[4];  // left, top, right, bottom
  QDoubleSpinBox* FSpacing;
  QRadioButton* FPortrait;
  QRadioButton* FLandscape;
};

}  // namespace kv::ui::grid
