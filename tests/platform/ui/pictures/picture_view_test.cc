// The picture view driven offscreen: fitting and zoom, the caption corner, the
// selection under the mouse, editing through its processing and storing back.
#include <gtest/gtest.h>

#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include "platform/ui/pictures/imaging/PictureError.h"
#include "platform/ui/pictures/imaging/PictureLoader.h"
#include "platform/ui/pictures/widgets/PictureView.h"
#include "tests/platform/ui/pictures/PictureTestSupport.h"

namespace kv::ui {
namespace {

using kv::testing::DataPath;
using kv::testing::Psnr;
using kv::testing::ReadFixture;

QImage Solid(int W, int H, QColor C) {
  QImage I(W, H, QImage::Format_RGB32);
  I.fill(C);
  return I;
}

// A shown view of a fixed viewport size.
struct ShownView {
  bool AppMade = (kv::testing::TestApp(), true);  // before any widget
  TPictureView View;
  explicit ShownView(QSize Viewport) {
    View.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    View.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    View.setFrameShape(QFrame::NoFrame);
    View.resize(Viewport);
    View.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&View));
    EXPECT_EQ(View.viewport()->size(), Viewport);
  }
  QImage Screen() { return View.viewport()->grab().toImage(); }
};

TEST(PictureViewTest, FitAndZoomDecideTheScaleAndScrolling) {
  ShownView S(QSize(200, 100));
  struct Case {
    QSize Picture;
    bool Fit;
    double Zoom;
    double Scale;
  };
  const Case Cases[] = {{{400, 100}, true, 100, 0.5},   // shrunk to the width
                        {{50, 50}, true, 100, 2.0},     // grown to the height
                        {{50, 50}, false, 250, 2.5},    // zoom while not fitting
                        {{50, 50}, false, 0, 1.0},      // zoom 0 is ignored
                        {{50, 50}, false, -20, 1.0}};
  for (const Case& C : Cases) {
    SCOPED_TRACE(std::to_string(C.Picture.width()) + " zoom " + std::to_string(C.Zoom));
    S.View.SetZoom(100);
    S.View.SetPicture(Solid(C.Picture.width(), C.Picture.height(), Qt::red));
    S.View.SetFit(C.Fit);
    S.View.SetZoom(C.Zoom);
    EXPECT_DOUBLE_EQ(S.View.DisplayScale(), C.Scale);
  }
  // At 400% the 50 x 50 picture (200 x 200 on screen) scrolls down by 100.
  S.View.SetZoom(400);
  EXPECT_EQ(S.View.horizontalScrollBar()->maximum(), 0);
  EXPECT_EQ(S.View.verticalScrollBar()->maximum(), 100);
  S.View.verticalScrollBar()->setValue(100);
  EXPECT_EQ(S.View.ToPicture(QPointF(100, 0)), QPointF(25, 25));
}

// The picture is painted where the view says, with the caption over its top
// left corner.
TEST(PictureViewTest, PaintsThePictureCentredAndTheCaptionInTheCorner) {
  ShownView S(QSize(200, 100));
  QImage Pic = Solid(100, 100, Qt::blue);
  S.View.SetPicture(Pic);  // fitted: 100 x 100 centred, x 50..149
  QImage Shot = S.Screen();
  EXPECT_EQ(Shot.pixelColor(100, 50), QColor(Qt::blue));
  EXPECT_NE(Shot.pixelColor(20, 50), QColor(Qt::blue));
  EXPECT_EQ(S.View.PictureOrigin(), QPointF(50, 0));

  S.View.SetPicture(Solid(200, 100, Qt::blue));
  const QImage Plain = S.Screen();
  S.View.SetCaption("4711");
  const QImage Captioned = S.Screen();
  int Changed = 0, ChangedFarAway = 0;
  for (int Y = 0; Y < 100; Y++)
    for (int X = 0; X < 200; X++)
      if (Plain.pixel(X, Y) != Captioned.pixel(X, Y)) (X < 60 && Y < 30 ? Changed : ChangedFarAway)++;
  EXPECT_GT(Changed, 20);
  EXPECT_EQ(ChangedFarAway, 0);
}

