/*
 * Sends a document to a QPrinter on paper of the document's own size, whether the target is a real
 * printer, the preview or a PDF file. The three entry points create the printer, and PrintDocument
 * does the layout for them. It works on a clone, so the page settings made for printing never
 * touch the document being edited.
 */
#include "platform/ui/wordprocessor/editor/DocPrinting.h"

#include <QFile>
#include <QPageLayout>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QTextDocument>
#include <QTextFrame>
#include <memory>

#include "platform/ui/wordprocessor/codec/PageSetup.h"

namespace kv::ui::wp {

// Page measures are in twips, 20 to a point: a PaperWidth of 12240 becomes 12240 / 20 = 612
// points.
void PrintDocument(const QTextDocument& Doc, const TPageSetup& Page, QPrinter& Printer) {
  // Paper of the document's own size with no printer margins: the margins
  // are the document's, laid into the copy's root frame.
  const QSizeF Points(Page.PaperWidth / 20.0, Page.PaperHeight / 20.0);
  // Portrait takes width and height as given; Landscape would swap them.
  QPageLayout Layout(QPageSize(Points, QPageSize::Point), QPageLayout::Portrait, QMarginsF());
  Printer.setPageLayout(Layout);
  Printer.setFullPage(true);
  std::unique_ptr<QTextDocument> Copy(Doc.clone());
  QTextFrameFormat F = Copy->rootFrame()->frameFormat();
  F.setLeftMargin(TwipsToPixels(Page.MarginLeft));
  F.setRightMargin(TwipsToPixels(Page.MarginRight));
  F.setTopMargin(TwipsToPixels(Page.MarginTop));
  F.setBottomMargin(TwipsToPixels(Page.MarginBottom));
  Copy->rootFrame()->setFrameFormat(F);
  // With an explicit page size QTextDocument::print keeps these pages; without one it would lay
  // the text out again with margins of its own.
  Copy->setPageSize(QSizeF(TwipsToPixels(Page.PaperWidth), TwipsToPixels(Page.PaperHeight)));
  Copy->print(&Printer);
}

void PrintWithDialog(QWidget* Parent, const QTextDocument& Doc, const TPageSetup& Page) {
  QPrinter Printer(QPrinter::HighResolution);
  QPrintDialog Dialog(&Printer, Parent);
  // PrintDocument sets the page layout after the dialog closes, so the document's paper replaces a
  // size chosen there.
  if (Dialog.exec() == QDialog::Accepted) PrintDocument(Doc, Page, Printer);
}

void PreviewDocument(QWidget* Parent, const QTextDocument& Doc, const TPageSetup& Page) {
  QPrinter Printer(QPrinter::HighResolution);
  QPrintPreviewDialog Preview(&Printer, Parent);
  // The dialog may ask for the pages again, for example after a settings change, so they are
  // rendered on request. Capturing by reference holds because exec() returns before the arguments
  // go away.
  QObject::connect(&Preview, &QPrintPreviewDialog::paintRequested, &Preview,
                   [&](QPrinter* P) { PrintDocument(Doc, Page, *P); });
  Preview.exec();
}

bool ExportDocumentPdf(const QTextDocument& Doc, const TPageSetup& Page, const QString& FileName) {
  QPrinter Printer(QPrinter::HighResolution);
  Printer.setOutputFormat(QPrinter::PdfFormat);
  Printer.setOutputFileName(FileName);
  PrintDocument(Doc, Page, Printer);
  // PrintDocument reports nothing, so the result is read from the disk: a missing or empty file
  // gives false.
  return QFile::exists(FileName) && QFile(FileName).size() > 0;
}

}  // namespace kv::ui::wp
