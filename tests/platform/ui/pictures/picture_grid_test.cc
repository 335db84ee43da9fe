// The picture grid driven offscreen: panel layout, lazy decoding at panel
// size, choosing panels with mouse and keys, and dropped files.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QElapsedTimer>
#include <QImageWriter>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <limits>

#include "platform/ui/pictures/widgets/PictureGrid.h"
#include "tests/platform/ui/pictures/PictureTestSupport.h"

namespace kv::ui {
namespace {

using kv::testing::ReadFixture;

QByteArray Jpeg(int W, int H, QColor C) {
  QImage I(W, H, QImage::Format_RGB32);
  I.fill(C);
  QByteArray Out;
  QBuffer B(&Out);
  B.open(QIODevice::WriteOnly);
  QImageWriter(&B, "jpeg").write(I);
  return Out;
}

// A shown grid of Cols x Rows panels over Count pictures; Asked counts the
// source's calls.
struct ShownGrid {
  bool AppMade = (kv::testing::TestApp(), true);  // before any widget
  TPictureGrid Grid;
  QList<int> Asked;
  ShownGrid(int Cols, int Rows, int Count, std::function<TPictureItem(int)> Item) {
    Grid.setFrameShape(QFrame::NoFrame);
    Grid.SetColCount(Cols);
    Grid.SetRowCount(Rows);
    Grid.SetSource(Count, [this, Item](int I) {
      Asked.append(I);
      return Item(I);
    });
    Grid.resize(Grid.sizeHint());
    Grid.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&Grid));
  }
  void Paint() {
    Grid.viewport()->repaint();
  }
};

