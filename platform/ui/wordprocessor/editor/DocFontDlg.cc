/*
 * Edits a character format as a set of differences. LoadFrom fills the controls and records what
 * they then show; Format compares the controls with that record and returns just the properties
 * that differ. Each control also refreshes the sample through UpdateSample. LoadFrom must
 * therefore come before the user's edits, and the constructor calls it with an empty format so
 * that there is a record from the start.
 */
#include "platform/ui/wordprocessor/editor/DocFontDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFontComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

#include "platform/ui/wordprocessor/editor/DocDialogParts.h"

namespace kv::ui::wp {

// Built once, on the first call, so the names keep the translation in force at that moment. The
// position in the list doubles as the index in the colour box.
const QList<QPair<QString, QColor>>& TDocFontDlg::Colours() {
  static const QList<QPair<QString, QColor>> List = {
      {QObject::tr("Black"), QColor(0, 0, 0)},        {QObject::tr("Maroon"), QColor(128, 0, 0)},
      {QObject::tr("Green"), QColor(0, 128, 0)},      {QObject::tr("Olive"), QColor(128, 128, 0)},
      {QObject::tr("Navy"), QColor(0, 0, 128)},       {QObject::tr("Purple"), QColor(128, 0, 128)},
      {QObject::tr("Teal"), QColor(0, 128, 128)},     {QObject::tr("Gray"), QColor(128, 128, 128)},
      {QObject::tr("Silver"), QColor(192, 192, 192)}, {QObject::tr("Red"), QColor(255, 0, 0)},
      {QObject::tr("Lime"), QColor(0, 255, 0)},       {QObject::tr("Yellow"), QColor(255, 255, 0)},
      {QObject::tr("Blue"), QColor(0, 0, 255)},       {QObject::tr("Fuchsia"), QColor(255, 0, 255)},
      {QObject::tr("Aqua"), QColor(0, 255, 255)},     {QObject::tr("White"), QColor(255, 255, 255)}};
  return List;
}

TDocFontDlg::TDocFontDlg(QWidget* Parent) : QDialog(Parent) {
  setObjectName("DocFontDlg1");
  setWindowTitle(tr("Font"));
  FFamily = new QFontComboBox(this);
  FFamily->setObjectName("Family");
  FSize = MakeSpin(this, "Size", 1, 1638, QString(), 1);
  FBold = new QCheckBox(tr("Bold"), this);
  FBold->setObjectName("Bold");
  FItalic = new QCheckBox(tr("Italic"), this);
  FItalic->setObjectName("Italic");
  FUnderline = new QCheckBox(tr("Underline"), this);
  FUnderline->setObjectName("Underline");
  FStrikeOut = new QCheckBox(tr("Strike out"), this);
  FStrikeOut->setObjectName("StrikeOut");
  FColour = new QComboBox(this);
  FColour->setObjectName("Colour");
  // Added in list order because LoadFrom uses a list index as a box index. The colour travels as
  // item data, which Format and UpdateSample read back.
  for (const auto& [Name, Colour] : Colours()) {
    QPixmap Swatch(16, 16);
    Swatch.fill(Colour);
    FColour->addItem(QIcon(Swatch), Name, Colour);
  }
  FSample = new QLabel(tr("AaBbYyZz"), this);
  FSample->setObjectName("Sample");
  FSample->setAlignment(Qt::AlignCenter);
  FSample->setMinimumHeight(60);
  FSample->setFrameShape(QFrame::StyledPanel);
  // The sample shows the colour as it lands on the page: on white paper,
  // whatever the desktop's palette.
  FSample->setAutoFillBackground(true);

  auto* Form = new QFormLayout;
  Form->addRow(tr("Font:"), FFamily);
  Form->addRow(tr("Size:"), FSize);
  Form->addRow(tr("Colour:"), FColour);
  auto* Effects = new QGroupBox(tr("Style and effects"), this);
  auto* Grid = new QGridLayout(Effects);
  Grid->addWidget(FBold, 0, 0);
  Grid->addWidget(FItalic, 0, 1);
  Grid->addWidget(FUnderline, 1, 0);
  Grid->addWidget(FStrikeOut, 1, 1);
  auto* Body = new QVBoxLayout;
  Body->addLayout(Form);
  Body->addWidget(Effects);
  Body->addWidget(FSample);
  FinishDialogLayout(this, Body);

  // Connected after the controls exist, since UpdateSample reads them all whichever one changed.
  connect(FFamily, &QFontComboBox::currentFontChanged, this, [this] { UpdateSample(); });
  connect(FSize, &QDoubleSpinBox::valueChanged, this, [this] { UpdateSample(); });
  for (QCheckBox* B : {FBold, FItalic, FUnderline, FStrikeOut})
    connect(B, &QCheckBox::toggled, this, [this] { UpdateSample(); });
  connect(FColour, &QComboBox::currentIndexChanged, this, [this] { UpdateSample(); });
  LoadFrom(QTextCharFormat());
}

// The family, size and colour to compare with are read back from the controls, not taken from the
// format, because a control may show something else than it was given. A size of 2000, for
// instance, is cut to the box's limit of 1638; with 1638 recorded, an untouched box does not count
// as a change.
void TDocFontDlg::LoadFrom(const QTextCharFormat& Format) {
  FLoaded = Format;
  const QFont F = Format.font();
  FFamily->setCurrentFont(F);
  FLoadedFamily = FFamily->currentFont().family();
  // pointSizeF() is -1 for a font sized in pixels. The box then shows 12, and as 12 is also
  // recorded, the pixel size is kept unless the user alters the value.
  FSize->setValue(F.pointSizeF() > 0 ? F.pointSizeF() : 12);
  FLoadedSize = FSize->value();
  FBold->setChecked(F.bold());
  FItalic->setChecked(F.italic());
  FUnderline->setChecked(F.underline());
  FStrikeOut->setChecked(F.strikeOut());
  // Text without a foreground of its own counts as black.
  const QColor Now = Format.hasProperty(QTextFormat::ForegroundBrush) ? Format.foreground().color() : QColor(Qt::black);
  int Index = 0;  // a colour not in the list shows as black until chosen
  // rgb() leaves transparency out, so a half-transparent red still selects Red.
  for (int I = 0; I < Colours().size(); ++I)
    if (Colours()[I].second.rgb() == Now.rgb()) Index = I;
  FColour->setCurrentIndex(Index);
  // For a colour outside the list, such as (10, 20, 30), index 0 is recorded, and Format leaves
  // that colour alone as long as the index stays 0.
  FLoadedColour = Index;
  UpdateSample();
}

QTextCharFormat TDocFontDlg::Format() const {
  QTextCharFormat F;
  const QFont Old = FLoaded.font();
  if (FFamily->currentFont().family() != FLoadedFamily) F.setFontFamilies({FFamily->currentFont().family()});
  if (FSize->value() != FLoadedSize) F.setFontPointSize(FSize->value());
  // Compares on bold or not bold, so a demi-bold text, which Qt reports as bold, keeps its exact
  // weight unless the box is toggled.
  if (FBold->isChecked() != Old.bold()) F.setFontWeight(FBold->isChecked() ? QFont::Bold : QFont::Normal);
  if (FItalic->isChecked() != Old.italic()) F.setFontItalic(FItalic->isChecked());
  if (FUnderline->isChecked() != Old.underline()) F.setFontUnderline(FUnderline->isChecked());
  if (FStrikeOut->isChecked() != Old.strikeOut()) F.setFontStrikeOut(FStrikeOut->isChecked());
  if (FColour->currentIndex() != FLoadedColour) F.setForeground(FColour->currentData().value<QColor>());
  return F;
}

void TDocFontDlg::UpdateSample() {
  QFont F = FFamily->currentFont();
  // Limits the sample alone: with 100 in the box it is drawn at 72, while Format still returns
  // 100.
  F.setPointSizeF(std::min(FSize->value(), 72.0));  // the sample stays in its box
  F.setBold(FBold->isChecked());
  F.setItalic(FItalic->isChecked());
  F.setUnderline(FUnderline->isChecked());
  F.setStrikeOut(FStrikeOut->isChecked());
  FSample->setFont(F);
  QPalette P = FSample->palette();
  // A label draws its text in WindowText and, with auto-fill on, its background in Window, so both
  // roles are set.
  P.setColor(QPalette::WindowText, FColour->currentData().value<QColor>());
  P.setColor(QPalette::Window, Qt::white);
  FSample->setPalette(P);
}

}  // namespace kv::ui::wp
