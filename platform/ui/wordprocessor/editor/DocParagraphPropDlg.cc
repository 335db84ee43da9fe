/*
 * Shows a paragraph format in centimetres and points and builds a new one in document pixels.
 * LoadFrom and Format mirror each other, tied by the item order of the alignment and line spacing
 * boxes: a change to either list must be made in both methods. The value box beside the line
 * spacing holds points or a factor, depending on the kind chosen.
 */
#include "platform/ui/wordprocessor/editor/DocParagraphPropDlg.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QVBoxLayout>

#include "platform/ui/wordprocessor/editor/DocDialogParts.h"

namespace kv::ui::wp {

// Document pixels are taken as 96 to the inch, whatever the screen: 2.54 cm is 96 pixels.
double CmToPixels(double Cm) { return Cm * 96.0 / 2.54; }
double PixelsToCm(double Px) { return Px * 2.54 / 96.0; }
// With 72 points to the inch, 12 pt is 16 pixels.
double PtToPixels(double Pt) { return Pt * 96.0 / 72.0; }
double PixelsToPt(double Px) { return Px * 72.0 / 96.0; }

TDocParagraphPropDlg::TDocParagraphPropDlg(QWidget* Parent) : QDialog(Parent) {
  setObjectName("DocParagraphPropDlg1");
  setWindowTitle(tr("Paragraph"));
  auto* Form = new QFormLayout;
  FAlign = new QComboBox(this);
  FAlign->setObjectName("Alignment");
  FAlign->addItems({tr("Left"), tr("Centre"), tr("Right"), tr("Justify")});
  Form->addRow(tr("Alignment:"), FAlign);
  FLeft = MakeSpin(this, "LeftIndent", 0, 50, tr(" cm"));
  FRight = MakeSpin(this, "RightIndent", 0, 50, tr(" cm"));
  FFirst = MakeSpin(this, "FirstIndent", -50, 50, tr(" cm"));
  FBefore = MakeSpin(this, "SpaceBefore", 0, 1000, tr(" pt"));
  FAfter = MakeSpin(this, "SpaceAfter", 0, 1000, tr(" pt"));
  Form->addRow(tr("Left indent:"), FLeft);
  Form->addRow(tr("Right indent:"), FRight);
  Form->addRow(tr("First line:"), FFirst);
  Form->addRow(tr("Space before:"), FBefore);
  Form->addRow(tr("Space after:"), FAfter);
  FSpacing = new QComboBox(this);
  FSpacing->setObjectName("LineSpacing");
  FSpacing->addItems({tr("Single"), tr("1.5 lines"), tr("Double"), tr("At least"), tr("Exactly"),
                      tr("Multiple")});
  FSpacingValue = MakeSpin(this, "LineSpacingValue", 0, 1000, QString());
  Form->addRow(tr("Line spacing:"), FSpacing);
  Form->addRow(tr("At:"), FSpacingValue);
  FinishDialogLayout(this, Form);
}

void TDocParagraphPropDlg::LoadFrom(const QTextBlockFormat& F) {
  // The mask drops the vertical bits. With no horizontal bit set, the choice falls to Left.
  const Qt::Alignment A = F.alignment() & Qt::AlignHorizontal_Mask;
  FAlign->setCurrentIndex(A & Qt::AlignHCenter ? 1 : A & Qt::AlignRight ? 2 : A & Qt::AlignJustify ? 3 : 0);
  FLeft->setValue(PixelsToCm(F.leftMargin()));
  FRight->setValue(PixelsToCm(F.rightMargin()));
  FFirst->setValue(PixelsToCm(F.textIndent()));
  FBefore->setValue(PixelsToPt(F.topMargin()));
  FAfter->setValue(PixelsToPt(F.bottomMargin()));
  switch (F.lineHeightType()) {
    case QTextBlockFormat::ProportionalHeight:
      // Proportional heights are percentages. 150 and 200 have entries of their own; another
      // value, such as 115, selects Multiple with 1.15 in the box.
      FSpacing->setCurrentIndex(F.lineHeight() == 150 ? 1 : F.lineHeight() == 200 ? 2 : 5);
      FSpacingValue->setValue(F.lineHeight() / 100.0);
      break;
    case QTextBlockFormat::MinimumHeight:
      FSpacing->setCurrentIndex(3);
      // Fixed and minimum heights are stored in pixels, so 24 shows as 18 pt.
      FSpacingValue->setValue(PixelsToPt(F.lineHeight()));
      break;
    case QTextBlockFormat::FixedHeight:
      FSpacing->setCurrentIndex(4);
      FSpacingValue->setValue(PixelsToPt(F.lineHeight()));
      break;
    // Other kinds show as Single. The value box keeps what it held, which does no harm as Format
    // does not read it for Single.
    default:
      FSpacing->setCurrentIndex(0);
      break;
  }
}

// Sets each of its properties, changed or not, so merging the result gives the selected paragraphs
// the same alignment, indents and spacing.
QTextBlockFormat TDocParagraphPropDlg::Format() const {
  QTextBlockFormat F;
  // In the order of the items in the alignment box, whose index picks the entry.
  const Qt::Alignment Aligns[] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight, Qt::AlignJustify};
  F.setAlignment(Aligns[FAlign->currentIndex()]);
  F.setLeftMargin(CmToPixels(FLeft->value()));
  F.setRightMargin(CmToPixels(FRight->value()));
  F.setTextIndent(CmToPixels(FFirst->value()));
  F.setTopMargin(PtToPixels(FBefore->value()));
  F.setBottomMargin(PtToPixels(FAfter->value()));
  // The value box counts for cases 3 to 5 only: as points for At least and Exactly, as a factor
  // for Multiple, where 1.15 becomes 115 percent.
  switch (FSpacing->currentIndex()) {
    case 1: F.setLineHeight(150, QTextBlockFormat::ProportionalHeight); break;
    case 2: F.setLineHeight(200, QTextBlockFormat::ProportionalHeight); break;
    case 3: F.setLineHeight(PtToPixels(FSpacingValue->value()), QTextBlockFormat::MinimumHeight); break;
    case 4: F.setLineHeight(PtToPixels(FSpacingValue->value()), QTextBlockFormat::FixedHeight); break;
    case 5: F.setLineHeight(FSpacingValue->value() * 100, QTextBlockFormat::ProportionalHeight); break;
    // Written out rather than left unset, because a merge would otherwise keep the paragraph's
    // earlier spacing. Qt ignores the number for SingleHeight.
    default: F.setLineHeight(100, QTextBlockFormat::SingleHeight); break;
  }
  return F;
}

}  // namespace kv::ui::wp
