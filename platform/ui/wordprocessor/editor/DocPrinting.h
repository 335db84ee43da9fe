// Printing, print preview and PDF export of a document on its own pages:
// paper and margins of its page setup, laid out as the page layout shows them.
#pragma once

#include <QString>

class QPrinter;
class QTextDocument;
class QWidget;

namespace kv::ui::wp {

struct TPageSetup;

// Prints Doc on Printer with Page's paper and margins.
void PrintDocument(const QTextDocument& Doc, const TPageSetup& Page, QPrinter& Printer);
// Asks for a printer with Qt's print dialog, then prints.
void PrintWithDialog(QWidget* Parent, const QTextDocument& Doc, const TPageSetup& Page);
void PreviewDocument(QWidget* Parent, const QTextDocument& Doc, const TPageSetup& Page);
bool ExportDocumentPdf(const QTextDocument& Doc, const TPageSetup& Page, const QString& FileName);

}  // namespace kv::ui::wp
