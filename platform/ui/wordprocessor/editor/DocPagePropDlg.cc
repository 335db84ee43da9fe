/*
 * Converts a page setup in twips to controls in centimetres and back. LoadFrom looks for a listed
 * paper that fits the size and otherwise adds an entry for the document's own; Setup reverses this
 * from the current choice. Sizes are handled upright inside the dialog, and orientation is applied
 * only when the result is built.
 */
#include "platform/ui/wordprocessor/editor/DocPagePropDlg.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPageSize>
#include <QRadioButton>
#include <QVBoxLayout>

#include "platform/ui/wordprocessor/editor/DocDialogParts.h"

#include <cmath>

namespace kv::ui::wp {
namespace {

const QPageSize::PageSizeId kPapers[] = {QPageSize::A3, QPageSize::A4, QPageSize::A5,
                                         QPageSize::B5, QPageSize::Letter, QPageSize::Legal,
                                         QPageSize::Executive, QPageSize::Tabloid};

// A point is 20 twips. A4 is 595 x 842 points in Qt, which gives 11900 x 16840.
QSize PaperTwips(QPageSize::PageSizeId Id) {
  const QSizeF Pt = QPageSize(Id).size(QPageSize::Point);
  return QSize(static_cast<int>(std::lround(Pt.width() * 20)), static_cast<int>(std::lround(Pt.height() * 20)));
}

// The range binds loaded values too, since a spin box clamps what it is given: a margin of 25 cm
// would show, and come back, as 20.
QDoubleSpinBox* CmSpin(QWidget* Parent, const char* Name) {
  return MakeSpin(Parent, Name, 0, 20, QObject::tr(" cm"));
}

int CmToTwips(double Cm) { return static_cast<int>(std::lround(Cm * kTwipsPerCm)); }
double TwipsToCm(int Twips) { return Twips / kTwipsPerCm; }

}  // namespace

TDocPagePropDlg::TDocPagePropDlg(QWidget* Parent) : QDialog(Parent) {
  setObjectName("DocPagePropDlg1");
  setWindowTitle(tr("Page properties"));
  FPaper = new QComboBox(this);
  FPaper->setObjectName("Paper");
  for (const auto Id : kPapers) FPaper->addItem(QPageSize::name(Id), static_cast<int>(Id));
  FPortrait = new QRadioButton(tr("Portrait"), this);
  FPortrait->setObjectName("Portrait");
  FLandscape = new QRadioButton(tr("Landscape"), this);
  FLandscape->setObjectName("Landscape");
  auto* Orientation = new QHBoxLayout;
  Orientation->addWidget(FPortrait);
  Orientation->addWidget(FLandscape);
  FLeft = CmSpin(this, "MarginLeft");
  FRight = CmSpin(this, "MarginRight");
  FTop = CmSpin(this, "MarginTop");
  FBottom = CmSpin(this, "MarginBottom");
  FHeader = CmSpin(this, "Header");
  FFooter = CmSpin(this, "Footer");
  auto* Form = new QFormLayout;
  Form->addRow(tr("Paper:"), FPaper);
  Form->addRow(tr("Orientation:"), Orientation);
  Form->addRow(tr("Left margin:"), FLeft);
  Form->addRow(tr("Right margin:"), FRight);
  Form->addRow(tr("Top margin:"), FTop);
  Form->addRow(tr("Bottom margin:"), FBottom);
  Form->addRow(tr("Header from edge:"), FHeader);
  Form->addRow(tr("Footer from edge:"), FFooter);
  FinishDialogLayout(this, Form);
  LoadFrom(TPageSetup());
}

void TDocPagePropDlg::LoadFrom(const TPageSetup& S) {
  // The stored size is of the paper as it lies; the list names it upright.
  const int W = S.Landscape ? std::min(S.PaperWidth, S.PaperHeight) : S.PaperWidth;
  // A landscape page of 16840 x 11900 becomes 11900 wide and 16840 high, and so matches A4. A page
  // not marked landscape keeps its sides as they are, even when wider than high.
  const int H = S.Landscape ? std::max(S.PaperWidth, S.PaperHeight) : S.PaperHeight;
  int Index = -1;
  for (int I = 0; I < FPaper->count(); I++) {
    const QSize T = PaperTwips(static_cast<QPageSize::PageSizeId>(FPaper->itemData(I).toInt()));
    // Qt's sizes are whole points, so stored twips can differ slightly. The tolerance of 20 is one
    // point: 11906 x 16838 is still A4.
    if (std::abs(T.width() - W) <= 20 && std::abs(T.height() - H) <= 20) Index = I;
  }
  // The entry with data -1 is added once and reused by later loads; the size behind it is replaced
  // each time.
  if (Index < 0) {
    FCustomW = W;
    FCustomH = H;
    if (FPaper->findData(-1) < 0) FPaper->addItem(tr("Document's own size"), -1);
    Index = FPaper->findData(-1);
  }
  FPaper->setCurrentIndex(Index);
  // Both buttons are set because Qt does not let the checked button of an exclusive pair be
  // unchecked directly; checking the other one does it.
  FPortrait->setChecked(!S.Landscape);
  FLandscape->setChecked(S.Landscape);
  FLeft->setValue(TwipsToCm(S.MarginLeft));
  FRight->setValue(TwipsToCm(S.MarginRight));
  FTop->setValue(TwipsToCm(S.MarginTop));
  FBottom->setValue(TwipsToCm(S.MarginBottom));
  FHeader->setValue(TwipsToCm(S.HeaderY));
  FFooter->setValue(TwipsToCm(S.FooterY));
}

// Starts from a fresh TPageSetup, not from the one loaded.
TPageSetup TDocPagePropDlg::Setup() const {
  TPageSetup S;
  const int Id = FPaper->currentData().toInt();
  // A negative id is the document's own size, kept upright like the listed ones, so the swap for
  // landscape below suits both.
  QSize T = Id < 0 ? QSize(FCustomW, FCustomH) : PaperTwips(static_cast<QPageSize::PageSizeId>(Id));
  S.Landscape = FLandscape->isChecked();
  if (S.Landscape) T.transpose();
  S.PaperWidth = T.width();
  S.PaperHeight = T.height();
  S.MarginLeft = CmToTwips(FLeft->value());
  S.MarginRight = CmToTwips(FRight->value());
  S.MarginTop = CmToTwips(FTop->value());
  S.MarginBottom = CmToTwips(FBottom->value());
  S.HeaderY = CmToTwips(FHeader->value());
  S.FooterY = CmToTwips(FFooter->value());
  return S;
}

}  // namespace kv::ui::wp
