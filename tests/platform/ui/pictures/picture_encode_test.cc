// Writing pictures: our BMP and JPEG read back by Pillow, JPEG 2000 read back
// by OpenJPEG's own tool, and the colour depths of thumbnails.
#include <gtest/gtest.h>

#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include "platform/ui/pictures/imaging/ColorDepth.h"
#include "platform/ui/pictures/imaging/Jpeg2000Handler.h"
#include "platform/ui/pictures/imaging/PictureEncoder.h"
#include "platform/ui/pictures/imaging/PictureError.h"
#include "platform/ui/pictures/imaging/PictureLoader.h"
#include "tests/platform/ui/pictures/PictureTestSupport.h"

namespace kv::ui {
namespace {

using kv::testing::DataPath;
using kv::testing::Psnr;
using kv::testing::ReadFixture;
using kv::testing::RunPillow;
using kv::testing::WriteFile;

QImage Scene() { return QImage(DataPath("rgb24.bmp.ref.png")).convertToFormat(QImage::Format_RGB32); }

// Pillow reads what we write: BMP in every depth a view may hold, and JPEG.
TEST(PictureEncodeTest, PillowReadsOurBmpAndJpeg) {
  kv::testing::TestApp();
  QTemporaryDir Dir;
  const QImage Src = Scene();
  struct Case {
    const char* Name;
    QImage Image;
    bool Jpeg;
    double MinPsnr;
  };
  const Case Cases[] = {
      {"rgb32.bmp", Src, false, 1e9},
      {"indexed8.bmp", Src.convertToFormat(QImage::Format_Indexed8), false, 1e9},
      {"rgb16.bmp", Src.convertToFormat(QImage::Format_RGB16), false, 1e9},
      {"argb.bmp", Src.convertToFormat(QImage::Format_ARGB32), false, 1e9},
      // The scene's one-pixel lines and pure colours are hard on JPEG: Pillow's
      // own JPEG of it at quality 90 reaches 17.9 dB.
      {"q90.jpg", Src, true, 17.0},
      {"indexed8.jpg", Src.convertToFormat(QImage::Format_Indexed8), true, 17.0},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    const QString In = Dir.filePath(C.Name), Out = In + ".png";
    const QByteArray Bytes = C.Jpeg ? EncodeJpeg(C.Image) : EncodeBmp(C.Image);
    WriteFile(In, Bytes);
    ASSERT_TRUE(RunPillow({"decode", In, Out}));
    const QImage Theirs(Out);
    // A BMP holds the picture's own pixels exactly; Pillow and we read a JPEG alike.
    EXPECT_GE(Psnr(Theirs, C.Image.convertToFormat(QImage::Format_RGB32)), C.MinPsnr);
    EXPECT_GT(Psnr(Theirs, LoadPicture(Bytes)), 40.0);
  }
  EXPECT_THROW(EncodeBmp(QImage()), EPictureError);
}

QString OpjDecompress(const QString& In, const QString& Out) {
  QProcess P;
  P.start("opj_decompress", {"-i", In, "-o", Out});
  if (!P.waitForFinished(60000) || P.exitCode() != 0) return P.readAllStandardError();
  return {};
}

// Our JPEG 2000 files read by OpenJPEG's own tool: lossless exactly, lossy
// closely; and our reader gives back the same pictures.
TEST(PictureEncodeTest, Jpeg2000RoundTripThroughOpjDecompress) {
  kv::testing::TestApp();
  QTemporaryDir Dir;
  QImage Alpha = QImage(DataPath("alpha.png.ref.png")).convertToFormat(QImage::Format_ARGB32);
  const QImage Smooth = QImage(DataPath("photo.jpg.ref.png"))
                            .convertToFormat(QImage::Format_RGB32)
                            .scaled(160, 120, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  struct Case {
    const char* Name;
    QImage Image;
    int Quality;
    double MinPsnr;
  };
  const Case Cases[] = {
      {"lossless.jp2", Scene(), -1, 1e9},
      {"alpha.jp2", Alpha, 100, 1e9},
      {"lossy.jp2", Smooth, 80, 30.0},
      {"tiny.jp2", Scene().copy(0, 0, 3, 2), -1, 1e9},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    const QByteArray Bytes = EncodeJpeg2000(C.Image, C.Quality);
    EXPECT_EQ(DetectPictureFormat(Bytes), TPictureFormat::Jpeg2000);
    const QString In = Dir.filePath(C.Name), Out = In + ".png";
    WriteFile(In, Bytes);
    const QString Error = OpjDecompress(In, Out);
    ASSERT_TRUE(Error.isEmpty()) << Error.toStdString();
    const QImage Theirs(Out);
    EXPECT_GE(Psnr(Theirs, C.Image), C.MinPsnr);
    EXPECT_EQ(Psnr(LoadPicture(Bytes), Theirs), std::numeric_limits<double>::infinity());
  }
}

// Each thumbnail depth has its Qt format, and a 4-bit picture keeps to 16 colours.
TEST(PictureEncodeTest, ColourDepthsMapToQtFormats) {
  kv::testing::TestApp();
  const QImage Src = Scene();
  struct Case {
    int Choice;
    int Bits;
    QImage::Format Format;
  };
  const Case Cases[] = {{0, 4, QImage::Format_Indexed8}, {1, 8, QImage::Format_Indexed8},
                        {2, 16, QImage::Format_RGB16},   {3, 24, QImage::Format_RGB888},
                        {4, 32, QImage::Format_RGB32},   {-1, 32, QImage::Format_RGB32}};
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Bits);
    EXPECT_EQ(ColorDepthOfChoice(C.Choice), C.Bits);
    const QImage Out = ConvertToDepth(Src, C.Bits);
    EXPECT_EQ(Out.format(), C.Format);
    EXPECT_EQ(Out.size(), Src.size());
    if (C.Bits == 4) {
      QSet<QRgb> Used;
      for (int Y = 0; Y < Out.height(); Y++)
        for (int X = 0; X < Out.width(); X++) Used.insert(Out.pixel(X, Y));
      EXPECT_LE(Used.size(), 16);
    }
    if (C.Bits >= 24) {
      EXPECT_EQ(Psnr(Out, Src), std::numeric_limits<double>::infinity());
    }
  }
}

}  // namespace
}  // namespace kv::ui
