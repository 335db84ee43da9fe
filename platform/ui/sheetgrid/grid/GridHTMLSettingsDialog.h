// The HTML export settings dialog: edits a TGridHTMLSettings, which it
// changes only when the user presses OK.
#pragma once

#include <QDialog>

#include "platform/ui/sheetgrid/codec/SheetHtml.h"

class QCheckBox;
class QLineEdit;
class QSpinBox;

namespace kv::ui::grid {

class TGridHTMLSettingsDialog : public QDialog {
  Q_OBJECT
 public:
  TGridHTMLSettingsDialog(TGridHTMLSettings& Settings, QWidget* Parent = nullptr);

  // The settings as the dialog's fields hold them now.
  TGridHTMLSettings Current() const;

  QSpinBox* BorderSpin() const { return FBorder; }
  QLineEdit* TitleEdit() const { return FTitle; }
  QCheckBox* FixedCellsBox() const { return FFixedCells; }

 private:
  TGridHTMLSettings& FSettings;  // written on OK
  QSpinBox* FBorder;
  QSpinBox* FSpacing;
  QSpinBox* FPadding;
  QSpinBox* FWidth;
  QCheckBox* FFixedCells;
  QCheckBox* FColumnWidths;
  QLineEdit* FFixedColor;
  QLineEdit* FTitle;
  QLineEdit* FHeader;
  QLineEdit* FFooter;
};

}  // namespace kv::ui::grid