// Panels of 111 x 140 in the given columns and rows; only the panels shown
// are asked for and decoded, each once; scrolling asks for the next row.
TEST(PictureGridTest, ShowsColumnsTimesRowsAndDecodesOnlyWhatShows) {
  const QByteArray Pic = ReadFixture("photo.jpg");
  ShownGrid G(3, 2, 100, [&](int I) { return TPictureItem{Pic, QString("picture %1").arg(I)}; });
  EXPECT_EQ(G.Grid.viewport()->height(), 2 * 140);
  EXPECT_GE(G.Grid.viewport()->width(), 3 * 111);
  G.Paint();
  G.Paint();
  EXPECT_EQ(G.Grid.DecodedCount(), 6);
  QList<int> Sorted = G.Asked;
  std::sort(Sorted.begin(), Sorted.end());
  EXPECT_EQ(Sorted, QList<int>({0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(G.Grid.PanelRect(4), QRect(111, 140, 111, 140));
  EXPECT_TRUE(G.Grid.PanelRect(6).isEmpty());

  G.Grid.SetTopRow(1);
  G.Paint();
  EXPECT_EQ(G.Grid.DecodedCount(), 9);
  EXPECT_EQ(G.Grid.PanelRect(6), QRect(0, 140, 111, 140));
  EXPECT_EQ(G.Grid.verticalScrollBar()->maximum(), 34 - 2);
}

// A large JPEG is read at the panel's size; a damaged picture leaves its
// panel empty with its caption, and the grid goes on.
TEST(PictureGridTest, DecodesAtPanelSizeAndSurvivesDamagedPictures) {
  const QByteArray Big = Jpeg(2400, 1600, Qt::darkRed);
  ShownGrid G(2, 1, 2, [&](int I) {
    return I == 0 ? TPictureItem{Big, "big"} : TPictureItem{ReadFixture("rgb24.pcx").left(150), "broken"};
  });
  const QRect Area = G.Grid.PictureArea();
  EXPECT_EQ(Area.width(), 111 - 8);
  EXPECT_GT(Area.height(), 80);
  const QImage Panel = G.Grid.PanelPicture(0);
  EXPECT_EQ(Panel.width(), Area.width());
  EXPECT_LE(Panel.height(), Area.height());
  EXPECT_TRUE(G.Grid.PanelPicture(1).isNull());
  G.Paint();
  const QImage Shot = G.Grid.viewport()->grab().toImage();
  EXPECT_EQ(Shot.pixelColor(55, 60), QColor(Qt::darkRed));
  EXPECT_EQ(G.Grid.DecodedCount(), 2);
}

// Clicks choose a panel, a double click asks to open it, keys move the
// choice and scroll it into view.
TEST(PictureGridTest, MouseAndKeysChooseAPanel) {
  ShownGrid G(2, 2, 7, [](int I) { return TPictureItem{QByteArray(), QString::number(I)}; });
  QSignalSpy Clicks(&G.Grid, &TPictureGrid::Clicked);
  QSignalSpy Opens(&G.Grid, &TPictureGrid::DoubleClicked);
  EXPECT_EQ(G.Grid.CurrentIndex(), 0);
  QTest::mouseClick(G.Grid.viewport(), Qt::LeftButton, {}, QPoint(150, 200));
  EXPECT_EQ(G.Grid.CurrentIndex(), 3);
  ASSERT_EQ(Clicks.count(), 1);
  EXPECT_EQ(Clicks[0][0].toInt(), 3);
  QTest::mouseDClick(G.Grid.viewport(), Qt::LeftButton, {}, QPoint(10, 10));
  ASSERT_EQ(Opens.count(), 1);
  EXPECT_EQ(Opens[0][0].toInt(), 0);
  // Clicking past the last picture (row 3 holds only picture 6) chooses nothing.
  G.Grid.SetTopRow(2);
  QTest::mouseClick(G.Grid.viewport(), Qt::LeftButton, {}, QPoint(150, 150));
  EXPECT_EQ(G.Grid.CurrentIndex(), 0);

  G.Grid.SetTopRow(0);
  G.Grid.SetCurrentIndex(1);
  QTest::keyClick(&G.Grid, Qt::Key_Down);
  QTest::keyClick(&G.Grid, Qt::Key_Down);
  EXPECT_EQ(G.Grid.CurrentIndex(), 5);
  EXPECT_EQ(G.Grid.TopRow(), 1);
  QTest::keyClick(&G.Grid, Qt::Key_Down);
  EXPECT_EQ(G.Grid.CurrentIndex(), 6);  // stops at the last picture
  QTest::keyClick(&G.Grid, Qt::Key_Left);
  EXPECT_EQ(G.Grid.CurrentIndex(), 5);
}

// Dropped local files are handed on in order; other URLs are left out.
TEST(PictureGridTest, DroppedFilesAreHandedOn) {
  ShownGrid G(1, 1, 0, [](int) { return TPictureItem{}; });
  QSignalSpy Drops(&G.Grid, &TPictureGrid::FilesDropped);
  QMimeData Mime;
  Mime.setUrls({QUrl::fromLocalFile("/tmp/b.jpg"), QUrl("https://example.invalid/x.png"),
                QUrl::fromLocalFile("/tmp/a folder/c.pcx")});
  QDragEnterEvent Enter(QPoint(10, 10), Qt::CopyAction, &Mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(G.Grid.viewport(), &Enter);
  EXPECT_TRUE(Enter.isAccepted());
  QDropEvent Drop(QPointF(10, 10), Qt::CopyAction, &Mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(G.Grid.viewport(), &Drop);
  ASSERT_EQ(Drops.count(), 1);
  EXPECT_EQ(Drops[0][0].toStringList(), QStringList({"/tmp/b.jpg", "/tmp/a folder/c.pcx"}));

  QMimeData Text;
  Text.setText("not files");
  QDragEnterEvent Refused(QPoint(10, 10), Qt::CopyAction, &Text, Qt::LeftButton, Qt::NoModifier);
  Refused.setAccepted(false);
  QApplication::sendEvent(G.Grid.viewport(), &Refused);
  EXPECT_FALSE(Refused.isAccepted());
}

// Counts near the top of int: the last panel is reached, shown and chosen
// by key, and panels far from the view have no place; a grid asked for more
// columns or rows than a screen holds asks for no more than a widget may be.
TEST(PictureGridTest, HugeCountsKeepTheirArithmeticInRange) {
  constexpr int kTop = std::numeric_limits<int>::max();
  ShownGrid G(3, 2, kTop, [](int I) { return TPictureItem{{}, QString::number(I)}; });
  G.Grid.SetCurrentIndex(kTop - 1);
  G.Paint();
  EXPECT_EQ(G.Grid.TopRow(), (kTop - 1) / 3 - 1);
  EXPECT_FALSE(G.Grid.PanelRect(kTop - 1).isEmpty());
  EXPECT_TRUE(G.Grid.PanelRect(0).isEmpty());
  QTest::keyClick(&G.Grid, Qt::Key_Down);
  EXPECT_EQ(G.Grid.CurrentIndex(), kTop - 1);
  G.Grid.SetCurrentIndex(0);
  EXPECT_TRUE(G.Grid.PanelRect(kTop - 1).isEmpty());

  G.Grid.SetPanelSize(QSize(100000, 100000));
  EXPECT_TRUE(G.Grid.PanelRect(kTop - 1).isEmpty());
  G.Grid.SetColCount(kTop);
  G.Grid.SetRowCount(kTop);
  EXPECT_EQ(G.Grid.sizeHint(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
  G.Grid.SetCurrentIndex(5);
  QTest::keyClick(&G.Grid, Qt::Key_Down);
  EXPECT_EQ(G.Grid.CurrentIndex(), kTop - 1);
  // Painting visits the panels in view, not every column of a row.
  G.Grid.SetCurrentIndex(0);
  QElapsedTimer Clock;
  Clock.start();
  G.Paint();
  EXPECT_LT(Clock.elapsed(), 5000);
  EXPECT_FALSE(G.Grid.PanelRect(0).isEmpty());
}

}  // namespace
}  // namespace kv::ui
