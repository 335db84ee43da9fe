// Delimited text import: fixtures written by Python's csv module in several
// dialects and encodings, hand-made edge cases, and bounds.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include "tests/platform/ui/sheetgrid/SheetTestSupport.h"
#include "platform/ui/sheetgrid/codec/SheetError.h"
#include "platform/ui/sheetgrid/import/DelimitedText.h"
#include "platform/ui/sheetgrid/import/SheetImport.h"

namespace kv::ui::grid {
namespace {

// The table as rows of fields joined with "|" and rows with "/".
QString Dump(const TImportedTable& T) {
  // Empty fields stay visible in the result: the rows {a, "", ""} and {b, c, d} give "a||/b|c|d".
  // A table without rows gives an empty string.
  QStringList Rows;
  for (int R = 0; R < T.RowCount(); R++) {
    QStringList Fields;
    // TImportedTable takes the row first, while TSheetData::Cell, used in the next test, takes the
    // column first.
    for (int C = 0; C < T.ColCount(); C++) Fields << T.Cell(R, C);
    Rows << Fields.join("|");
  }
  return Rows.join("/");
}

// Each fixture, imported through the file importer, holds the writer's rows
// from cell (1, 1) on.
TEST(SheetGridCsvTest, PythonCsvFixturesImportAsWritten) {
  for (const char* Name : {"comma.csv", "bom_semicolon.csv", "tabs.tsv", "utf16.txt", "allquoted_lf.csv",
                           "cp1252.csv"}) {
    SCOPED_TRACE(Name);
    // The expected rows lie beside each fixture under its full name plus ".json", for example
    // comma.csv.json, as an array of rows that are arrays of strings.
    const QJsonArray Rows = QJsonDocument::fromJson(ReadData(QString(Name) + ".json")).array();
    const TSheetData Sheet = ImportSheetFile(DataPath(Name));
    // One more row and column than the data, since row 0 and column 0 of the sheet are left for
    // the fixed cells. These are ASSERTs because the loops below index by the same sizes.
    ASSERT_EQ(Sheet.RowCount(), Rows.size() + 1);
    ASSERT_EQ(Sheet.ColCount(), Rows[0].toArray().size() + 1);
    for (int R = 0; R < Rows.size(); R++) {
      const QJsonArray Fields = Rows[R].toArray();
      for (int C = 0; C < Fields.size(); C++)
        EXPECT_EQ(Sheet.Cell(C + 1, R + 1), Fields[C].toString()) << R << "," << C;
    }
    // The first line of the file lands in row 1 as data; it is not taken as a header for the fixed
    // row.
    EXPECT_TRUE(Sheet.RowIsEmpty(0));
  }
}

TEST(SheetGridCsvTest, QuotingAndLineBreaks) {
  struct Case {
    const char* Name;
    QByteArray Bytes;
    char Delimiter;  // 0: guessed
    const char* Want;
  };
  // Short rows are padded to the widest one: "a" above "b,c,d" becomes "a||". A \r\n inside quotes
  // comes out as a plain \n, and a quote that does not open a field is an ordinary character.
  const Case Cases[] = {
      {"quoted delimiter", "a,\"b,c\",d\r\n", 0, "a|b,c|d"},
      {"doubled quote", "\"say \"\"x\"\"\",y\n", 0, "say \"x\"|y"},
      {"line break in quotes", "\"1\r\n2\",z\r\nq,r\r\n", 0, "1\n2|z/q|r"},
      {"empty fields", ",,\n", ',', "||"},
      {"no final line break", "a,b\nc,d", 0, "a|b/c|d"},
      {"cr only lines", "a,b\rc,d\r", 0, "a|b/c|d"},
      {"quote inside a field", "ab\"c,d\n", 0, "ab\"c|d"},
      {"text after closing quote", "\"ab\"c,d\n", 0, "abc|d"},
      {"unclosed quote keeps the rest", "a,\"b\nc", 0, "a|b\nc"},
      {"ragged rows", "a\nb,c,d\n", ',', "a||/b|c|d"},
      {"semicolons guessed", "x;1,5;y\nz;2,5;w\n", 0, "x|1,5|y/z|2,5|w"},
      {"tabs guessed", "a b\tc\nd\te\n", 0, "a b|c/d|e"},
      {"empty file", "", 0, ""},
      {"blank line kept", "a\n\nb\n", ',', "a//b"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    // A delimiter of 0 becomes a null QChar, which asks the reader to guess.
    EXPECT_EQ(Dump(ReadDelimitedText(C.Bytes, C.Delimiter ? QChar(C.Delimiter) : QChar(), "t.csv")), C.Want);
  }
}

// Consistent use across lines decides: "1,5;2;3" holds a comma, but both lines have two
// semicolons. Commas inside quotes do not count, so the tab wins over "x,y,z". Text without a
// candidate gives a comma.
TEST(SheetGridCsvTest, DelimiterGuess) {
  EXPECT_EQ(SniffDelimiter("a,b,c\n1,2,3\n"), u',');
  EXPECT_EQ(SniffDelimiter("a;b;c\n1,5;2;3\n"), u';');
  EXPECT_EQ(SniffDelimiter("a\tb\n\"x,y,z\"\tq\n"), u'\t');
  EXPECT_EQ(SniffDelimiter("a|b|c\n1|2|3"), u'|');
  EXPECT_EQ(SniffDelimiter("single column\nonly\n"), u',');
}

TEST(SheetGridCsvTest, TablesPastTheSheetBoundsAreRefused) {
  QByteArray Wide(kMaxColCount, ',');  // kMaxColCount + 1 fields
  EXPECT_THROW(ReadDelimitedText(Wide, ',', "wide.csv"), ESheetError);
  // Each line break ends one row with a single empty field, so this is kMaxRowCount rows.
  QByteArray Tall(kMaxRowCount, '\n');
  try {
    ReadDelimitedText(Tall, ',', "tall.csv");
    // Reached when nothing was thrown; without it the test would pass silently.
    ADD_FAILURE();
  } catch (const ESheetError& E) {
    EXPECT_EQ(E.Message(), "Too many rows or columns in tall.csv");
  }
  // kMaxColCount - 2 commas make kMaxColCount - 1 fields, which leaves room for the fixed column.
  QByteArray JustFits(kMaxColCount - 2, ',');
  EXPECT_EQ(ReadDelimitedText(JustFits, ',', "ok.csv").ColCount(), kMaxColCount - 1);
}

TEST(SheetGridCsvTest, MissingFileIsAClearError) {
  QTemporaryDir Dir;
  // None of these exist in the new folder. Text and workbook imports must report the same message
  // with the full path.
  for (const char* Name : {"gone.csv", "gone.xls", "gone.xlsx"}) {
    const QString Path = Dir.filePath(Name);
    try {
      ImportSheetFile(Path);
      ADD_FAILURE() << Name;
    } catch (const ESheetError& E) {
      EXPECT_EQ(E.Message(), "Cannot open file " + Path);
    }
  }
}

}  // namespace
}  // namespace kv::ui::grid
