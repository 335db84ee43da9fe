// Finding and replacing in a sheet's cells, and the HTML export.
#include <gtest/gtest.h>

#include "tests/platform/ui/sheetgrid/SheetTestSupport.h"
#include "platform/ui/sheetgrid/codec/SheetHtml.h"
#include "platform/ui/sheetgrid/codec/SheetSearch.h"

namespace kv::ui::grid {
namespace {

// 4 x 4 with fixed row and column holding "Apple" too.
TSheetData Fruit() {
  // The word appears in fixed and ordinary cells, in three casings, alone and inside longer text,
  // so the case, whole-cell and fixed-cell options each change which cells match.
  TSheetData S(4, 4);
  S.SetCell(1, 0, "Apple");  // fixed row
  S.SetCell(0, 2, "apple");  // fixed column
  S.SetCell(2, 1, "apple pie");
  S.SetCell(1, 2, "APPLE");
  S.SetCell(3, 2, "pineapple");
  S.SetCell(2, 3, "Apple");
  return S;
}

// The cells visited from the start to the end, as "c,r c,r ...".
std::string Walk(const TSheetData& S, const QString& Text, const TSearchOptions& O) {
  std::string Out;
  // A default position means that no cell has been visited yet: a forward search then begins at
  // the top, a backward one at the end.
  TCellPos At;
  while (auto Next = FindNextCell(S, Text, At, O)) {
    Out += (Out.empty() ? "" : " ") + std::to_string(Next->Col) + "," + std::to_string(Next->Row);
    // The hit becomes the next start, and the search goes on beyond it. The loop ends only because
    // the search stops at the sheet's edge; one that wrapped round would keep it running for good.
    At = *Next;
  }
  return Out;
}

TEST(SheetGridSearchTest, FindVisitsMatchingCellsInOrder) {
  struct Case {
    const char* Name;
    TSearchOptions Options;
    const char* Text;
    const char* Want;
  };
  TSearchOptions Back;
  Back.Backward = true;
  // The underscore keeps the variable from hiding the struct Case, which the table below still
  // needs.
  TSearchOptions Case_;
  Case_.MatchCase = true;
  TSearchOptions Whole;
  Whole.WholeCell = true;
  TSearchOptions Fixed;
  Fixed.IncludeFixed = true;
  TSearchOptions NoFixed;
  // With no fixed rows or columns, row 0 and column 0 are ordinary cells, so the result equals
  // that of IncludeFixed.
  NoFixed.FixedCols = 0;
  NoFixed.FixedRows = 0;
  // Forward order is row by row, left to right within a row, and backward is its exact reverse. An
  // empty search text matches nothing, not every cell.
  const Case Cases[] = {
      {"forward", {}, "apple", "2,1 1,2 3,2 2,3"},
      {"backward", Back, "apple", "2,3 3,2 1,2 2,1"},
      {"match case", Case_, "Apple", "2,3"},
      {"whole cell", Whole, "apple", "1,2 2,3"},
      {"fixed cells too", Fixed, "apple", "1,0 2,1 0,2 1,2 3,2 2,3"},
      {"no fixed cells", NoFixed, "apple", "1,0 2,1 0,2 1,2 3,2 2,3"},
      {"nothing", {}, "pear", ""},
      {"empty text", {}, "", ""},
  };
  const TSheetData S = Fruit();
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    EXPECT_EQ(Walk(S, C.Text, C.Options), C.Want);
  }
  // Searching on from a cell starts after it.
  EXPECT_EQ(FindNextCell(S, "apple", {1, 2}, {}), (TCellPos{3, 2}));
  // Going back from (1,2) passes over (0,2), which matches but lies in the fixed column, and
  // reaches (2,1) in the row above.
  EXPECT_EQ(FindNextCell(S, "apple", {1, 2}, Back), (TCellPos{2, 1}));
}

TEST(SheetGridSearchTest, ReplaceKeepsOptionsAndCountsCells) {
  TSheetData S = Fruit();
  TSearchOptions Whole;
  Whole.WholeCell = true;
  // Case is ignored unless MatchCase is set, and the replacement goes in as given, without taking
  // on the casing of the text it replaces.
  EXPECT_EQ(ReplaceInCell("apple pie", "APPLE", "pear", {}), "pear pie");
  EXPECT_EQ(ReplaceInCell("apple apple", "apple", "x", {}), "x x");
  // The cell holds more than the search text, so with WholeCell it comes back unchanged.
  EXPECT_EQ(ReplaceInCell("apple pie", "apple", "pear", Whole), "apple pie");
  // The four are (2,1), (1,2), (3,2) and (2,3); the matches in row 0 and column 0 are not counted.
  EXPECT_EQ(ReplaceAllCells(S, "apple", "pear", {}), 4);
  EXPECT_EQ(S.Cell(3, 2), "pinepear");
  EXPECT_EQ(S.Cell(1, 0), "Apple");  // fixed cells stay
  EXPECT_EQ(S.Cell(0, 2), "apple");
  // The fixed cells still hold the word, yet a second run finds nothing to replace.
  EXPECT_EQ(ReplaceAllCells(S, "apple", "pear", {}), 0);
}

TEST(SheetGridHtmlTest, CellsAreEscapedAndFixedCellsAreHeaders) {
  TSheetData S(3, 2);
  S.SetCell(1, 0, "Head");
  S.SetCell(1, 1, "<b>&\"x\"</b>");
  S.SetCell(2, 1, "two\nlines");
  TGridHTMLSettings Settings;
  Settings.Title = "T<itle>";
  Settings.HeaderText = "<script>alert(1)</script>";
  // This value ends up inside a quoted attribute. It is no colour, so the default #C0C0C0 is
  // expected in its place, with none of its text left in the page.
  Settings.FixedColor = "red\" onload=\"x";
  const QString Html = QString::fromUtf8(SheetToHtml(S, 1, 1, Settings));
  EXPECT_TRUE(Html.contains("<title>T&lt;itle&gt;</title>"));
  EXPECT_TRUE(Html.contains("<p>&lt;script&gt;alert(1)&lt;/script&gt;</p>"));
  // The ampersand has to be escaped before the other characters, or the "&lt;" made from "<" would
  // turn into "&amp;lt;".
  EXPECT_TRUE(Html.contains("<td>&lt;b&gt;&amp;&quot;x&quot;&lt;/b&gt;</td>"));
  EXPECT_TRUE(Html.contains("<td>two<br>lines</td>"));
  EXPECT_TRUE(Html.contains("<th bgcolor=\"#C0C0C0\">Head</th>"));
  EXPECT_FALSE(Html.contains("onload"));
  EXPECT_EQ(Html.count("<tr>"), 2);
  // Leaves out the fixed row and the fixed column, so one of the two rows remains.
  Settings.ExportFixedCells = false;
  const QString Plain = QString::fromUtf8(SheetToHtml(S, 1, 1, Settings));
  EXPECT_EQ(Plain.count("<tr>"), 1);
  // The tag is left open in the search text so that header cells with attributes, such as bgcolor,
  // are caught as well.
  EXPECT_FALSE(Plain.contains("<th"));
}

}  // namespace
}  // namespace kv::ui::grid
