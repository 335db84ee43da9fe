/*
 * Lets the user edit the print settings in a form. The constructor fills the widgets from the
 * caller's settings, and Current() collects them back into a new struct, which both Preview and OK
 * use. The caller's settings are written only on OK, so Cancel leaves them as they were. Combo
 * boxes carry enum values as item positions, which ties the order of their items to the enums.
 */
#include "platform/ui/sheetgrid/print/GridPrintSettingsDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFontComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace kv::ui::grid {

namespace {
// The item order must follow TPrintPosition, because the index is cast to and from it: "Top right"
// is item 3, as ppTopRight is 3.
QComboBox* PositionCombo(TPrintPosition Value) {
  auto* C = new QComboBox;
  C->addItems({"None", "Top left", "Top centre", "Top right", "Bottom left", "Bottom centre", "Bottom right"});
  C->setCurrentIndex(static_cast<int>(Value));
  return C;
}
QDoubleSpinBox* MmSpin(double Value) {
  auto* S = new QDoubleSpinBox;
  S->setRange(0, 100);
  S->setDecimals(1);
  S->setSuffix(" mm");
  S->setValue(Value);
  return S;
}
}  // namespace

// Settings is kept by reference and must live as long as the dialog.
TGridPrintSettingsDialog::TGridPrintSettingsDialog(TGridPrintSettings& Settings, QWidget* Parent)
    : QDialog(Parent), FSettings(Settings) {
  setWindowTitle("Print settings");
  const TGridPrintSettings& S = Settings;

  auto* Borders = new QGroupBox("Borders");
  auto* BordersForm = new QFormLayout(Borders);
  FBorders = new QComboBox;
  // Same order as TPrintBorders; a new item has to take the same place in both.
  FBorders->addItems({"None", "All cells", "Outline", "Horizontal lines", "Vertical lines"});
  FBorders->setCurrentIndex(static_cast<int>(S.Borders));
  BordersForm->addRow("Lines", FBorders);

  auto* General = new QGroupBox("General");
  auto* GeneralLayout = new QVBoxLayout(General);
  FRepeatFixed = new QCheckBox("Repeat fixed row and column on every page");
  FRepeatFixed->setChecked(S.RepeatFixedCells);
  FFitWidth = new QCheckBox("Fit to page width");
  FFitWidth->setChecked(S.FitToPageWidth);
  GeneralLayout->addWidget(FRepeatFixed);
  GeneralLayout->addWidget(FFitWidth);

  auto* Fonts = new QGroupBox("Fonts");
  auto* FontsForm = new QFormLayout(Fonts);
  FFont = new QFontComboBox;
  FFont->setCurrentFont(QFont(S.FontFamily));
  FFontSize = new QSpinBox;
  // These are the limits LoadPrintSettings clamps to, so a size picked here comes back unchanged.
  FFontSize->setRange(4, 72);
  FFontSize->setValue(S.FontSize);
  FTitleSize = new QSpinBox;
  FTitleSize->setRange(4, 72);
  FTitleSize->setValue(S.TitleFontSize);
  FontsForm->addRow("Font", FFont);
  FontsForm->addRow("Cell size", FFontSize);
  FontsForm->addRow("Title size", FTitleSize);

  auto* DateTime = new QGroupBox("Date and time");
  auto* DateForm = new QFormLayout(DateTime);
  FShowDate = new QCheckBox("Date (dd/mm/yyyy)");
  FShowDate->setChecked(S.ShowDate);
  FShowTime = new QCheckBox("Time");
  FShowTime->setChecked(S.ShowTime);
  DateForm->addRow(FShowDate);
  DateForm->addRow(FShowTime);
  // Date and time share this one position; the settings hold none for the time alone.
  DateForm->addRow("Position", FDatePos = PositionCombo(S.DatePosition));

  auto* Title = new QGroupBox("Title");
  auto* TitleForm = new QFormLayout(Title);
  TitleForm->addRow("Text", FTitle = new QLineEdit(S.Title));
  TitleForm->addRow("Position", FTitlePos = PositionCombo(S.TitlePosition));

  auto* Pages = new QGroupBox("Pages");
  auto* PagesForm = new QFormLayout(Pages);
  PagesForm->addRow("Page number (n/m)", FPagePos = PositionCombo(S.PageNumberPosition));

  auto* Margins = new QGroupBox("Margins");
  auto* MarginsForm = new QFormLayout(Margins);
  // Current() reads FMargins by index, so this order of left, top, right, bottom must match the
  // one there.
  const double Values[4] = {S.LeftMargin, S.TopMargin, S.RightMargin, S.BottomMargin};
  const char* Names[4] = {"Left", "Top", "Right", "Bottom"};
  for (int I = 0; I < 4; I++) MarginsForm->addRow(Names[I], FMargins[I] = MmSpin(Values[I]));

  auto* Spacing = new QGroupBox("Spacing");
  auto* SpacingForm = new QFormLayout(Spacing);
  SpacingForm->addRow("Cell spacing", FSpacing = MmSpin(S.CellSpacing));

  auto* Orientation = new QGroupBox("Orientation");
  auto* OrientationLayout = new QVBoxLayout(Orientation);
  FPortrait = new QRadioButton("Portrait");
  FLandscape = new QRadioButton("Landscape");
  (S.Orientation == QPageLayout::Landscape ? FLandscape : FPortrait)->setChecked(true);
  // Radio buttons exclude each other among children of one parent, which they become by joining
  // the group box's layout. That is why Current() needs to ask only FLandscape.
  OrientationLayout->addWidget(FPortrait);
  OrientationLayout->addWidget(FLandscape);

  auto* Grid = new QGridLayout;
  Grid->addWidget(Borders, 0, 0);
  Grid->addWidget(General, 0, 1);
  Grid->addWidget(Fonts, 1, 0);
  Grid->addWidget(DateTime, 1, 1);
  Grid->addWidget(Title, 2, 0);
  Grid->addWidget(Pages, 2, 1);
  Grid->addWidget(Margins, 3, 0);
  // Two small groups share the last cell, beside the taller margins group.
  auto* Right = new QVBoxLayout;
  Right->addWidget(Spacing);
  Right->addWidget(Orientation);
  Grid->addLayout(Right, 3, 1);

  auto* Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  // A button with ActionRole triggers neither accepted nor rejected, so the dialog stays open
  // after a preview.
  QPushButton* Preview = Buttons->addButton("Preview", QDialogButtonBox::ActionRole);
  connect(Preview, &QPushButton::clicked, this, [this] {
    // Passes the fields as they stand, without touching FSettings or the file.
    if (OnPreview) OnPreview(Current());
  });
  connect(Buttons, &QDialogButtonBox::accepted, this, [this] {
    // The settings are updated first and the file is written from them; accept() comes last, so
    // whoever waits for the dialog finds both steps done.
    FSettings = Current();
    if (!FSettingsFile.isEmpty()) SavePrintSettings(FSettingsFile, FSettings);
    accept();
  });
  connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* Main = new QVBoxLayout(this);
  // The group boxes had no parent until now; adding the grid to the dialog's own layout makes the
  // dialog their owner.
  Main->addLayout(Grid);
  Main->addWidget(Buttons);
}

