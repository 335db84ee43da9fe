// Printing and export of a diagram, checked with tools the team did not
// write: poppler's pdftotext reads the PDF's text and pdftoppm draws its page.
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "platform/ui/diagram/editor/DiagramPrinting.h"
#include "tests/platform/ui/diagram/DiagramTestSupport.h"

namespace kv::ui::diagram {
namespace {

using namespace testing;

QByteArray RunTool(const QString& Program, const QStringList& Args) {
  QProcess P;
  P.start(Program, Args);
  EXPECT_TRUE(P.waitForFinished(60000)) << Program.toStdString() << " did not run (poppler-utils missing?)";
  EXPECT_EQ(P.exitCode(), 0) << Program.toStdString() << ": " << P.readAllStandardError().toStdString();
  return P.readAllStandardOutput();
}

struct TPixels {
  int Red = 0, Green = 0, MarkBlue = 0;
};

// Counts pure-ish reds and greens, and the blue of selection marks.
TPixels Count(const QImage& Image) {
  TPixels N;
  const QImage I = Image.convertToFormat(QImage::Format_RGB32);
  for (int Y = 0; Y < I.height(); ++Y)
    for (int X = 0; X < I.width(); ++X) {
      const QColor C = I.pixelColor(X, Y);
      if (C.red() > 200 && C.green() < 60 && C.blue() < 60) ++N.Red;
      if (C.green() > 150 && C.red() < 60 && C.blue() < 60) ++N.Green;
      if (C.blue() > 150 && C.red() < 60 && C.green() < 60) ++N.MarkBlue;
    }
  return N;
}

struct DiagramPrintingTest : ::testing::Test {
  DiagramPrintingTest() {
    TDiagram D;
    TDiagramBlock Text = MakeBlock(1, TBlockShape::Process, {40, 40, 220, 80}, "Quarterly Plan");
    TDiagramBlock Red = MakeBlock(2, TBlockShape::Ellipse, {400, 60, 100, 60});
    Red.Style.ShapeColor = Qt::red;
    TDiagramBlock Pic = MakeBlock(3, TBlockShape::Rectangle, {100, 250, 80, 80}, "");
    QImage Green(8, 8, QImage::Format_RGB32);
    Green.fill(QColor(0, 200, 0));
    D.Blocks = {Text, Red, Pic};
    D.Links = {MakeLink(4, {1, 1, {}}, {2, 3, TArrowShape::SolidArrow})};
    W.Control->SetDiagram(D);
    W.Control->SelectIds({3});
    W.Control->SetPicture(Green);
    W.Control->SelectAll();  // selection marks must not reach paper
  }
  TShownControl W;
  QTemporaryDir Dir;
};

TEST_F(DiagramPrintingTest, PdfExportHoldsTheTextAndDrawsTheBlocks) {
  const QString Pdf = Dir.filePath("diagram.pdf");
  ASSERT_TRUE(W.Control->ExportPdf(Pdf));
  EXPECT_TRUE(RunTool("pdftotext", {Pdf, "-"}).contains("Quarterly Plan"));
  RunTool("pdftoppm", {"-r", "48", "-png", "-singlefile", Pdf, Dir.filePath("page")});
  const QImage Page(Dir.filePath("page.png"));
  ASSERT_FALSE(Page.isNull());
  EXPECT_NEAR(Page.height() / double(Page.width()), 297.0 / 210, 0.01);  // A4
  const TPixels N = Count(Page);
  EXPECT_GT(N.Red, 1000);   // the ellipse at natural size: about 50 x 30 px, filled
  EXPECT_GT(N.Green, 800);  // the picture, scaled into its 80 x 80 block
  EXPECT_EQ(N.MarkBlue, 0);
  const QString Info = QString::fromUtf8(RunTool("pdfinfo", {Pdf}));
  EXPECT_TRUE(Info.contains(QRegularExpression("Pages:\\s+1\\n"))) << Info.toStdString();
}

TEST_F(DiagramPrintingTest, PrinterOutputToPdfMatchesTheDiagram) {
  QPrinter Printer(QPrinter::HighResolution);
  Printer.setOutputFormat(QPrinter::PdfFormat);
  const QString Pdf = Dir.filePath("printed.pdf");
  Printer.setOutputFileName(Pdf);
  W.Control->Print(Printer);
  EXPECT_TRUE(RunTool("pdftotext", {Pdf, "-"}).contains("Quarterly Plan"));
  RunTool("pdftoppm", {"-r", "48", "-png", "-singlefile", Pdf, Dir.filePath("printed")});
  const TPixels N = Count(QImage(Dir.filePath("printed.png")));
  EXPECT_GT(N.Red, 1000);
  EXPECT_EQ(N.MarkBlue, 0);
}

TEST_F(DiagramPrintingTest, PngExportPlacesBlocksWhereTheSceneHasThem) {
  const QString Png = Dir.filePath("diagram.png");
  ASSERT_TRUE(W.Control->ExportPng(Png));
  const QImage Image(Png);
  const QRectF Area = DiagramArea(*W.Control->Scene());
  ASSERT_EQ(Image.size(), Area.size().toSize());
  auto At = [&](QPointF Scene) { return Image.pixelColor((Scene - Area.topLeft()).toPoint()); };
  EXPECT_EQ(At({450, 90}), QColor(Qt::red));       // inside the ellipse
  EXPECT_EQ(At({140, 290}), QColor(0, 200, 0));    // inside the picture
  EXPECT_EQ(At({150, 200}), QColor(Qt::white));    // between blocks
  EXPECT_EQ(Count(Image).MarkBlue, 0);
  // A file that cannot be written is reported.
  EXPECT_FALSE(W.Control->ExportPng(Dir.filePath("missing/folder/x.png")));
  EXPECT_FALSE(W.Control->ExportPdf(Dir.filePath("missing/folder/x.pdf")));
}

// The preview shows the diagram on one page and closes without printing.
TEST_F(DiagramPrintingTest, PreviewShowsOnePage) {
  int Pages = -1;
  kv::testing::OnNextModal([&](QWidget* Dialog) {
    if (auto* Preview = Dialog->findChild<QPrintPreviewWidget*>()) Pages = Preview->pageCount();
    Dialog->close();
  });
  W.Control->PrintPreview();
  EXPECT_EQ(Pages, 1);
}

}  // namespace
}  // namespace kv::ui::diagram
