// Paragraph properties: alignment, indents, spacing and line spacing.
#pragma once

#include <QDialog>
#include <QTextBlockFormat>

class QComboBox;
class QDoubleSpinBox;

namespace kv::ui::wp {

class TDocParagraphPropDlg : public QDialog {
  Q_OBJECT
 public:
  explicit TDocParagraphPropDlg(QWidget* Parent = nullptr);
  void LoadFrom(const QTextBlockFormat& Format);
  // The properties as a format to merge into the selected paragraphs.
  QTextBlockFormat Format() const;

 private:
  QComboBox* FAlign;
  QDoubleSpinBox* FLeft;    // cm
  QDoubleSpinBox* FRight;   // cm
  QDoubleSpinBox* FFirst;   // cm, negative hangs
  QDoubleSpinBox* FBefore;  // pt
  QDoubleSpinBox* FAfter;   // pt
  QComboBox* FSpacing;      // single, 1.5, double, at least, exactly, multiple
  QDoubleSpinBox* FSpacingValue;
};

// Centimetres and points to document pixels and back.
double CmToPixels(double Cm);
double PixelsToCm(double Px);
double PtToPixels(double Pt);
double PixelsToPt(double Px);

}  // namespace kv::ui::wp
