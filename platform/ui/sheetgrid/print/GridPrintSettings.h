// The settings of printing a sheet (borders, general, fonts, date and time,
// title, page numbers, margins in millimetres, spacing, orientation) and
// their section in the program's settings file.
#pragma once

#include <QPageLayout>
#include <QString>

namespace kv::ui::grid {

enum class TPrintBorders { pbNone, pbAll, pbOuter, pbHorizontal, pbVertical };

// Where a line of the page's header or footer goes; ppNone leaves it out.
enum class TPrintPosition { ppNone, ppTopLeft, ppTopCenter, ppTopRight, ppBottomLeft, ppBottomCenter, ppBottomRight };

struct TGridPrintSettings {
  TPrintBorders Borders = TPrintBorders::pbAll;
  bool RepeatFixedCells = true;  // the fixed row and column on every page
  bool FitToPageWidth = false;   // shrink columns so every page holds all of them
  QString FontFamily = "Sans Serif";
  int FontSize = 9;              // points, cells
  int TitleFontSize = 14;        // points, title
  QString Title;
  TPrintPosition TitlePosition = TPrintPosition::ppTopCenter;
  bool ShowDate = true;          // "dd/mm/yyyy"
  bool ShowTime = false;         // "hh:mm"
  TPrintPosition DatePosition = TPrintPosition::ppBottomLeft;
  TPrintPosition PageNumberPosition = TPrintPosition::ppBottomRight;  // "n/m"
  double LeftMargin = 15, TopMargin = 15, RightMargin = 15, BottomMargin = 15;  // mm
  double CellSpacing = 1;        // mm between a cell's border and its text
  QPageLayout::Orientation Orientation = QPageLayout::Portrait;

  bool operator==(const TGridPrintSettings&) const = default;
};

// The section of the settings file that holds them.
inline constexpr char kPrintSettingsSection[] = "SheetPrintSettings";

// Reads the section from the settings file at Path; missing or unreadable
// keys (or an unreadable file) keep their defaults, numbers are kept within
// sane ranges.
TGridPrintSettings LoadPrintSettings(const QString& Path);
// Writes the section in one atomic write, leaving every other line of the
// file as it is; throws ESettingsError when the file cannot be written.
void SavePrintSettings(const QString& Path, const TGridPrintSettings& Settings);

}  // namespace kv::ui::grid
