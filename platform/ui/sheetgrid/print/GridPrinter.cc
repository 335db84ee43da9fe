/*
 * Cuts a sheet into page-sized blocks of columns and rows and paints each block between a header
 * and a footer line. The constructor finds the used range; Layout turns that range, or the
 * selection, into fonts, column scale, row heights and the page list, all in pixels of one device.
 * RenderPage only reads this state, so Layout has to run first, for the same resolution. Print and
 * PageImage each call Layout themselves, which replaces any earlier layout. The sheet is held by
 * reference and must outlive the printer.
 */
#include "platform/ui/sheetgrid/print/GridPrinter.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <algorithm>

namespace kv::ui::grid {

namespace {
constexpr double kScreenDpi = 96;
// An inch is 25.4 mm, so 3 mm at 300 dpi gives about 35.4 pixels.
double MmToPx(double Mm, double Dpi) { return Mm / 25.4 * Dpi; }
// False for ppNone as well as for the bottom positions, so callers test for ppNone first.
bool AtTop(TPrintPosition P) {
  return P == TPrintPosition::ppTopLeft || P == TPrintPosition::ppTopCenter || P == TPrintPosition::ppTopRight;
}
Qt::Alignment AlignOf(TPrintPosition P) {
  switch (P) {
    case TPrintPosition::ppTopLeft:
    case TPrintPosition::ppBottomLeft: return Qt::AlignLeft;
    case TPrintPosition::ppTopRight:
    case TPrintPosition::ppBottomRight: return Qt::AlignRight;
    default: return Qt::AlignHCenter;
  }
}
}  // namespace

TGridPrinter::TGridPrinter(const TSheetData& Sheet, int FixedCols, int FixedRows, const TGridPrintSettings& Settings)
    : FSheet(Sheet), FFixedCols(FixedCols), FFixedRows(FixedRows), FSettings(Settings) {
  // The printed range: up to the last cell with text, at least one cell past
  // the fixed ones.
  FUsedCol = std::min(FSheet.ColCount() - 1, FFixedCols);
  FUsedRow = std::min(FSheet.RowCount() - 1, FFixedRows);
  for (int R = 0; R < FSheet.RowCount(); R++) {
    const TSheetRow& Cells = FSheet.RowCells(R);
    if (Cells.empty()) continue;
    FUsedRow = std::max(FUsedRow, R);
    // Looks at the last entry only, so it relies on a row's entries being in ascending column
    // order.
    FUsedCol = std::max(FUsedCol, Cells.back().Col);
  }
}

QPageLayout TGridPrinter::PageLayout() const {
  return QPageLayout(QPageSize(QPageSize::A4), FSettings.Orientation,
                     QMarginsF(FSettings.LeftMargin, FSettings.TopMargin, FSettings.RightMargin, FSettings.BottomMargin),
                     QPageLayout::Millimeter);
}

// Page counts from 0: page 0 of three gives "1/3". The total comes from the last Layout.
QString TGridPrinter::PageNumberText(int Page) const { return QString("%1/%2").arg(Page + 1).arg(PageCount()); }

QString TGridPrinter::DateText() const {
  QStringList Parts;
  if (FSettings.ShowDate) Parts << FNow.toString("dd/MM/yyyy");
  if (FSettings.ShowTime) Parts << FNow.toString("hh:mm");
  return Parts.join(' ');
}

void TGridPrinter::Layout(QPaintDevice& Device, QSizeF AreaSize) {
  FArea = AreaSize;
  FFirstCol = FFixedCols;
  FFirstRow = FFixedRows;
  FLastCol = FUsedCol;
  FLastRow = FUsedRow;
  if (FPrintSelection) {
    // With one fixed column, a selection of columns 0 to 3 becomes 1 to 3. The far edge is clamped
    // from the near one up, so a selection wholly inside the fixed cells still yields one cell.
    // Selected cells beyond the last text are printed too.
    FFirstCol = std::clamp(FSelection.left(), FFixedCols, FSheet.ColCount() - 1);
    FFirstRow = std::clamp(FSelection.top(), FFixedRows, FSheet.RowCount() - 1);
    FLastCol = std::clamp(FSelection.right(), FFirstCol, FSheet.ColCount() - 1);
    FLastRow = std::clamp(FSelection.bottom(), FFirstRow, FSheet.RowCount() - 1);
  }
  const double Dpi = Device.logicalDpiY();
  FCellFont = QFont(FSettings.FontFamily);
  FCellFont.setPointSizeF(FSettings.FontSize);
  FFixedFont = FCellFont;
  FFixedFont.setBold(true);
  FTitleFont = FCellFont;
  FTitleFont.setPointSizeF(FSettings.TitleFontSize);
  FTitleFont.setBold(true);
  // Measured against Device, so the point sizes come out in the same pixels as the area and the
  // column widths.
  const QFontMetricsF Cell(FCellFont, &Device), Title(FTitleFont, &Device);
  FPad = MmToPx(FSettings.CellSpacing, Dpi);

  // Header and footer bands hold a line each when anything goes there.
  const double Gap = MmToPx(3, Dpi);
  // Layout can run again with other settings, and Band only ever raises these heights, so they
  // start from zero each time.
  FHeaderHeight = FFooterHeight = 0;
  auto Band = [&](TPrintPosition P, double Height) {
    if (P == TPrintPosition::ppNone) return;
    double& B = AtTop(P) ? FHeaderHeight : FFooterHeight;
    // Texts in one band share a line, so the tallest counts, not the sum: heights 60 and 40 with a
    // gap of 35 give 95.
    B = std::max(B, Height + Gap);
  };
  if (!FSettings.Title.isEmpty()) Band(FSettings.TitlePosition, Title.height());
  if (FSettings.ShowDate || FSettings.ShowTime) Band(FSettings.DatePosition, Cell.height());
  Band(FSettings.PageNumberPosition, Cell.height());

  // Columns: screen pixels to device pixels, shrunk to fit when asked.
  FColScale = Dpi / kScreenDpi;
  const bool RepeatCols = FSettings.RepeatFixedCells;
  double FixedWidth = 0;
  for (int C = 0; C < FFixedCols; C++) FixedWidth += FSheet.ColWidth(C) * FColScale;
  // Only ever shrinks: columns totalling 1200 pixels on a 900 pixel area are scaled by 0.75. Fonts
  // and row heights keep their size.
  if (FSettings.FitToPageWidth) {
    double Total = FixedWidth;
    for (int C = FFirstCol; C <= FLastCol; C++) Total += FSheet.ColWidth(C) * FColScale;
    if (Total > AreaSize.width() && Total > 0) {
      FColScale *= AreaSize.width() / Total;
      // FixedWidth was summed at the old scale and is subtracted from the page width below, so it
      // needs the same factor.
      FixedWidth *= AreaSize.width() / Total;
    }
  }

  // Rows: as tall as their tallest cell's lines.
  FRowHeights.assign(FLastRow + 1, Cell.height() + 2 * FPad);
  // Indexed by sheet row from 0, even for a selection further down, because the fixed rows need
  // heights too. A text with two line breaks takes three line spacings plus padding above and
  // below.
  for (int R = 0; R <= FLastRow; R++)
    for (const TCellEntry& E : FSheet.RowCells(R))
      if (E.Col <= FLastCol && E.Text.contains(u'\n'))
        FRowHeights[R] = std::max(FRowHeights[R], (E.Text.count(u'\n') + 1) * Cell.lineSpacing() + 2 * FPad);

  double FixedHeight = 0;
  // FRowHeights ends at FLastRow, which can lie before the last fixed row when the sheet has
  // nothing else.
  for (int R = 0; R < FFixedRows && R <= FLastRow; R++) FixedHeight += FRowHeights[R];
  const double Width = AreaSize.width() - (RepeatCols ? FixedWidth : 0);
  const double Height = AreaSize.height() - FHeaderHeight - FFooterHeight - (RepeatCols ? FixedHeight : 0);

  // Bands of columns and of rows that fit; a cell too large for a page gets
  // a page of its own and is clipped.
  auto Split = [](int First, int Last, double Room, auto Size) {
    std::vector<std::pair<int, int>> Out;
    int Start = First;
    double Used = 0;
    for (int I = First; I <= Last; I++) {
      // Sizes 40, 50, 30, 80 with room for 100 give the bands 0-1, 2-2 and 3-3. The I > Start test
      // lets a band's first item in whatever its size; without it an oversized one would leave an
      // empty band behind.
      if (I > Start && Used + Size(I) > Room) {
        Out.push_back({Start, I - 1});
        Start = I;
        Used = 0;
      }
      Used += Size(I);
    }
    if (Start <= Last) Out.push_back({Start, Last});
    return Out;
  };
  const auto ColBands = Split(FFirstCol, FLastCol, Width, [&](int C) { return ColWidthPx(C); });
  const auto RowBands = Split(FFirstRow, FLastRow, Height, [&](int R) { return FRowHeights[R]; });
  FPages.clear();
  for (const auto& Cols : ColBands)
    for (const auto& Rows : RowBands) FPages.push_back({Cols.first, Cols.second, Rows.first, Rows.second});
  // With no cells past the fixed ones, one page whose ranges are empty (last before first) still
  // carries the header, footer and fixed cells.
  if (FPages.empty()) FPages.push_back({FFirstCol, FFirstCol - 1, FFirstRow, FFirstRow - 1});
}

void TGridPrinter::PaintBand(QPainter& P, int Page, bool Top) const {
  struct Item {
    TPrintPosition Pos;
    QString Text;
    const QFont* Font;
  };
  const Item Items[] = {{FSettings.TitlePosition, FSettings.Title, &FTitleFont},
                        {FSettings.DatePosition, DateText(), &FCellFont},
                        {FSettings.PageNumberPosition, PageNumberText(Page), &FCellFont}};
  const double Y = Top ? 0 : FArea.height() - FFooterHeight;
  const double H = Top ? FHeaderHeight : FFooterHeight;
  for (const Item& I : Items) {
    if (I.Pos == TPrintPosition::ppNone || I.Text.isEmpty() || AtTop(I.Pos) != Top) continue;
    P.setFont(*I.Font);
    // Header text sits at the top of its band and footer text at the bottom, which leaves the gap
    // next to the table.
    P.drawText(QRectF(0, Y, FArea.width(), H), AlignOf(I.Pos) | (Top ? Qt::AlignTop : Qt::AlignBottom), I.Text);
  }
}

void TGridPrinter::RenderPage(QPainter& P, int Page) const {
  // A page number out of range paints nothing, so PageImage then returns blank paper.
  if (Page < 0 || Page >= PageCount()) return;
  const TPage& Pg = FPages[Page];
  P.save();
  PaintBand(P, Page, true);
  PaintBand(P, Page, false);

  // The columns and rows on this page, fixed ones first.
  std::vector<int> Cols, Rows;
  // When the fixed cells don't repeat, only pages of the first column band show the fixed columns;
  // the rows below follow the same rule.
  if (FSettings.RepeatFixedCells || Pg.FirstCol == FFirstCol)
    for (int C = 0; C < FFixedCols; C++) Cols.push_back(C);
  for (int C = Pg.FirstCol; C <= Pg.LastCol; C++) Cols.push_back(C);
  if (FSettings.RepeatFixedCells || Pg.FirstRow == FFirstRow)
    for (int R = 0; R < FFixedRows && R <= FLastRow; R++) Rows.push_back(R);
  for (int R = Pg.FirstRow; R <= Pg.LastRow; R++) Rows.push_back(R);

  // Width 0 is a cosmetic pen: one device pixel wide at any resolution.
  const QPen Line(Qt::black, 0);
  double Y = FHeaderHeight;
  double TableWidth = 0;
  for (int C : Cols) TableWidth += ColWidthPx(C);
  const double Bottom = FArea.height() - FFooterHeight;
  for (int R : Rows) {
    // A row taller than the space left is cut at the footer: 500 pixels with 300 left are drawn as
    // 300.
    const double H = std::min(FRowHeights[R], Bottom - Y);
    if (H <= 0) break;
    double X = 0;
    for (int C : Cols) {
      const double W = std::min(ColWidthPx(C), FArea.width() - X);
      if (W <= 0) break;
      const QRectF Cell(X, Y, W, H);
      const bool Fixed = C < FFixedCols || R < FFixedRows;
      if (Fixed) P.fillRect(Cell, QColor(0xE0, 0xE0, 0xE0));
      const QString& Text = FSheet.Cell(C, R);
      if (!Text.isEmpty()) {
        P.setFont(Fixed ? FFixedFont : FCellFont);
        P.setPen(Qt::black);
        // Keeps the clip to this one text; otherwise it would also cut the borders and the cells
        // that follow.
        P.save();
        P.setClipRect(Cell);
        P.drawText(Cell.adjusted(FPad, FPad, -FPad, -FPad), Qt::AlignLeft | Qt::AlignTop, Text);
        P.restore();
      }
      P.setPen(Line);
      switch (FSettings.Borders) {
        case TPrintBorders::pbAll: P.drawRect(Cell); break;
        case TPrintBorders::pbHorizontal: P.drawLine(Cell.bottomLeft(), Cell.bottomRight()); break;
        case TPrintBorders::pbVertical: P.drawLine(Cell.topRight(), Cell.bottomRight()); break;
        default: break;
      }
      X += W;
    }
    Y += H;
  }
  // Horizontal and vertical borders draw just one edge per cell, so a frame closes the outside.
  // Its height is what was really painted, after any cut at the footer.
  if (FSettings.Borders != TPrintBorders::pbNone && FSettings.Borders != TPrintBorders::pbAll) {
    P.setPen(Line);
    P.drawRect(QRectF(0, FHeaderHeight, std::min(TableWidth, FArea.width()), Y - FHeaderHeight));
  }
  P.restore();
}

bool TGridPrinter::Print(QPagedPaintDevice& Device) {
  QPainter P;
  if (!P.begin(&Device)) return false;
  Layout(Device, QSizeF(Device.width(), Device.height()));
  for (int I = 0; I < PageCount(); I++) {
    // The device starts with its first page open, so a new one is asked for only from the second
    // page on.
    if (I > 0 && !Device.newPage()) return false;
    RenderPage(P, I);
  }
  return P.end();
}

bool TGridPrinter::PrintToPdf(const QString& Path) {
  QPdfWriter Writer(Path);
  // Resolution and page layout are set before Print, which takes the area size and dpi from the
  // writer.
  Writer.setResolution(300);
  Writer.setPageLayout(PageLayout());
  Writer.setTitle(FSettings.Title);
  Writer.setCreator("Kelvorin");
  return Print(Writer);
}

QImage TGridPrinter::PageImage(int Page, double Dpi) {
  const QPageLayout L = PageLayout();
  const QSizeF PaperMm = L.fullRect(QPageLayout::Millimeter).size();
  // Portrait A4, 210 by 297 mm, at 96 dpi becomes 794 by 1123 pixels.
  QImage Img(QSize(qRound(MmToPx(PaperMm.width(), Dpi)), qRound(MmToPx(PaperMm.height(), Dpi))),
             QImage::Format_RGB32);
  // Layout reads the resolution back from the image, so this has to be set before it is called.
  Img.setDotsPerMeterX(qRound(Dpi / 0.0254));
  Img.setDotsPerMeterY(qRound(Dpi / 0.0254));
  Img.fill(Qt::white);
  const QRectF AreaMm = L.paintRect(QPageLayout::Millimeter);
  Layout(Img, QSizeF(MmToPx(AreaMm.width(), Dpi), MmToPx(AreaMm.height(), Dpi)));
  QPainter P(&Img);
  P.setRenderHint(QPainter::Antialiasing);
  // RenderPage paints from the corner of the printable area, while the image covers the whole
  // paper, so the origin moves in by the margins.
  P.translate(MmToPx(AreaMm.left(), Dpi), MmToPx(AreaMm.top(), Dpi));
  RenderPage(P, Page);
  return Img;
}

}  // namespace kv::ui::grid
