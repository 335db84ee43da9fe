// The sheet file codec against golden files written by an independent
// writer (tools/sheet_grid_golden.py), round trips, and damaged input.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "tests/platform/ui/sheetgrid/SheetTestSupport.h"
#include "platform/ui/sheetgrid/codec/CellText.h"
#include "platform/ui/sheetgrid/codec/SheetCodec.h"
#include "platform/ui/sheetgrid/codec/SheetError.h"

namespace kv::ui::grid {
namespace {

// Each golden file reads as its description says, and the sheets that the
// writer made in regular form are written back byte for byte.
TEST(SheetGridCodecTest, GoldenFilesReadAndWriteBack) {
  for (const char* Name : {"basic", "outside", "cp1252", "large"}) {
    SCOPED_TRACE(Name);
    const QByteArray Bytes = ReadData(QString(Name) + ".grid");
    const QJsonObject Want = QJsonDocument::fromJson(ReadData(QString(Name) + ".json")).object();
    const TSheetData Sheet = LoadSheet(Bytes, "sheet.grid");
    ASSERT_EQ(Sheet.ColCount(), Want["cols"].toInt());
    ASSERT_EQ(Sheet.RowCount(), Want["rows"].toInt());
    const QJsonArray Widths = Want["widths"].toArray();
    for (int C = 0; C < Sheet.ColCount(); C++) EXPECT_EQ(Sheet.ColWidth(C), Widths[C].toInt()) << C;

    TSheetData Expected(Sheet.ColCount(), Sheet.RowCount());
    for (int C = 0; C < Sheet.ColCount(); C++) Expected.SetColWidth(C, Widths[C].toInt());
    for (const QJsonValue& V : Want["cells"].toArray()) {
      const QJsonArray Cell = V.toArray();
      Expected.SetCell(Cell[0].toInt(), Cell[1].toInt(), Cell[2].toString());
    }
    for (int R = 0; R < Sheet.RowCount(); R++) {
      for (int C = 0; C < Sheet.ColCount(); C++) {
        ASSERT_EQ(Sheet.Cell(C, R), Expected.Cell(C, R)) << "cell " << C << "," << R;
      }
    }
    if (Want["roundtrip"].toBool()) {
      EXPECT_EQ(SaveSheet(Sheet), Bytes);
    }
  }
}

// A tab in a one-line cell stays a tab; once the cell also holds a line
// break, the format turns byte 9 into CR, which the cell text rules avoid.
TEST(SheetGridCodecTest, SubstitutedBytesSurviveThroughNormalizedText) {
  const QString Texts[] = {"plain",        "a\tb",          "one\r\ntwo",      "one\ntwo\n",
                           "lone\rcr",     "tab\tand\nlf",  "back\bspace",     "\n",
                           "trailing\r\n", "x\r\r\ny",      "comma,,\n,",     "wide 😀 ∑ é"};
  for (const QString& Raw : Texts) {
    SCOPED_TRACE(Raw.toStdString());
    const QString Text = NormalizeCellText(Raw);
    EXPECT_FALSE(Text.contains(u'\r'));
    EXPECT_FALSE(Text.contains(u'\b'));
    TSheetData Sheet(3, 3);
    Sheet.SetCell(2, 1, Text);
    EXPECT_EQ(LoadSheet(SaveSheet(Sheet), "x").Cell(2, 1), Text);
  }
  EXPECT_EQ(NormalizeCellText("a\r\nb\rc\n"), "a\nb\nc\n");
  EXPECT_EQ(NormalizeCellText("t\tab\nx"), "t ab\nx");
  // The writer encodes UTF-8 itself: it must agree with Qt's encoder, lone
  // surrogates included.
  TSheetData Odd(2, 1);
  const QString Lone = QString("a") + QChar(0xD800) + "b" + QChar(0xDC00);
  Odd.SetCell(1, 0, Lone);
  EXPECT_TRUE(SaveSheet(Odd).endsWith("1,0," + Lone.toUtf8() + "\r\n"));
}

// Sheets of several shapes come back from their bytes unchanged.
TEST(SheetGridCodecTest, RoundTripsKeepEveryCellAndWidth) {
  struct Case {
    const char* Name;
    int Cols, Rows;
    int Step;  // every Step-th cell has text
  };
  const Case Cases[] = {{"one cell", 1, 1, 1}, {"all empty", 5, 5, 0},     {"sparse", 50, 500, 97},
                        {"full", 20, 30, 1},   {"designed", 150, 500, 3}};
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TSheetData Sheet(C.Cols, C.Rows);
    int K = 0;
    for (int R = 0; R < C.Rows; R++)
      for (int Col = 0; Col < C.Cols; Col++, K++)
        if (C.Step && K % C.Step == 0)
          Sheet.SetCell(Col, R, K % 4 == 0 ? QString("m%1\nline, two").arg(K) : QString("v,%1").arg(K));
    for (int Col = 0; Col < C.Cols; Col++) Sheet.SetColWidth(Col, 10 + Col * 3);
    const QByteArray Bytes = SaveSheet(Sheet);
    const TSheetData Back = LoadSheet(Bytes, "x");
    EXPECT_TRUE(Back == Sheet);
    EXPECT_EQ(SaveSheet(Back), Bytes);
  }
}

// Damaged files fail with the format's message; odd but readable lines are
// bounded instead.
TEST(SheetGridCodecTest, DamagedInputFailsClearly) {
  const char* Corrupt[] = {"",
                           "\r\n",
                           "0,5\r\n",
                           "5,0\r\n",
                           "-1,5\r\n",
                           "abc\r\n",
                           "3\r\n",
                           "3,3,3\r\n",
                           " 3,3\r\n",
                           "16385,1\r\n",
                           "1,1048577\r\n",
                           "99999999999,1\r\n",
                           "3,3\r\ncw x,5\r\n",
                           "3,3\r\ncw 1\r\n",
                           "3,3\r\ncw 1,99999999999\r\n",
                           "3,3\r\n1,2\r\n",
                           "3,3\r\nfoo\r\n",
                           "3,3\r\n1,,text\r\n",
                           "3,3\r\n+1,1,text\r\n"};
  for (const char* Bytes : Corrupt) {
    SCOPED_TRACE(::testing::PrintToString(std::string(Bytes)));
    try {
      LoadSheet(QByteArray(Bytes), "/tmp/sheet.grid");
      ADD_FAILURE() << "loaded";
    } catch (const ESheetError& E) {
      EXPECT_EQ(E.Message(), "File contains no data or corrupt file /tmp/sheet.grid");
    }
  }
  // Widths are clamped; the largest counts allowed still load, without the
  // memory of a full sheet; a line without CR and one without an end read too.
  TSheetData S = LoadSheet("3,2\ncw 0,-5\r\ncw 1,70000\r\n2,1,end", "x");
  EXPECT_EQ(S.ColWidth(0), 0);
  EXPECT_EQ(S.ColWidth(1), kMaxColWidth);
  EXPECT_EQ(S.Cell(2, 1), "end");
  S = LoadSheet("16384,1048576\r\n16383,1048575,corner\r\n", "x");
  EXPECT_EQ(S.Cell(16383, 1048575), "corner");
}

TEST(SheetGridCodecTest, FileErrorsNameThePath) {
  QTemporaryDir Dir;
  const QString Missing = Dir.filePath("none/sheet.grid");
  try {
    LoadSheetFromFile(Missing);
    ADD_FAILURE();
  } catch (const ESheetError& E) {
    EXPECT_EQ(E.Message(), "Cannot open file " + Missing);
  }
  try {
    SaveSheetToFile(TSheetData(2, 2), Missing);
    ADD_FAILURE();
  } catch (const ESheetError& E) {
    EXPECT_EQ(E.Message(), "Cannot Create " + Missing);
  }
  TSheetData Sheet(4, 4);
  Sheet.SetCell(3, 3, "x\ny");
  const QString Path = Dir.filePath("sheet.grid");
  SaveSheetToFile(Sheet, Path);
  EXPECT_TRUE(LoadSheetFromFile(Path) == Sheet);
}

}  // namespace
}  // namespace kv::ui::grid
