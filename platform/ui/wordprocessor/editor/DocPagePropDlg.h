// Page properties: paper (from the paper sizes Qt knows), orientation,
// margins and the distances of header and footer. The printer's own
// settings are not changed.
#pragma once

#include <QDialog>

#include "platform/ui/wordprocessor/codec/PageSetup.h"

class QComboBox;
class QDoubleSpinBox;
class QRadioButton;

namespace kv::ui::wp {

class TDocPagePropDlg : public QDialog {
  Q_OBJECT
 public:
  explicit TDocPagePropDlg(QWidget* Parent = nullptr);
  void LoadFrom(const TPageSetup& Setup);
  TPageSetup Setup() const;

 private:
  QComboBox* FPaper;          // QPageSize ids; the last item is the document's own size
  QRadioButton* FPortrait;
  QRadioButton* FLandscape;
  QDoubleSpinBox* FLeft;      // cm
  QDoubleSpinBox* FRight;
  QDoubleSpinBox* FTop;
  QDoubleSpinBox* FBottom;
  QDoubleSpinBox* FHeader;
  QDoubleSpinBox* FFooter;
  int FCustomW = 0, FCustomH = 0;  // twips of a size that is no standard paper
};

}  // namespace kv::ui::wp