// Each setting needs its line here: a field left out would return to the struct's default, and OK
// would then store that over the user's value.
TGridPrintSettings TGridPrintSettingsDialog::Current() const {
  TGridPrintSettings S;
  // The boxes are filled and have an item selected from the start, so the index can be cast
  // directly: item 2, "Outline", gives pbOuter.
  S.Borders = static_cast<TPrintBorders>(FBorders->currentIndex());
  S.RepeatFixedCells = FRepeatFixed->isChecked();
  S.FitToPageWidth = FFitWidth->isChecked();
  S.FontFamily = FFont->currentFont().family();
  S.FontSize = FFontSize->value();
  S.TitleFontSize = FTitleSize->value();
  S.Title = FTitle->text();
  S.TitlePosition = static_cast<TPrintPosition>(FTitlePos->currentIndex());
  S.ShowDate = FShowDate->isChecked();
  S.ShowTime = FShowTime->isChecked();
  S.DatePosition = static_cast<TPrintPosition>(FDatePos->currentIndex());
  S.PageNumberPosition = static_cast<TPrintPosition>(FPagePos->currentIndex());
  S.LeftMargin = FMargins[0]->value();
  S.TopMargin = FMargins[1]->value();
  S.RightMargin = FMargins[2]->value();
  S.BottomMargin = FMargins[3]->value();
  S.CellSpacing = FSpacing->value();
  S.Orientation = FLandscape->isChecked() ? QPageLayout::Landscape : QPageLayout::Portrait;
  return S;
}

}  // namespace kv::ui::grid
