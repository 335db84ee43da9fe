/*
 * Shows a sheet's printed pages one by one and starts the printing. ShowPage is the single place
 * that changes the page, so picture, label and buttons stay in step. The dialog keeps only a
 * reference to the printer, which must outlive it and be set up beforehand, since the constructor
 * already draws page 0.
 */
#include "platform/ui/sheetgrid/print/GridPreviewDialog.h"

#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "platform/ui/sheetgrid/print/GridPrinter.h"

namespace kv::ui::grid {

namespace {
constexpr double kPreviewDpi = 60;
}

TGridPreviewDialog::TGridPreviewDialog(TGridPrinter& Printer, QWidget* Parent) : QDialog(Parent), FPrinter(Printer) {
  setWindowTitle("Preview");
  FPrevious = new QPushButton("Previous");
  FNext = new QPushButton("Next");
  FPrint = new QPushButton("Print");
  auto* Close = new QPushButton("Close");
  FPageLabel = new QLabel;
  auto* Bar = new QHBoxLayout;
  Bar->addWidget(FPrevious);
  Bar->addWidget(FNext);
  Bar->addWidget(FPageLabel);
  Bar->addStretch();
  Bar->addWidget(FPrint);
  Bar->addWidget(Close);
  FView = new QLabel;
  FView->setAlignment(Qt::AlignCenter);
  auto* Scroll = new QScrollArea;
  Scroll->setWidget(FView);
  Scroll->setWidgetResizable(true);
  auto* Main = new QVBoxLayout(this);
  Main->addLayout(Bar);
  Main->addWidget(Scroll, 1);
  connect(FPrevious, &QPushButton::clicked, this, [this] { ShowPage(FPage - 1); });
  connect(FNext, &QPushButton::clicked, this, [this] { ShowPage(FPage + 1); });
  connect(Close, &QPushButton::clicked, this, &QDialog::reject);
  // PrintAction is looked up at the click, so one assigned after construction is used. When it
  // returns false the preview stays open.
  connect(FPrint, &QPushButton::clicked, this, [this] {
    if (PrintAction && PrintAction(FPrinter)) accept();
  });
  PrintAction = [this](TGridPrinter& P) { return PrintWithDialog(P, this); };
  resize(640, 800);
  ShowPage(0);
}

void TGridPreviewDialog::ShowPage(int Page) {
  const QImage First = FPrinter.PageImage(0, kPreviewDpi);  // lays the pages out
  // PageCount is read only after the layout above. With 3 pages, page 5 becomes 2; with none, max
  // keeps the upper bound at 0, as std::clamp needs ordered bounds.
  FPage = std::clamp(Page, 0, std::max(0, FPrinter.PageCount() - 1));
  FView->setPixmap(QPixmap::fromImage(FPage == 0 ? First : FPrinter.PageImage(FPage, kPreviewDpi)));
  FPageLabel->setText(QString("Page %1").arg(FPrinter.PageNumberText(FPage)));
  FPrevious->setEnabled(FPage > 0);
  FNext->setEnabled(FPage + 1 < FPrinter.PageCount());
}

bool TGridPreviewDialog::PrintWithDialog(TGridPrinter& Printer, QWidget* Parent) {
  QPrinter Device(QPrinter::HighResolution);
  // Set before the dialog opens, so that it starts from the sheet's own page layout.
  Device.setPageLayout(Printer.PageLayout());
  QPrintDialog Dialog(&Device, Parent);
  Dialog.setOption(QAbstractPrintDialog::PrintSelection, Printer.HasSelection());
  if (Dialog.exec() != QDialog::Accepted) return false;
  Printer.SetPrintSelection(Device.printRange() == QPrinter::Selection);
  const bool Done = Printer.Print(Device);
  // The flag belongs to Printer, which outlasts this call, so it is cleared for the next use.
  Printer.SetPrintSelection(false);
  return Done;
}

}  // namespace kv::ui::grid
