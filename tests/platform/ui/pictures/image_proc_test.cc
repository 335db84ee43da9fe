// Resampling and rotation against Pillow's results, and the one level of undo.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "platform/ui/pictures/imaging/ImageProc.h"
#include "platform/ui/pictures/imaging/PictureError.h"
#include "tests/platform/ui/pictures/PictureTestSupport.h"

namespace kv::ui {
namespace {

using kv::testing::DataPath;
using kv::testing::Psnr;
using kv::testing::RunPillow;

// A picture with smooth areas and hard edges, larger than the fixtures so
// that one pixel of difference at the borders weighs little.
QImage Photo() {
  return QImage(DataPath("photo.jpg.ref.png"))
      .convertToFormat(QImage::Format_RGB32)
      .scaled(120, 90, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

TEST(ImageProcTest, ResampleMatchesPillow) {
  kv::testing::TestApp();
  QTemporaryDir Dir;
  const QString Src = Dir.filePath("src.png");
  ASSERT_TRUE(Photo().save(Src));
  struct Case {
    int W, H;
  };
  for (const Case& C : {Case{60, 45}, Case{200, 150}, Case{37, 90}}) {
    SCOPED_TRACE(std::to_string(C.W) + "x" + std::to_string(C.H));
    TImageProc Proc;
    Proc.SetImage(Photo());
    Proc.Resample(C.W, C.H);
    ASSERT_EQ(Proc.Image().size(), QSize(C.W, C.H));
    const QString Out = Dir.filePath("resized.png");
    ASSERT_TRUE(RunPillow({"resize", Src, QString::number(C.W), QString::number(C.H), Out}));
    EXPECT_GT(Psnr(Proc.Image(), QImage(Out)), 35.0);
  }
}

TEST(ImageProcTest, RotateMatchesPillowWithAndWithoutAntiAliasing) {
  kv::testing::TestApp();
  QTemporaryDir Dir;
  const QString Src = Dir.filePath("src.png");
  ASSERT_TRUE(Photo().save(Src));
  struct Case {
    double Angle;
    bool Smooth;
    double MinPsnr;
  };
  for (const Case& C : {Case{90, false, 1e9}, Case{-90, true, 1e9}, Case{180, false, 1e9},
                        Case{30, true, 30.0}, Case{-45, false, 40.0}, Case{355, true, 28.0}}) {
    SCOPED_TRACE(std::to_string(C.Angle) + (C.Smooth ? " smooth" : " nearest"));
    TImageProc Proc;
    Proc.SetImage(Photo());
    Proc.Rotate(C.Angle, C.Smooth);
    const QString Out = Dir.filePath("rotated.png");
    ASSERT_TRUE(RunPillow({"rotate", Src, QString::number(C.Angle), C.Smooth ? "1" : "0", Out}));
    const QImage Theirs(Out);
    ASSERT_EQ(Proc.Image().size(), Theirs.size());
    EXPECT_GE(Psnr(Proc.Image(), Theirs), C.MinPsnr);
  }
}

// Undo brings back the exact picture from before the last rotation, once;
// the rotation that follows an undo starts from that picture again, so angles
// never add up.
TEST(ImageProcTest, UndoRestoresThePictureBeforeTheLastRotation) {
  kv::testing::TestApp();
  TImageProc Proc;
  int Changes = 0;
  Proc.OnChange = [&] { Changes++; };
  const QImage Original = Photo();
  Proc.SetImage(Original);
  EXPECT_FALSE(Proc.CanUndo());
  Proc.Rotate(0, true);
  EXPECT_FALSE(Proc.CanUndo());
  Proc.Rotate(25, true);
  ASSERT_TRUE(Proc.CanUndo());
  Proc.Undo();
  EXPECT_EQ(Proc.Image(), Original);
  EXPECT_FALSE(Proc.CanUndo());
  Proc.Undo();
  EXPECT_EQ(Proc.Image(), Original);

  Proc.Rotate(10, false);
  const QImage Ten = Proc.Image();
  Proc.Undo();
  Proc.Rotate(10, false);
  EXPECT_EQ(Proc.Image(), Ten);
  EXPECT_EQ(Changes, 6);  // set, rotate, undo, rotate, undo, rotate
}

// A size of 0 or less, or beyond the limits, is refused and the picture stays.
TEST(ImageProcTest, ResampleRefusesSizesOutsideTheLimits) {
  kv::testing::TestApp();
  TImageProc Proc;
  Proc.SetImage(Photo());
  for (QSize S : {QSize(0, 10), QSize(10, 0), QSize(-5, 20), QSize(0, 0), QSize(20000, 20000)}) {
    SCOPED_TRACE(std::to_string(S.width()) + "x" + std::to_string(S.height()));
    EXPECT_THROW(Proc.Resample(S.width(), S.height()), EPictureError);
    EXPECT_EQ(Proc.Image(), Photo());
  }
  Proc.ResampleToWidth(60);
  EXPECT_EQ(Proc.Image().size(), QSize(60, 45));
}

}  // namespace
}  // namespace kv::ui
