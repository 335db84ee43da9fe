// The sheet as an HTML table, and the settings of that export (the HTML
// settings dialog edits them). Every text is escaped, so cells and the
// header and footer lines show as typed and never act as markup.
#pragma once

#include <QByteArray>
#include <QString>

#include "platform/ui/sheetgrid/codec/SheetData.h"

namespace kv::ui::grid {

struct TGridHTMLSettings {
  int BorderSize = 1;
  int CellSpacing = 0;
  int CellPadding = 2;
  int TableWidth = 100;          // percent of the page; 0 lets the browser choose
  bool ExportFixedCells = true;  // the fixed row and column as table headers
  bool UseColumnWidths = false;  // each column as wide as in the grid
  QString FixedColor = "#C0C0C0";
  QString Title;                 // the page's title
  QString HeaderText;            // a paragraph above the table
  QString FooterText;            // a paragraph below it
  bool operator==(const TGridHTMLSettings&) const = default;
};

// A complete UTF-8 HTML page holding Sheet.
QByteArray SheetToHtml(const TSheetData& Sheet, int FixedCols, int FixedRows,
                       const TGridHTMLSettings& Settings);

}  // namespace kv::ui::grid
