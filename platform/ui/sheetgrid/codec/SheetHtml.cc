/*
 * Builds one HTML page as a string: the head, an optional header paragraph, the table row by row
 * and an optional footer paragraph, then encodes it as UTF-8 to match the declared charset. Empty
 * cells are written too, so the page grows with the size of the grid and not with the number of
 * filled cells.
 */
#include "platform/ui/sheetgrid/codec/SheetHtml.h"

#include <QRegularExpression>

namespace kv::ui::grid {

namespace {
// Text as HTML: escaped, line breaks as <br>, runs of spaces kept.
QString CellHtml(const QString& Text) {
  // Escaping has to come first, or it would turn the tags and entities added below into visible
  // text.
  QString Out = Text.toHtmlEscaped();
  Out.replace("  ", "&nbsp; ");
  Out.replace("\n", "<br>");
  return Out;
}
}  // namespace

QByteArray SheetToHtml(const TSheetData& Sheet, int FixedCols, int FixedRows,
                       const TGridHTMLSettings& S) {
  // A colour is used only when it is one: the setting must not smuggle markup in.
  static const QRegularExpression ColorForm("^(#[0-9A-Fa-f]{6}|#[0-9A-Fa-f]{3}|[A-Za-z]{1,20})$");
  const QString Fixed = ColorForm.match(S.FixedColor).hasMatch() ? S.FixedColor : "#C0C0C0";
  QString H;
  H += "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>";
  H += S.Title.toHtmlEscaped();
  H += "</title>\n</head>\n<body>\n";
  if (!S.HeaderText.isEmpty()) H += "<p>" + CellHtml(S.HeaderText) + "</p>\n";
  H += QString("<table border=\"%1\" cellspacing=\"%2\" cellpadding=\"%3\"")
           .arg(qMax(0, S.BorderSize))
           .arg(qMax(0, S.CellSpacing))
           .arg(qMax(0, S.CellPadding));
  // The second percent sign is literal: 80 gives width="80%". A setting of 0 or less leaves the
  // attribute out.
  if (S.TableWidth > 0) H += QString(" width=\"%1%\"").arg(qMin(S.TableWidth, 100));
  H += ">\n";
  const int C0 = S.ExportFixedCells ? 0 : FixedCols;
  const int R0 = S.ExportFixedCells ? 0 : FixedRows;
  for (int R = R0; R < Sheet.RowCount(); R++) {
    H += "<tr>";
    for (int C = C0; C < Sheet.ColCount(); C++) {
      const bool IsFixed = C < FixedCols || R < FixedRows;
      const QString Text = Sheet.Cell(C, R);
      H += IsFixed ? QString("<th bgcolor=\"%1\"").arg(Fixed) : QString("<td");
      // Given on the first exported row only, since a table column shares one width across its
      // rows.
      if (S.UseColumnWidths && R == R0) H += QString(" width=\"%1\"").arg(Sheet.ColWidth(C));
      H += ">";
      H += Text.isEmpty() ? QString("&nbsp;") : CellHtml(Text);
      H += IsFixed ? "</th>" : "</td>";
    }
    H += "</tr>\n";
  }
  H += "</table>\n";
  if (!S.FooterText.isEmpty()) H += "<p>" + CellHtml(S.FooterText) + "</p>\n";
  H += "</body>\n</html>\n";
  return H.toUtf8();
}

}  // namespace kv::ui::grid
