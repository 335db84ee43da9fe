// Pictures, sizes and cache entries made to hurt: each must end in a clear
// error or be passed over, never in a crash, a hang or a wrong picture.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>
#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <future>
#include <limits>
#include <unistd.h>

#include "platform/ui/pictures/imaging/ImageProc.h"
#include "platform/ui/pictures/imaging/Jpeg2000Handler.h"
#include "platform/ui/pictures/imaging/PcxDecoder.h"
#include "platform/ui/pictures/imaging/PictureError.h"
#include "platform/ui/pictures/imaging/PictureLoader.h"
#include "platform/ui/pictures/imaging/ThumbnailCache.h"
#include "tests/platform/ui/pictures/PictureTestSupport.h"

namespace kv::ui {
namespace {

QByteArray Box(const char* Type, const QByteArray& Payload) {
  QByteArray Out(4, '\0');
  qToBigEndian<quint32>(static_cast<quint32>(8 + Payload.size()), Out.data());
  return Out + QByteArray(Type, 4) + Payload;
}

// A JP2 file whose first component is shown through a palette of Channels
// columns (8 bits each; entry 0 holds 10, 20, 30, ..., entry 1 their doubles).
QByteArray WithPalette(const QByteArray& Jp2, int Channels) {
  QByteArray Pclr(3, '\0');
  qToBigEndian<quint16>(2, Pclr.data());
  Pclr[2] = static_cast<char>(Channels);
  Pclr += QByteArray(Channels, '\x07');
  for (int Entry = 1; Entry <= 2; Entry++)
    for (int C = 0; C < Channels; C++) Pclr += static_cast<char>(10 * (C + 1) * Entry);
  QByteArray Cmap;
  for (int C = 0; C < Channels; C++) Cmap += QByteArray("\0\0\1", 3) + static_cast<char>(C);
  const QByteArray Extra = Box("pclr", Pclr) + Box("cmap", Cmap);

  QByteArray Out = Jp2;
  for (qsizetype At = 0; At + 8 <= Out.size();) {
    const quint32 Length = qFromBigEndian<quint32>(Out.constData() + At);
    if (Out.mid(At + 4, 4) == "jp2h") {
      Out.insert(At + Length, Extra);
      qToBigEndian<quint32>(static_cast<quint32>(Length + Extra.size()), Out.data() + At);
      return Out;
    }
    if (Length < 8) break;
    At += Length;
  }
  ADD_FAILURE() << "no header box";
  return Out;
}

// A palette turns one component into as many as it has columns, after the
// header was checked: three make a colour picture, more are refused.
TEST(HostileInputTest, Jpeg2000PaletteColumnsAreCountedAfterDecoding) {
  kv::testing::TestApp();
  QImage Black(4, 3, QImage::Format_RGB32);
  Black.fill(Qt::black);
  const QByteArray Plain = EncodeJpeg2000(Black, 100);

  const QImage Mapped = DecodeJpeg2000(WithPalette(Plain, 3));
  ASSERT_EQ(Mapped.size(), QSize(4, 3));
  EXPECT_EQ(Mapped.pixel(2, 1), qRgb(10, 20, 30));

  for (int Channels : {5, 40, 255}) {
    SCOPED_TRACE(Channels);
    EXPECT_THROW(DecodeJpeg2000(WithPalette(Plain, Channels)), EPictureError);
    EXPECT_THROW(LoadPicture(WithPalette(Plain, Channels)), EPictureError);
  }
}

// The peak of memory this process has used so far, in bytes.
int64_t PeakMemory() {
  rusage Usage{};
  getrusage(RUSAGE_SELF, &Usage);
  return static_cast<int64_t>(Usage.ru_maxrss) * 1024;
}

// A PCX header may claim lines far longer than the picture is wide: decoding
// holds one such line at a time, not all of them (here 126 MB for a picture
// of 480 pixels).
TEST(HostileInputTest, PcxLinePaddingCostsNoMemory) {
  kv::testing::TestApp();
  constexpr int kHeight = 480, kBytesPerLine = 65535, kPlanes = 4;
  QByteArray Pcx(128, '\0');
  Pcx[0] = 0x0A;
  Pcx[1] = 5;
  Pcx[2] = 1;
  Pcx[3] = 8;
  qToLittleEndian<quint16>(kHeight - 1, Pcx.data() + 10);
  Pcx[65] = kPlanes;
  qToLittleEndian<quint16>(kBytesPerLine, Pcx.data() + 66);
  const int64_t Total = int64_t(kHeight) * kBytesPerLine * kPlanes;
  QByteArray Runs;
  Runs.reserve((Total / 63 + 2) * 2);
  for (int64_t Left = Total; Left > 0; Left -= 63) Runs += QByteArray("\xFF\x80", 2);
  Pcx += Runs;
  Runs.clear();

  const int64_t Before = PeakMemory();
  const QImage Img = DecodePcx(Pcx);
  EXPECT_LT(PeakMemory() - Before, 32 << 20);
  ASSERT_EQ(Img.size(), QSize(1, kHeight));
  EXPECT_EQ(Img.pixel(0, kHeight - 1), qRgba(0x80, 0x80, 0x80, 0x80));
}

uint32_t Crc32(const QByteArray& Bytes) {
  uint32_t C = 0xFFFFFFFFu;
  for (char Ch : Bytes) {
    C ^= static_cast<uint8_t>(Ch);
    for (int K = 0; K < 8; K++) C = (C >> 1) ^ (0xEDB88320u & (0u - (C & 1)));
  }
  return ~C;
}

QByteArray PngChunk(const char* Type, const QByteArray& Payload) {
  QByteArray Len(4, '\0'), Crc(4, '\0');
  qToBigEndian<quint32>(static_cast<quint32>(Payload.size()), Len.data());
  const QByteArray Body = QByteArray(Type, 4) + Payload;
  qToBigEndian<quint32>(Crc32(Body), Crc.data());
  return Len + Body + Crc;
}

// A black one-bit PNG of Width x Height: a few kilobytes for 100 megapixels.
QByteArray BlackPng(int Width, int Height) {
  QByteArray Ihdr(13, '\0');
  qToBigEndian<quint32>(Width, Ihdr.data());
  qToBigEndian<quint32>(Height, Ihdr.data() + 4);
  Ihdr[8] = 1;  // bit depth, grey
  const QByteArray Raw(static_cast<qsizetype>(Height) * (1 + (Width + 7) / 8), '\0');
  return QByteArray("\x89PNG\r\n\x1A\n", 8) + PngChunk("IHDR", Ihdr) +
         PngChunk("IDAT", qCompress(Raw, 9).mid(4)) + PngChunk("IEND", {});
}

// An icon file whose directory calls its one PNG entry 16 x 16.
QByteArray IconOf(const QByteArray& Png) {
  QByteArray Ico(6 + 16, '\0');
  Ico[2] = 1;
  Ico[4] = 1;
  Ico[6] = 16;
  Ico[7] = 16;
  Ico[10] = 1;
  Ico[12] = 32;
  qToLittleEndian<quint32>(static_cast<quint32>(Png.size()), Ico.data() + 14);
  qToLittleEndian<quint32>(22, Ico.data() + 18);
  return Ico + Png;
}

// An icon's directory may call a PNG entry small that holds a picture beyond
// the limit: the entry's own header counts, in memory and in a file.
TEST(HostileInputTest, IconEntriesAreCheckedByTheirOwnSize) {
  kv::testing::TestApp();
  QTemporaryDir Dir;
  const QByteArray Small = IconOf(BlackPng(40, 30)), Large = IconOf(BlackPng(10001, 10000));
  EXPECT_EQ(LoadPicture(Small).size(), QSize(40, 30));
  EXPECT_THROW(LoadPicture(Large), EPictureError);
  const QString Path = Dir.filePath("large.ico");
  kv::testing::WriteFile(Path, Large + QByteArray(70000, '\0'));  // streamed: beyond the head
  EXPECT_THROW(LoadPictureFile(Path), EPictureError);
}

// Sizes and angles out of reach leave the picture and its undo state alone.
TEST(HostileInputTest, ExtremeSizesAndAnglesAreRefusedUnchanged) {
  kv::testing::TestApp();
  QImage Tall(1, 40000, QImage::Format_RGB32);
  Tall.fill(Qt::red);
  TImageProc Proc;
  Proc.SetImage(Tall);
  // 60,000 wide would make it 2.4 milliard pixels high.
  for (int Width : {60000, 65535, std::numeric_limits<int>::max()}) {
    SCOPED_TRACE(Width);
    EXPECT_THROW(Proc.ResampleToWidth(Width), EPictureError);
    EXPECT_EQ(Proc.Image().size(), QSize(1, 40000));
  }

  QImage Small(8, 6, QImage::Format_RGB32);
  Small.fill(Qt::blue);
  Proc.SetImage(Small);
  Proc.Rotate(90, false);
  const QImage Turned = Proc.Image();
  for (double Angle : {std::nan(""), std::numeric_limits<double>::infinity(),
                       -std::numeric_limits<double>::infinity()}) {
    SCOPED_TRACE(Angle);
    EXPECT_THROW(Proc.Rotate(Angle, true), EPictureError);
    EXPECT_EQ(Proc.Image(), Turned);
  }
  Proc.Undo();  // the state saved before the turn by 90 degrees
  EXPECT_EQ(Proc.Image().size(), QSize(8, 6));
}

// Cache entries that are no regular files are passed over: a pipe would
// block the reader for ever, a link to a folder or a device gives nothing.
TEST(HostileInputTest, CacheEntriesThatAreNoFilesArePassedOver) {
  kv::testing::TestApp();
  QTemporaryDir Dir;
  const QString Picture = Dir.filePath("p.png");
  QImage Img(20, 10, QImage::Format_RGB32);
  Img.fill(Qt::green);
  ASSERT_TRUE(Img.save(Picture));
  const TThumbnailCache Cache(Dir.filePath("cache"));
  for (const char* Flavour : {"normal", "large", "x-large", "xx-large"})
    ASSERT_TRUE(QDir().mkpath(QFileInfo(Cache.EntryPath(Picture, Flavour)).path()));

  const QString Fifo = Cache.EntryPath(Picture, "normal");
  ASSERT_EQ(mkfifo(Fifo.toLocal8Bit().constData(), 0600), 0);
  ASSERT_TRUE(QFile::link("/dev/zero", Cache.EntryPath(Picture, "large")));
  ASSERT_TRUE(QFile::link(Dir.path(), Cache.EntryPath(Picture, "x-large")));
  ASSERT_TRUE(QFile::link(Dir.filePath("missing"), Cache.EntryPath(Picture, "xx-large")));

  auto Found = std::async(std::launch::async, [&] { return Cache.Find(Picture, QSize(100, 100)); });
  if (Found.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    ADD_FAILURE() << "reading the cache blocked on a pipe";
    // Releases the reader so that the test can end.
    const int Writer = open(Fifo.toLocal8Bit().constData(), O_WRONLY | O_NONBLOCK);
    if (Writer >= 0) close(Writer);
  }
  EXPECT_FALSE(Found.get().has_value());
}

}  // namespace
}  // namespace kv::ui
