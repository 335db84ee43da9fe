// Printing a sheet: PDF output read back with pdftotext (poppler), page
// splitting, the settings section, the preview and the settings dialog.
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "tests/platform/ui/sheetgrid/SheetTestSupport.h"
#include "platform/ui/sheetgrid/print/GridPreviewDialog.h"
#include "platform/ui/sheetgrid/print/GridPrintSettingsDialog.h"
#include "platform/ui/sheetgrid/print/GridPrinter.h"
#include "platform/ui/settings/SettingsFile.h"
#include "tests/platform/ui/QtTestApp.h"

namespace kv::ui::grid {
namespace {

// A stock list: header row, Rows data rows of "item<n>c<m>", Cols columns
// wide enough for their text (a cell's text is clipped at its border).
TSheetData StockList(int Cols, int Rows) {
  TSheetData S(Cols, Rows + 1);
  for (int C = 1; C < Cols; C++) S.SetColWidth(C, 110);
  for (int C = 1; C < Cols; C++) S.SetCell(C, 0, QString("Head%1").arg(C));
  for (int R = 1; R <= Rows; R++) {
    S.SetCell(0, R, QString::number(R));
    for (int C = 1; C < Cols; C++) S.SetCell(C, R, QString("item%1c%2").arg(R).arg(C));
  }
  return S;
}

// The PDF's pages as text, by pdftotext.
QStringList PdfPages(const QString& Pdf) {
  const QString Tool = QStandardPaths::findExecutable("pdftotext");
  if (Tool.isEmpty()) return {"pdftotext missing"};
  QProcess P;
  P.start(Tool, {Pdf, "-"});
  P.waitForFinished(30000);
  QStringList Pages = QString::fromUtf8(P.readAllStandardOutput()).split(u'\f');
  if (!Pages.isEmpty() && Pages.last().trimmed().isEmpty()) Pages.removeLast();
  return Pages;
}

TGridPrintSettings TitledSettings() {
  TGridPrintSettings S;
  S.Title = "Stock list";
  S.ShowTime = true;
  return S;
}

// Every data cell is printed exactly once over the pages; each page carries
// the title, date and time, its number "n/m" and the repeated fixed row.
TEST(SheetGridPrintTest, PdfHoldsEveryCellOnceWithHeadersOnEachPage) {
  kv::testing::TestApp();
  ASSERT_FALSE(QStandardPaths::findExecutable("pdftotext").isEmpty()) << "poppler-utils is a test dependency";
  QTemporaryDir Dir;
  const TSheetData Sheet = StockList(4, 150);
  TGridPrinter Printer(Sheet, 1, 1, TitledSettings());
  Printer.SetNow(QDateTime(QDate(2024, 3, 5), QTime(14, 30)));
  const QString Pdf = Dir.filePath("sheet.pdf");
  ASSERT_TRUE(Printer.PrintToPdf(Pdf));
  const QStringList Pages = PdfPages(Pdf);
  ASSERT_GE(Pages.size(), 2);
  EXPECT_EQ(Pages.size(), Printer.PageCount());
  const QString All = Pages.join("\n");
  for (int I = 0; I < Pages.size(); I++) {
    SCOPED_TRACE(I);
    EXPECT_TRUE(Pages[I].contains("Stock list"));
    EXPECT_TRUE(Pages[I].contains("05/03/2024 14:30"));
    EXPECT_TRUE(Pages[I].contains(QString("%1/%2").arg(I + 1).arg(Pages.size())));
    EXPECT_TRUE(Pages[I].contains("Head3"));
  }
  for (int R = 1; R <= 150; R++)
    for (int C = 1; C < 4; C++) {
      const QString Cell = QString("item%1c%2").arg(R).arg(C);
      const auto Count = All.count(QRegularExpression("\\b" + Cell + "\\b"));
      ASSERT_EQ(Count, 1) << Cell.toStdString();
    }
  EXPECT_TRUE(Pages.first().contains("item1c1"));
  EXPECT_TRUE(Pages.last().contains("item150c3"));
}

// Printing the selection keeps the fixed row and column and leaves every
// other cell out.
TEST(SheetGridPrintTest, SelectionPrintsOnlyItsCells) {
  kv::testing::TestApp();
  QTemporaryDir Dir;
  const TSheetData Sheet = StockList(4, 150);
  TGridPrinter Printer(Sheet, 1, 1, TitledSettings());
  Printer.SetSelection(QRect(QPoint(2, 10), QPoint(3, 12)));
  Printer.SetPrintSelection(true);
  const QString Pdf = Dir.filePath("selection.pdf");
  ASSERT_TRUE(Printer.PrintToPdf(Pdf));
  const QStringList Pages = PdfPages(Pdf);
  ASSERT_EQ(Pages.size(), 1);
  for (const char* Want : {"Head2", "Head3", "item10c2", "item12c3", "Stock list", "1/1"})
    EXPECT_TRUE(Pages[0].contains(Want)) << Want;
  for (const char* Gone : {"item9c2", "item13c2", "item10c1", "Head1"})
    EXPECT_FALSE(Pages[0].contains(QRegularExpression(QString("\\b") + Gone + "\\b"))) << Gone;
}

// Wide sheets split across pages; fitting to the width or turning the page
// needs fewer; an empty sheet still prints one page.
TEST(SheetGridPrintTest, PageSplitFollowsSettings) {
  kv::testing::TestApp();
  QTemporaryDir Dir;
  const TSheetData Wide = StockList(30, 3);
  auto Count = [&](const TSheetData& S, auto Adjust) {
    TGridPrintSettings Settings;
    Adjust(Settings);
    TGridPrinter P(S, 1, 1, Settings);
    EXPECT_TRUE(P.PrintToPdf(Dir.filePath("p.pdf")));
    return P.PageCount();
  };
  const int Portrait = Count(Wide, [](TGridPrintSettings&) {});
  const int Landscape = Count(Wide, [](TGridPrintSettings& S) { S.Orientation = QPageLayout::Landscape; });
  const int Fitted = Count(Wide, [](TGridPrintSettings& S) { S.FitToPageWidth = true; });
  EXPECT_GE(Portrait, 3);
  EXPECT_LT(Landscape, Portrait);
  EXPECT_EQ(Fitted, 1);
  EXPECT_EQ(Count(TSheetData(50, 500), [](TGridPrintSettings&) {}), 1);
  // A multi-line cell makes its row taller: it is printed whole.
  TSheetData Tall(3, 3);
  Tall.SetCell(1, 1, "one\ntwo\nthree");
  TGridPrinter P(Tall, 1, 1, {});
  const QString Pdf = Dir.filePath("tall.pdf");
  ASSERT_TRUE(P.PrintToPdf(Pdf));
  const QString Text = PdfPages(Pdf).join("");
  EXPECT_TRUE(Text.contains("one") && Text.contains("two") && Text.contains("three"));
}

// The settings section round-trips, leaves every other line of the file as
// it was and falls back to defaults for damaged values.
TEST(SheetGridPrintTest, SettingsSectionRoundTrips) {
  QTemporaryDir Dir;
  const QString Ini = Dir.filePath("Plumbex.ini");
  const QByteArray Others = "; kept\r\n[Database]\r\nLocation=/data/my.adb\r\n\r\n[Backup]\r\nDirectory=/b=c/\r\n";
  {
    QFile F(Ini);
    ASSERT_TRUE(F.open(QIODevice::WriteOnly));
    F.write(Others);
  }
  TGridPrintSettings S;
  S.Borders = TPrintBorders::pbOuter;
  S.Title = "Title, with comma = and \"quotes\"";
  S.LeftMargin = 7.5;
  S.Orientation = QPageLayout::Landscape;
  S.PageNumberPosition = TPrintPosition::ppTopRight;
  S.ShowDate = false;
  SavePrintSettings(Ini, S);
  EXPECT_EQ(LoadPrintSettings(Ini), S);
  QFile F(Ini);
  ASSERT_TRUE(F.open(QIODevice::ReadOnly));
  const QByteArray Written = F.readAll();
  EXPECT_TRUE(Written.startsWith(Others + "[" + kPrintSettingsSection + "]\r\nBorders=2\r\n")) << Written.constData();
  {
    const kv::ui::settings::TSettingsFile Bad(Ini);
    Bad.WriteString(kPrintSettingsSection, "Borders", "99");
    Bad.WriteString(kPrintSettingsSection, "LeftMargin", "-4");
    Bad.WriteString(kPrintSettingsSection, "FontSize", "1000");
  }
  const TGridPrintSettings Back = LoadPrintSettings(Ini);
  EXPECT_EQ(Back.Borders, TPrintBorders::pbAll);
  EXPECT_EQ(Back.LeftMargin, 15);
  EXPECT_EQ(Back.FontSize, 72);
  EXPECT_EQ(LoadPrintSettings(Dir.filePath("missing.ini")), TGridPrintSettings());
  // A title typed with a line end stays one line of the file.
  S.Title = "two\nlines";
  SavePrintSettings(Ini, S);
  EXPECT_EQ(LoadPrintSettings(Ini).Title, "two lines");
}

TEST(SheetGridPrintTest, PreviewPagesAndPrintCloses) {
  kv::testing::TestApp();
  const TSheetData Sheet = StockList(4, 150);
  TGridPrinter Printer(Sheet, 1, 1, {});
  TGridPreviewDialog Preview(Printer);
  EXPECT_EQ(Preview.windowTitle(), "Preview");
  const int Pages = Printer.PageCount();
  ASSERT_GE(Pages, 2);
  EXPECT_EQ(Preview.PageLabel()->text(), QString("Page 1/%1").arg(Pages));
  EXPECT_FALSE(Preview.PreviousButton()->isEnabled());
  EXPECT_FALSE(Preview.PageView()->pixmap().isNull());
  for (int I = 1; I < Pages; I++) Preview.NextButton()->click();
  EXPECT_EQ(Preview.CurrentPage(), Pages - 1);
  EXPECT_FALSE(Preview.NextButton()->isEnabled());
  Preview.PreviousButton()->click();
  EXPECT_EQ(Preview.CurrentPage(), Pages - 2);
  int Printed = 0;
  Preview.PrintAction = [&](TGridPrinter&) { return ++Printed == 2; };  // first: cancelled
  Preview.show();
  Preview.PrintButton()->click();
  EXPECT_TRUE(Preview.isVisible());
  Preview.PrintButton()->click();
  EXPECT_FALSE(Preview.isVisible());
  EXPECT_EQ(Preview.result(), QDialog::Accepted);
}

TEST(SheetGridPrintTest, SettingsDialogKeepsAndSavesOnOk) {
  kv::testing::TestApp();
  QTemporaryDir Dir;
  const QString Ini = Dir.filePath("Plumbex.ini");
  TGridPrintSettings Settings;
  TGridPrintSettingsDialog Dialog(Settings);
  EXPECT_EQ(Dialog.windowTitle(), "Print settings");
  Dialog.SetSettingsFile(Ini);
  Dialog.BordersCombo()->setCurrentIndex(static_cast<int>(TPrintBorders::pbNone));
  Dialog.TitleEdit()->setText("Inventory");
  Dialog.LeftMarginSpin()->setValue(22.5);
  Dialog.LandscapeButton()->setChecked(true);
  TGridPrintSettings Previewed;
  Dialog.OnPreview = [&](const TGridPrintSettings& S) { Previewed = S; };
  for (QPushButton* B : Dialog.findChildren<QPushButton*>())
    if (B->text() == "Preview") B->click();
  EXPECT_EQ(Previewed.Title, "Inventory");
  EXPECT_EQ(Settings.Title, "");  // not before OK
  Dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
  EXPECT_EQ(Settings.Borders, TPrintBorders::pbNone);
  EXPECT_EQ(Settings.LeftMargin, 22.5);
  EXPECT_EQ(Settings.Orientation, QPageLayout::Landscape);
  EXPECT_EQ(LoadPrintSettings(Ini), Settings);
}

}  // namespace
}  // namespace kv::ui::grid