// Drawing, moving and sizing the selection with the mouse, kept inside the
// picture; a plain click drops it and says Clicked.
TEST(PictureViewTest, SelectionFollowsTheMouse) {
  ShownView S(QSize(200, 100));
  S.View.SetPicture(Solid(200, 100, Qt::green));  // scale 1, origin 0,0
  QWidget* V = S.View.viewport();
  QSignalSpy Clicks(&S.View, &TPictureView::Clicked);
  QSignalSpy Doubles(&S.View, &TPictureView::DoubleClicked);

  // Draw from (20,10) to (60,40).
  QTest::mousePress(V, Qt::LeftButton, {}, QPoint(20, 10));
  QTest::mouseMove(V, QPoint(40, 30));
  QTest::mouseMove(V, QPoint(60, 40));
  QTest::mouseRelease(V, Qt::LeftButton, {}, QPoint(60, 40));
  EXPECT_EQ(S.View.Selection(), QRect(QPoint(20, 10), QSize(40, 30)));

  // Move it by (+30, +5) from inside.
  QTest::mousePress(V, Qt::LeftButton, {}, QPoint(30, 20));
  QTest::mouseMove(V, QPoint(45, 22));
  QTest::mouseMove(V, QPoint(60, 25));
  QTest::mouseRelease(V, Qt::LeftButton, {}, QPoint(60, 25));
  EXPECT_EQ(S.View.Selection(), QRect(QPoint(50, 15), QSize(40, 30)));

  // Moving far to the right stops at the picture's edge.
  QTest::mousePress(V, Qt::LeftButton, {}, QPoint(70, 30));
  QTest::mouseMove(V, QPoint(150, 30));
  QTest::mouseMove(V, QPoint(199, 30));
  QTest::mouseRelease(V, Qt::LeftButton, {}, QPoint(199, 30));
  EXPECT_EQ(S.View.Selection(), QRect(QPoint(160, 15), QSize(40, 30)));

  // The bottom right corner sizes it; the top left stays.
  QTest::mousePress(V, Qt::LeftButton, {}, QPoint(200, 45));
  QTest::mouseMove(V, QPoint(190, 60));
  QTest::mouseMove(V, QPoint(180, 70));
  QTest::mouseRelease(V, Qt::LeftButton, {}, QPoint(180, 70));
  EXPECT_EQ(S.View.Selection(), QRect(QPoint(160, 15), QSize(20, 55)));
  EXPECT_EQ(Clicks.count(), 0);

  // A click outside drops it.
  QTest::mouseClick(V, Qt::LeftButton, {}, QPoint(10, 90));
  EXPECT_TRUE(S.View.Selection().isEmpty());
  EXPECT_EQ(Clicks.count(), 1);
  QTest::mouseDClick(V, Qt::LeftButton, {}, QPoint(10, 90));
  EXPECT_EQ(Doubles.count(), 1);

  // A selection set from outside is clipped to the picture.
  S.View.SetSelection(QRect(-10, -10, 50, 500));
  EXPECT_EQ(S.View.Selection(), QRect(0, 0, 40, 100));
}

// Loaded by content, edited through the processing, stored back as BMP (or
// JPEG for thumbnail views) that reads as the edited picture.
TEST(PictureViewTest, EditsAreStoredBackAsBmpOrJpeg) {
  ShownView S(QSize(200, 150));
  QSignalSpy Changes(&S.View, &TPictureView::PictureChanged);
  S.View.LoadFromData(ReadFixture("rgb24.pcx"));
  EXPECT_FALSE(S.View.Modified());
  EXPECT_GT(Psnr(S.View.Picture(), QImage(DataPath("rgb24.pcx.ref.png"))), 40.0);

  S.View.ImageProc().ResampleToWidth(200);
  S.View.ImageProc().Rotate(90, true);
  EXPECT_TRUE(S.View.Modified());
  EXPECT_EQ(S.View.Picture().size(), QSize(150, 200));
  EXPECT_GE(Changes.count(), 3);

  const QByteArray Bmp = S.View.SaveToData();
  EXPECT_EQ(DetectPictureFormat(Bmp), TPictureFormat::Bmp);
  EXPECT_EQ(Psnr(LoadPicture(Bmp), S.View.Picture()), std::numeric_limits<double>::infinity());
  S.View.SetStoreFormat(TPictureView::TStoreFormat::Jpeg);
  const QByteArray Jpeg = S.View.SaveToData();
  EXPECT_EQ(DetectPictureFormat(Jpeg), TPictureFormat::Jpeg);
  EXPECT_GT(Psnr(LoadPicture(Jpeg), S.View.Picture()), 25.0);

  // Data that is no picture empties the view and says why.
  EXPECT_THROW(S.View.LoadFromData("no picture here"), EPictureError);
  EXPECT_TRUE(S.View.Picture().isNull());
  EXPECT_TRUE(S.View.SaveToData().isEmpty());
}

}  // namespace
}  // namespace kv::ui
