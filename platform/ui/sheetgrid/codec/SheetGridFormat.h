// The sheet file's constants in one place: line layout, substituted bytes and
// the bounds every reader keeps.
//
//   line 1            "<cols>,<rows>"
//   one per column    "cw <col>,<width in pixels>"
//   one per cell      "<col>,<row>,<text>"   (non-empty cells, row by row)
//
// Lines end with CR LF; fields are separated by "," without quoting. Inside a
// cell's text every CR is written as the byte 9 and every LF as the byte 8;
// a reader turns them back only when the text holds a byte 8.
#pragma once

namespace kv::ui::grid {

inline constexpr char kLineEnd[] = "\r\n";
inline constexpr char kWidthPrefix[] = "cw ";
inline constexpr char kCrSubstitute = 9;
inline constexpr char kLfSubstitute = 8;

// Bounds of a sheet: counts above them are damage, never an allocation.
inline constexpr int kMaxColCount = 16384;
inline constexpr int kMaxRowCount = 1048576;
inline constexpr int kMaxColWidth = 65535;

inline constexpr int kDefaultColWidth = 64;
inline constexpr int kDefaultRowHeight = 24;

// A sheet made by "New sheet".
inline constexpr int kNewSheetColCount = 50;
inline constexpr int kNewSheetRowCount = 500;

}  // namespace kv::ui::grid
