// Workbook import: .xls and .xlsx files made by a spreadsheet program and
// .xlsx packages written part by part (tools/sheet_import_fixtures.py).
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>

#include "tests/platform/ui/sheetgrid/SheetTestSupport.h"
#include "platform/ui/sheetgrid/codec/SheetError.h"
#include "platform/ui/sheetgrid/import/ImportedTable.h"
#include "platform/ui/sheetgrid/import/SheetImport.h"
#include "platform/ui/sheetgrid/import/XlsFormulaResults.h"
#include "platform/ui/sheetgrid/import/XlsxReader.h"

namespace kv::ui::grid {
namespace {

// The sheet's rows from (1, 1) on, fields joined by "|", rows by "/".
QString ImportedCells(const TSheetData& S) {
  QStringList Rows;
  for (int R = 1; R < S.RowCount(); R++) {
    QStringList Fields;
    for (int C = 1; C < S.ColCount(); C++) Fields << S.Cell(C, R);
    Rows << Fields.join("|");
  }
  return Rows.join("/");
}

// The same rows in both binary and XML workbooks, numbers and the date as
// the sheet shows them.
TEST(SheetGridWorkbookTest, SpreadsheetProgramFilesImport) {
  const QString Want =
      "Name|Amount|Note/Ann|12|plain/Bob, Jr.|3.5|said \"hi\"/Céçile|-7|05/03/2024/Zoë|1000000|€ and ✓";
  for (const char* Name : {"workbook.xls", "workbook.xlsx"}) {
    SCOPED_TRACE(Name);
    const TSheetData Sheet = ImportSheetFile(DataPath(Name));
    EXPECT_EQ(ImportedCells(Sheet), Want);
    EXPECT_TRUE(Sheet.RowIsEmpty(0));
    EXPECT_EQ(Sheet.ColCount(), 4);
    EXPECT_EQ(Sheet.RowCount(), 6);
  }
}

// The first sheet (by the workbook's order, through its relationship), every
// kind of cell value, styles that make dates and times, both date systems.
TEST(SheetGridWorkbookTest, XlsxCellKindsAndDateSystems) {
  const QString Rows123 =
      "plain & simple||rich text|/inline\nbreak|formula text|TRUE|#DIV/0!/|||/";
  EXPECT_EQ(ImportedCells(ReadXlsx(ReadData("crafted.xlsx"), "c").ToSheet()),
            Rows123 + "05/03/2024|12:00:00|05/03/2024 18:00:00|2.5/0.1|-3||1e+20");
  EXPECT_EQ(ImportedCells(ReadXlsx(ReadData("crafted1904.xlsx"), "c").ToSheet()),
            Rows123 + "06/03/2028|12:00:00|06/03/2028 18:00:00|2.5/0.1|-3||1e+20");
}

// Formula cells of a workbook the spreadsheet program wrote show the results
// it stored, as an independent reader (xlrd) finds them; a date as a date.
TEST(SheetGridWorkbookTest, XlsFormulasShowTheirStoredResults) {
  const TSheetData Sheet = ImportSheetFile(DataPath("formulas.xls"));
  const QJsonArray Rows = QJsonDocument::fromJson(ReadData("formulas.xls.json")).array();
  ASSERT_EQ(Rows.size(), 10);
  EXPECT_EQ(Sheet.RowCount(), Rows.size() + 1);
  for (int R = 0; R < Rows.size(); R++)
    for (int C = 0; C < Rows[R].toArray().size(); C++)
      EXPECT_EQ(Sheet.Cell(C + 1, R + 1), Rows[R].toArray()[C].toString()) << R << "," << C;
  EXPECT_EQ(Sheet.Cell(3, 2), "24");
  EXPECT_EQ(Sheet.Cell(3, 5), QString(5000, QChar(0x20AC)));  // continued over several records
  EXPECT_EQ(Sheet.Cell(3, 10), "06/03/2024");                  // by its cell's date format
}

// Records as the format lays them out, for what the program above does not
// write: text results continued with a change of character width, every kind
// of tagged result, and records cut short.
TEST(SheetGridWorkbookTest, XlsFormulaRecords) {
  auto Record = [](uint16_t Type, const QByteArray& Body) {
    QByteArray R;
    for (const uint16_t V : {Type, static_cast<uint16_t>(Body.size())}) R += char(V & 0xFF), R += char(V >> 8);
    return R + Body;
  };
  auto Le16 = [](uint16_t V) {
    const char B[] = {char(V & 0xFF), char(V >> 8)};
    return QByteArray(B, 2);
  };
  auto Formula = [&](uint16_t Row, uint16_t Col, const QByteArray& Value) {
    return Record(0x0006, Le16(Row) + Le16(Col) + Le16(15) + Value + QByteArray(8, 0));
  };
  auto Tagged = [](char Kind, char Value) {
    const char B[] = {Kind, 0, Value, 0, 0, 0, char(0xFF), char(0xFF)};
    return QByteArray(B, 8);
  };
  double Half = 0.5;
  const QByteArray Number(reinterpret_cast<const char*>(&Half), 8);
  const QByteArray Bof = Record(0x0809, Le16(0x0600) + Le16(0x0005) + QByteArray(12, 0));
  const QByteArray Eof = Record(0x000A, {});
  const QByteArray Cells =
      Formula(1, 0, Number) + Formula(1, 1, Tagged(0, 0)) +
      Record(0x0207, Le16(5) + QByteArray("\0ab", 3)) +                       // "ab" 8-bit, then
      Record(0x003C, QByteArray("\1", 1) + QByteArray("\xAC\x20" "c\0", 4)) +  // "€c" 16-bit
      Record(0x003C, QByteArray("\0d", 2)) +                                  // "d" 8-bit again
      Formula(2, 0, Tagged(1, 1)) + Formula(2, 1, Tagged(1, 0)) + Formula(2, 2, Tagged(2, 0x2A)) +
      Formula(2, 3, Tagged(3, 0)) + Formula(3, 0, Tagged(0, 0)) + Formula(3, 1, Number) +  // no STRING
      Formula(4, 0, Tagged(0, 0)) + Record(0x0207, Le16(9) + QByteArray("\0cut", 4)) +
      Record(0x0006, QByteArray(5, 0));
  auto Workbook = [&](const QByteArray& Sheet) {
    QByteArray Globals = Bof + Record(0x0085, QByteArray(4, 0) + QByteArray(2, 0) + QByteArray("\1\0x", 3)) + Eof;
    const uint32_t At = static_cast<uint32_t>(Globals.size());
    for (int K = 0; K < 4; K++) Globals[Bof.size() + 4 + K] = char(At >> (8 * K));
    return Globals + Bof + Sheet + Eof;
  };
  QStringList Got;
  for (const TXlsFormulaResult& F : XlsFormulaResults(Workbook(Cells)))
    Got << QString("%1,%2=%3").arg(F.Row).arg(F.Col).arg(F.Text);
  EXPECT_EQ(Got.join(" "), QString::fromUtf8("1,0=0.5 1,1=ab€cd 2,0=TRUE 2,1=FALSE 2,2=#N/A 3,1=0.5 4,0=cut"));
  // Streams that are no workbook, or cut anywhere, give what they hold and no more.
  const QByteArray Whole = Workbook(Cells);
  for (int Cut = 0; Cut < Whole.size(); Cut += 7) EXPECT_LE(XlsFormulaResults(Whole.left(Cut)).size(), 7u);
  EXPECT_TRUE(XlsFormulaResults(QByteArray(100, 'x')).empty());
}

// Damaged packages fail with the corrupt-file message naming the file.
TEST(SheetGridWorkbookTest, DamagedPackagesFailClearly) {
  for (const char* Name : {"bad_sst_index.xlsx", "far_cell.xlsx", "bad_xml.xlsx", "no_workbook.xlsx",
                           "bad_crc.xlsx", "comma.csv"}) {
    SCOPED_TRACE(Name);
    try {
      ReadXlsx(ReadData(Name), Name);
      ADD_FAILURE() << "read";
    } catch (const ESheetError& E) {
      EXPECT_EQ(E.Message(), QString("File contains no data or corrupt file ") + Name);
    }
  }
  // Binary workbooks that are not one: plain text, and a crafted file on
  // which the reading library itself fails (it runs in a child process, so
  // this ends as an error here, not as damage to this process). Which of its
  // messages the library's checks lead to depends on how it was built, so
  // any of the reader's clean errors naming the file will do.
  const QStringList Clean = {"Cannot open file ", "File contains no data or corrupt file "};
  for (const char* Name : {"not_a_workbook.xls", "crafted_bad.xls"}) {
    SCOPED_TRACE(Name);
    try {
      const TSheetData Sheet = ImportSheetFile(DataPath(Name));
      ADD_FAILURE() << "imported " << Sheet.RowCount() << " rows";
    } catch (const ESheetError& E) {
      EXPECT_TRUE(std::any_of(Clean.begin(), Clean.end(),
                              [&](const QString& M) { return E.Message() == M + DataPath(Name); }))
          << E.Message().toStdString();
    }
  }
  // Without its reader program the import says so.
  const QString Reader = XlsReaderProgram();
  SetXlsReaderProgram("/nonexistent/kv_xls_reader");
  try {
    ImportSheetFile(DataPath("workbook.xls"));
    ADD_FAILURE();
  } catch (const ESheetError& E) {
    EXPECT_EQ(E.Message(), "Cannot open file " + DataPath("workbook.xls") + " (no workbook reader)");
  }
  SetXlsReaderProgram(Reader);
}

TEST(SheetGridWorkbookTest, NumbersAndDateSerials) {
  struct Case {
    double Value;
    const char* Want;
  };
  for (const Case& C : {Case{12, "12"}, Case{-7, "-7"}, Case{3.5, "3.5"}, Case{0.1 + 0.2, "0.3"},
                        Case{1e15, "1e+15"}, Case{123456789012345, "123456789012345"}, Case{1.0 / 3, "0.333333333333333"}})
    EXPECT_EQ(FormatImportedNumber(C.Value), C.Want) << C.Value;
  EXPECT_EQ(FormatDateSerial(1, TDateKind::dkDate, false), "01/01/1900");
  EXPECT_EQ(FormatDateSerial(59, TDateKind::dkDate, false), "28/02/1900");
  EXPECT_EQ(FormatDateSerial(60, TDateKind::dkDate, false), "29/02/1900");
  EXPECT_EQ(FormatDateSerial(61, TDateKind::dkDate, false), "01/03/1900");
  EXPECT_EQ(FormatDateSerial(0, TDateKind::dkDate, true), "01/01/1904");
  EXPECT_EQ(FormatDateSerial(45356.99999999, TDateKind::dkDateTime, false), "06/03/2024 00:00:00");
  EXPECT_EQ(FormatDateSerial(-1, TDateKind::dkDate, false), "-1");
  EXPECT_EQ(FormatDateSerial(1e300, TDateKind::dkDate, false), "1e+300");
}

}  // namespace
}  // namespace kv::ui::grid
