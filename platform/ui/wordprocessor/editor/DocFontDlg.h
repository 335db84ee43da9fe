// The editor's font dialog ("Font"): family, size, bold, italic, underline,
// strike-out and colour of the selection (or of the text typed next), with a
// sample. Only what the user changed is applied, so a selection of mixed
// fonts keeps what was left alone.
#pragma once

#include <QDialog>
#include <QTextCharFormat>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFontComboBox;
class QLabel;

namespace kv::ui::wp {

class TDocFontDlg : public QDialog {
  Q_OBJECT
 public:
  explicit TDocFontDlg(QWidget* Parent = nullptr);

  void LoadFrom(const QTextCharFormat& Format);
  // The properties changed since LoadFrom, to merge into the text.
  QTextCharFormat Format() const;

  // The colours offered, in the order of the colour list.
  static const QList<QPair<QString, QColor>>& Colours();

 private:
  void UpdateSample();

  QFontComboBox* FFamily;
  QDoubleSpinBox* FSize;
  QCheckBox* FBold;
  QCheckBox* FItalic;
  QCheckBox* FUnderline;
  QCheckBox* FStrikeOut;
  QComboBox* FColour;
  QLabel* FSample;
  QTextCharFormat FLoaded;  // as the dialog was opened
  QString FLoadedFamily;
  double FLoadedSize = 0;
  int FLoadedColour = -1;
};

}  // namespace kv::ui::wp
