// The picture grid on a screen at 200 %: panels are decoded at the screen's
// own pixels, so a picture is as sharp as at 100 % (its own program, since
// the scale is fixed when the application starts).
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>
#include <QTest>

#include "platform/ui/pictures/widgets/PictureGrid.h"
#include "tests/platform/ui/pictures/PictureTestSupport.h"

namespace kv::ui {
namespace {

// Stripes of one pixel at 1000 x 1000: any scaling in two steps blurs them.
QByteArray Stripes() {
  QImage I(1000, 1000, QImage::Format_RGB32);
  for (int Y = 0; Y < I.height(); Y++)
    for (int X = 0; X < I.width(); X++) I.setPixel(X, Y, (X / 5) % 2 ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
  QByteArray Out;
  QBuffer B(&Out);
  B.open(QIODevice::WriteOnly);
  QImageWriter(&B, "png").write(I);
  return Out;
}

TEST(PictureGridScaleTest, PanelsAreDecodedAtDevicePixels) {
  qputenv("QT_SCALE_FACTOR", "2");
  kv::testing::TestApp();
  TPictureGrid Grid;
  const QByteArray Pic = Stripes();
  Grid.SetSource(1, [&](int) { return TPictureItem{Pic, "stripes"}; });
  Grid.resize(Grid.sizeHint());
  Grid.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Grid));
  ASSERT_EQ(Grid.devicePixelRatioF(), 2.0);
  const QRect Area = Grid.PictureArea();
  const QImage Panel = Grid.PanelPicture(0);
  EXPECT_EQ(Panel.devicePixelRatio(), 2.0);
  EXPECT_EQ(Panel.width(), 2 * Area.width());
  // Drawn one image pixel to one screen pixel: the shot holds the panel's pixels.
  const QImage Shot = Grid.viewport()->grab().toImage();
  ASSERT_EQ(Shot.devicePixelRatio(), 2.0);
  const int Side = std::min(Area.width(), Area.height());
  const QPoint At = 2 * (Area.topLeft() + QPoint((Area.width() - Side) / 2, (Area.height() - Side) / 2));
  int Same = 0, Count = 0;
  for (int X = 0; X < Panel.width(); X += 3, Count++)
    Same += Shot.pixelColor(At + QPoint(X, Panel.height() / 2)) == Panel.pixelColor(X, Panel.height() / 2);
  EXPECT_GT(Same, Count * 9 / 10) << Same << " of " << Count;
}

}  // namespace
}  // namespace kv::ui
