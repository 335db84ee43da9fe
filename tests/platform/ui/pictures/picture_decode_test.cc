// Reading pictures by content: every format against an independent reader's
// decoding, and damaged or oversized data refused with a clear error.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImageWriter>
#include <QtEndian>
#include <functional>

#include "platform/ui/pictures/imaging/GraphicFieldHeader.h"
#include "platform/ui/pictures/imaging/Jpeg2000Handler.h"
#include "platform/ui/pictures/imaging/PcxDecoder.h"
#include "platform/ui/pictures/imaging/PictureError.h"
#include "platform/ui/pictures/imaging/PictureLoader.h"
#include "tests/platform/ui/pictures/PictureTestSupport.h"

namespace kv::ui {
namespace {

using kv::testing::DataPath;
using kv::testing::Psnr;
using kv::testing::ReadFixture;

// Each fixture is recognised by its bytes alone and decodes to the reference
// (Pillow's or OpenJPEG's own tool's decoding).
TEST(PictureDecodeTest, EachFormatMatchesTheReferenceDecoding) {
  kv::testing::TestApp();
  struct Case {
    const char* File;
    TPictureFormat Format;
  };
  const Case Cases[] = {
      {"photo.jpg", TPictureFormat::Jpeg},       {"palette.gif", TPictureFormat::Gif},
      {"rgb24.pcx", TPictureFormat::Pcx},        {"palette8.pcx", TPictureFormat::Pcx},
      {"grey8.pcx", TPictureFormat::Pcx},        {"mono1.pcx", TPictureFormat::Pcx},
      {"planes4.pcx", TPictureFormat::Pcx},      {"pages.dcx", TPictureFormat::Dcx},
      {"rgb24.bmp", TPictureFormat::Bmp},        {"lzw.tif", TPictureFormat::Tiff},
      {"alpha.png", TPictureFormat::Png},        {"icon.ico", TPictureFormat::Ico},
      {"plain.tga", TPictureFormat::Tga},        {"rle.tga", TPictureFormat::Tga},
      {"grey.pgm", TPictureFormat::Pxm},         {"rgb.ppm", TPictureFormat::Pxm},
      {"mono.pbm", TPictureFormat::Pxm},         {"image.jp2", TPictureFormat::Jpeg2000},
      {"image.j2k", TPictureFormat::J2kCodestream}, {"mono.wbmp", TPictureFormat::Wbmp},
      {"field.bin", TPictureFormat::GraphicField},
      // Entries of 16x12, 48x40 and 32x24: the largest is the one shown.
      {"sizes.ico", TPictureFormat::Ico},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.File);
    const QByteArray Data = ReadFixture(C.File);
    EXPECT_EQ(DetectPictureFormat(Data), C.Format);
    QImage Got;
    ASSERT_NO_THROW(Got = LoadPicture(Data));
    const QImage Want(DataPath(QString(C.File) + ".ref.png"));
    ASSERT_FALSE(Want.isNull());
    EXPECT_GT(Psnr(Got, Want), 40.0);
    // The header alone tells the size where the format keeps it there.
    const TPictureInfo Info = ReadPictureInfo(Data);
    EXPECT_EQ(Info.Format, C.Format);
    if (Info.Size.isValid()) {
      EXPECT_EQ(Info.Size, Want.size());
    }
  }
}

TEST(PictureDecodeTest, DcxPagesAreReadEachFromItsOwnOffset) {
  kv::testing::TestApp();
  const QByteArray Data = ReadFixture("pages.dcx");
  ASSERT_EQ(DcxPageCount(Data), 2);
  EXPECT_GT(Psnr(DecodeDcx(Data, 0), QImage(DataPath("pages.dcx.ref.png"))), 40.0);
  EXPECT_GT(Psnr(DecodeDcx(Data, 1), QImage(DataPath("pages.dcx.2.ref.png"))), 40.0);
  EXPECT_THROW(DecodeDcx(Data, 2), EPictureError);
}

QByteArray Patched(QByteArray Data, std::function<void(QByteArray&)> Patch) {
  Patch(Data);
  return Data;
}

void PutLe16(QByteArray& D, int At, uint16_t V) { qToLittleEndian(V, D.data() + At); }
void PutLe32(QByteArray& D, int At, uint32_t V) { qToLittleEndian(V, D.data() + At); }
void PutBe32(QByteArray& D, int At, uint32_t V) { qToBigEndian(V, D.data() + At); }

// Crafted and damaged data never crashes, never allocates beyond the limits
// and is reported as EPictureError.
TEST(PictureDecodeTest, DamagedAndOversizedDataIsRefused) {
  kv::testing::TestApp();
  const QByteArray Pcx = ReadFixture("rgb24.pcx");
  const QByteArray Dcx = ReadFixture("pages.dcx");
  const QByteArray J2k = ReadFixture("image.j2k");
  const QByteArray Field = ReadFixture("field.bin");
  const QByteArray Bmp = ReadFixture("rgb24.bmp");
  const QByteArray Tga = ReadFixture("rle.tga");
  struct Case {
    const char* Name;
    QByteArray Data;
  };
  const Case Cases[] = {
      {"empty", QByteArray()},
      {"text", QByteArray("just some words, not a picture")},
      {"pcx 65535 x 65535", Patched(Pcx, [](QByteArray& D) { PutLe16(D, 8, 65534); PutLe16(D, 10, 65534); })},
      {"pcx window upside down", Patched(Pcx, [](QByteArray& D) { PutLe16(D, 4, 100); })},
      {"pcx cut in the pixels", Pcx.left(300)},
      {"pcx lines too short", Patched(Pcx, [](QByteArray& D) { PutLe16(D, 66, 2); })},
      {"pcx 3 planes of 4 bits", Patched(Pcx, [](QByteArray& D) { D[3] = 4; })},
      {"pcx unknown encoding", Patched(Pcx, [](QByteArray& D) { D[2] = 7; })},
      {"dcx page outside", Patched(Dcx, [](QByteArray& D) { PutLe32(D, 4, 0x7FFFFFFF); })},
      {"dcx page inside its table", Patched(Dcx, [](QByteArray& D) { PutLe32(D, 4, 6); })},
      {"dcx table without end", Patched(Dcx.left(8), [](QByteArray& D) { PutLe32(D, 4, 4); })},
      {"field size beyond data", Patched(Field, [](QByteArray& D) { PutLe32(D, 4, D.size()); })},
      {"field with a damaged bitmap", Field.left(40)},
      {"j2k 20000 x 20000", Patched(J2k, [](QByteArray& D) { PutBe32(D, 8, 20000); PutBe32(D, 12, 20000); })},
      {"j2k cut", J2k.left(60)},
      {"j2k tiles beginning right of the picture", Patched(J2k, [](QByteArray& D) { PutBe32(D, 32, 5); })},
      {"jp2 without code stream", ReadFixture("image.jp2").left(60)},
      {"tga cut in the runs", Tga.left(200)},
      {"tga 65535 x 65535", Patched(Tga, [](QByteArray& D) { PutLe16(D, 12, 65535); PutLe16(D, 14, 65535); })},
      {"tga unknown type", Patched(Tga, [](QByteArray& D) { D[2] = 12; })},
      {"tga colour map beyond the data", Patched(Tga, [](QByteArray& D) { D[1] = 1; D[2] = 9; D[7] = 24; D[16] = 8; PutLe16(D, 5, 65535); })},
      {"bmp 30000 x 30000", Patched(Bmp, [](QByteArray& D) { PutLe32(D, 18, 30000); PutLe32(D, 22, 30000); })},
      {"png announcing 400 megapixels", ReadFixture("huge_header.png")},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    EXPECT_THROW(LoadPicture(C.Data), EPictureError);
  }
}

// A JPEG 2000 header of a great many tiny tiles is refused before OpenJPEG
// sets up every tile (which took seconds and hundreds of megabytes).
TEST(PictureDecodeTest, Jpeg2000HeadersOfTinyTilesAreRefusedFirst) {
  const QByteArray J2k = ReadFixture("image.j2k");
  const QByteArray Tiny = Patched(J2k, [](QByteArray& D) {
    PutBe32(D, 8, 200), PutBe32(D, 12, 200), PutBe32(D, 24, 1), PutBe32(D, 28, 1);
  });
  auto ErrorOf = [](const QByteArray& D) -> std::string {
    try {
      LoadPicture(D);
    } catch (const EPictureError& E) {
      return E.what();
    }
    return "no error";
  };
  EXPECT_EQ(ErrorOf(Tiny), "The JPEG 2000 picture has too many tiles (40000)");
  // The same code stream inside a JP2 file is found and refused alike.
  const QByteArray Box = QByteArray::fromHex("0000000c6a5020200d0a870a00000014667479706a703220000000006a703220") +
                         QByteArray::fromHex("00000000") + "jp2c" + Tiny;
  EXPECT_EQ(ErrorOf(Box), ErrorOf(Tiny));
}

// Flipping any single byte of our own formats' fixtures gives a picture or
// EPictureError, never anything else.
TEST(PictureDecodeTest, FlippedBytesNeverEscapeAsOtherErrors) {
  kv::testing::TestApp();
  for (const char* File : {"planes4.pcx", "palette8.pcx", "pages.dcx", "rle.tga", "image.jp2", "field.bin"}) {
    SCOPED_TRACE(File);
    const QByteArray Data = ReadFixture(File);
    for (int I = 0; I < Data.size(); I += 7) {
      QByteArray D = Data;
      D[I] = static_cast<char>(D[I] ^ 0x5A);
      try {
        LoadPicture(D);
      } catch (const EPictureError&) {
      }
    }
  }
}

QByteArray LargeJpeg(int W, int H) {
  QImage Img(W, H, QImage::Format_RGB32);
  for (int Y = 0; Y < H; Y++)
    for (int X = 0; X < W; X++) Img.setPixel(X, Y, qRgb(X * 255 / W, Y * 255 / H, (X ^ Y) & 0x40 ? 200 : 60));
  QByteArray Out;
  QBuffer B(&Out);
  B.open(QIODevice::WriteOnly);
  QImageWriter(&B, "jpeg").write(Img);
  return Out;
}

// Reading at a panel's size fits the picture into it with its proportions and
// looks like the whole picture scaled down; small pictures are not enlarged.
TEST(PictureDecodeTest, ScaledReadingFitsTheBoxAndKeepsTheLook) {
  kv::testing::TestApp();
  const QByteArray Jpeg = LargeJpeg(1600, 1000);
  const QImage Small = LoadPicture(Jpeg, QSize(111, 100));
  EXPECT_EQ(Small.size(), QSize(111, 69));
  const QImage Full = LoadPicture(Jpeg).scaled(Small.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  EXPECT_GT(kv::testing::Psnr(Small, Full), 30.0);
  const QImage Tall = LoadPicture(ReadFixture("rgb24.pcx"), QSize(10, 30));
  EXPECT_EQ(Tall.size(), QSize(10, 7));
  EXPECT_EQ(LoadPicture(ReadFixture("photo.jpg"), QSize(500, 500)).size(), QSize(40, 30));
}

TEST(PictureDecodeTest, GraphicFieldHeaderWrapsAndUnwrapsABitmap) {
  const QByteArray Bmp = ReadFixture("rgb24.bmp");
  const QByteArray Field = WithGraphicFieldHeader(Bmp);
  EXPECT_EQ(Field, ReadFixture("field.bin"));
  EXPECT_EQ(GraphicFieldPayload(Field), Bmp);
}

}  // namespace
}  // namespace kv::ui
