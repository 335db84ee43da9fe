/*
 * Fills a form from the caller's settings on construction and copies the widgets back in one
 * assignment when OK is pressed. Until then the widgets hold the only edited state, so cancelling
 * needs no undo. The dialog keeps a reference to the caller's object, which must therefore outlive
 * it.
 */
#include "platform/ui/sheetgrid/grid/GridHTMLSettingsDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>

namespace kv::ui::grid {

namespace {
// The range is set before the value because a new QSpinBox stops at 99 and would cut a table width
// of 100. Values outside the range are clamped: a stored border of 25 shows as 20, and OK then
// writes 20 back.
QSpinBox* Spin(int Max, int Value, const QString& Suffix = {}) {
  auto* S = new QSpinBox;
  S->setRange(0, Max);
  S->setValue(Value);
  S->setSuffix(Suffix);
  return S;
}
}  // namespace

TGridHTMLSettingsDialog::TGridHTMLSettingsDialog(TGridHTMLSettings& Settings, QWidget* Parent)
    : QDialog(Parent), FSettings(Settings) {
  setWindowTitle("HTML settings");
  auto* Table = new QGroupBox("Table");
  auto* TableForm = new QFormLayout(Table);
  TableForm->addRow("Border size", FBorder = Spin(20, Settings.BorderSize));
  TableForm->addRow("Cell spacing", FSpacing = Spin(50, Settings.CellSpacing));
  TableForm->addRow("Cell padding", FPadding = Spin(50, Settings.CellPadding));
  TableForm->addRow("Table width", FWidth = Spin(100, Settings.TableWidth, " %"));
  FFixedCells = new QCheckBox("Export fixed cells");
  FFixedCells->setChecked(Settings.ExportFixedCells);
  TableForm->addRow(FFixedCells);
  FColumnWidths = new QCheckBox("Use the grid's column widths");
  FColumnWidths->setChecked(Settings.UseColumnWidths);
  TableForm->addRow(FColumnWidths);
  TableForm->addRow("Fixed cell colour", FFixedColor = new QLineEdit(Settings.FixedColor));

  auto* Page = new QGroupBox("Page");
  auto* PageForm = new QFormLayout(Page);
  PageForm->addRow("Title", FTitle = new QLineEdit(Settings.Title));
  PageForm->addRow("Header text", FHeader = new QLineEdit(Settings.HeaderText));
  PageForm->addRow("Footer text", FFooter = new QLineEdit(Settings.FooterText));

  auto* Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  connect(Buttons, &QDialogButtonBox::accepted, this, [this] {
    // Assigned before accept(), so that code reacting to the dialog's accepted signal already
    // reads the new settings.
    FSettings = Current();
    accept();
  });
  connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* Main = new QVBoxLayout(this);
  Main->addWidget(Table);
  Main->addWidget(Page);
  Main->addWidget(Buttons);
}

TGridHTMLSettings TGridHTMLSettingsDialog::Current() const {
  // Starts from default settings, not from FSettings, so a setting that is not read from a widget
  // here would return to its default on OK.
  TGridHTMLSettings S;
  S.BorderSize = FBorder->value();
  S.CellSpacing = FSpacing->value();
  S.CellPadding = FPadding->value();
  S.TableWidth = FWidth->value();
  S.ExportFixedCells = FFixedCells->isChecked();
  S.UseColumnWidths = FColumnWidths->isChecked();
  S.FixedColor = FFixedColor->text();
  S.Title = FTitle->text();
  S.HeaderText = FHeader->text();
  S.FooterText = FFooter->text();
  return S;
}

}  // namespace kv::ui::grid
