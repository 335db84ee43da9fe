// TGridPrinter: lays a sheet out on pages and paints them, for the preview,
// the printer and PDF files. The printed area runs to the last row and
// column that hold text; columns keep their on-screen widths (pixels at 96
// per inch) unless fitted to the page width. Pages run down, then across;
// the fixed row and column repeat on every page when so set. Header and
// footer lines carry the title, the date "dd/mm/yyyy" (and time "hh:mm")
// and the page number "n/m".
#pragma once

#include <QDateTime>
#include <QFont>
#include <QPageLayout>
#include <QRect>
#include <QSizeF>
#include <vector>

#include "platform/ui/sheetgrid/codec/SheetData.h"
#include "platform/ui/sheetgrid/print/GridPrintSettings.h"

class QImage;
class QPaintDevice;
class QPagedPaintDevice;
class QPainter;

namespace kv::ui::grid {

class TGridPrinter {
 public:
  TGridPrinter(const TSheetData& Sheet, int FixedCols, int FixedRows, const TGridPrintSettings& Settings);

  // A range of cells the user selected (sheet columns x, rows y); printing
  // can then be limited to it (with the fixed row and column kept).
  void SetSelection(const QRect& Cells) { FSelection = Cells; }
  bool HasSelection() const { return FSelection.isValid(); }
  void SetPrintSelection(bool Only) { FPrintSelection = Only && HasSelection(); }

  // The moment printed as date and time (now unless set).
  void SetNow(const QDateTime& Now) { FNow = Now; }

  // A4 with the settings' orientation and margins.
  QPageLayout PageLayout() const;

  // Lays the pages out for a printable area of AreaSize device pixels on
  // Device (whose resolution and fonts are used).
  void Layout(QPaintDevice& Device, QSizeF AreaSize);
  int PageCount() const { return static_cast<int>(FPages.size()); }
  // Paints page Page (from 0) with the painter's origin at the area's corner.
  void RenderPage(QPainter& Painter, int Page) const;

  // Lays out and paints every page on Device; false when painting failed.
  bool Print(QPagedPaintDevice& Device);
  bool PrintToPdf(const QString& Path);
  // Page Page as a picture of the whole sheet of paper at Dpi.
  QImage PageImage(int Page, double Dpi);

  // The header and footer texts of a page, for tests and the preview.
  QString PageNumberText(int Page) const;
  QString DateText() const;

 private:
  struct TPage {
    int FirstCol, LastCol;  // sheet columns (fixed ones not counted)
    int FirstRow, LastRow;
  };
  double ColWidthPx(int Col) const { return FSheet.ColWidth(Col) * FColScale; }
  void PaintBand(QPainter& P, int Page, bool Top) const;

  const TSheetData& FSheet;
  QRect FSelection;                 // cells the user selected, if any
  bool FPrintSelection = false;     // print only FSelection
  int FFixedCols, FFixedRows;
  TGridPrintSettings FSettings;
  QDateTime FNow = QDateTime::currentDateTime();
  QFont FCellFont, FFixedFont, FTitleFont;
  double FColScale = 1;             // screen pixels to device pixels (and fitting)
  double FPad = 0;                  // cell spacing in device pixels
  double FHeaderHeight = 0, FFooterHeight = 0;
  QSizeF FArea;
  int FLastCol = 0, FLastRow = 0;   // printed range of the sheet
  int FFirstCol = 0, FFirstRow = 0; // first printed cell after the fixed ones
  int FUsedCol = 0, FUsedRow = 0;   // last column and row with text
  std::vector<double> FRowHeights;  // device pixels, per sheet row up to FLastRow
  std::vector<TPage> FPages;
};

}  // namespace kv::ui::grid
