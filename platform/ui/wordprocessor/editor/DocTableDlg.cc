/*
 * Serves both to insert a table and to change an existing one. LoadFrom takes the values of a
 * given table and locks its row and column counts; without it the constructor's defaults stand.
 * ApplyTo then either sets the format of the table it is passed or inserts a new one at the
 * cursor, which is used in that case alone.
 */
#include "platform/ui/wordprocessor/editor/DocTableDlg.h"

#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QSpinBox>
#include <QTextTable>
#include <QVBoxLayout>

#include "platform/ui/wordprocessor/editor/DocDialogParts.h"

#include "platform/ui/wordprocessor/editor/DocParagraphPropDlg.h"

namespace kv::ui::wp {

TDocTableDlg::TDocTableDlg(QWidget* Parent) : QDialog(Parent) {
  setObjectName("DocTableDlg1");
  setWindowTitle(tr("Table"));
  FRows = new QSpinBox(this);
  FRows->setObjectName("Rows");
  FRows->setRange(1, 500);
  FColumns = new QSpinBox(this);
  FColumns->setObjectName("Columns");
  FColumns->setRange(1, 63);
  FBorder = MakeSpin(this, "Border", 0, 10);
  FPadding = MakeSpin(this, "Padding", 0, 50);
  FWidth = MakeSpin(this, "ColumnWidth", 0, 50, tr(" cm"));
  // Shown in place of the number at the spin box's minimum, 0, which ApplyTo treats as no fixed
  // width.
  FWidth->setSpecialValueText(tr("Automatic"));
  auto* Form = new QFormLayout;
  Form->addRow(tr("Rows:"), FRows);
  Form->addRow(tr("Columns:"), FColumns);
  Form->addRow(tr("Border width (px):"), FBorder);
  Form->addRow(tr("Cell padding (px):"), FPadding);
  Form->addRow(tr("Column width:"), FWidth);
  FinishDialogLayout(this, Form);
  SetValues(2, 2, 1, 4, 0);
}

void TDocTableDlg::SetValues(int Rows, int Columns, double BorderPx, double PaddingPx, double ColumnCm) {
  FRows->setValue(Rows);
  FColumns->setValue(Columns);
  FBorder->setValue(BorderPx);
  FPadding->setValue(PaddingPx);
  FWidth->setValue(ColumnCm);
}

// Null leaves the defaults in place and the counts open to editing.
void TDocTableDlg::LoadFrom(const QTextTable* Table) {
  if (!Table) return;
  const QTextTableFormat F = Table->format();
  const QList<QTextLength> W = F.columnWidthConstraints();
  // One field stands for all columns, so the first column speaks for the table. If its width is
  // missing or not fixed, the field gets 0, automatic.
  const double Cm = !W.isEmpty() && W[0].type() == QTextLength::FixedLength ? PixelsToCm(W[0].rawValue()) : 0;
  SetValues(Table->rows(), Table->columns(), F.border(), F.cellPadding(), Cm);
  // ApplyTo does not add or remove rows or columns of an existing table, so these are for reading
  // only.
  FRows->setEnabled(false);
  FColumns->setEnabled(false);
}

void TDocTableDlg::ApplyTo(QTextCursor& Cursor, QTextTable* Table) const {
  // Starting from the table's own format keeps the properties this dialog does not set.
  QTextTableFormat F = Table ? Table->format() : QTextTableFormat();
  F.setBorder(FBorder->value());
  F.setBorderStyle(FBorder->value() > 0 ? QTextFrameFormat::BorderStyle_Solid : QTextFrameFormat::BorderStyle_None);
  // Collapsed borders without spacing make neighbouring cells share one line.
  F.setBorderCollapse(true);
  F.setCellSpacing(0);
  F.setCellPadding(FPadding->value());
  const int Columns = Table ? Table->columns() : FColumns->value();
  QList<QTextLength> Widths;
  if (FWidth->value() > 0)
    for (int C = 0; C < Columns; C++)
      Widths.append(QTextLength(QTextLength::FixedLength, CmToPixels(FWidth->value())));
  // An empty list clears earlier constraints and leaves the widths to the layout. Otherwise there
  // is one equal entry per column: 3 columns at 2 cm give three entries of 2 cm in pixels.
  F.setColumnWidthConstraints(Widths);
  if (Table) Table->setFormat(F);
  else Cursor.insertTable(FRows->value(), Columns, F);
}

}  // namespace kv::ui::wp
