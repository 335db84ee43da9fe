#include "platform/ui/pictures/imaging/PictureLoader.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <algorithm>
#include <cstdint>
#include <string>

#include "platform/ui/pictures/imaging/GraphicFieldHeader.h"
#include "platform/ui/pictures/imaging/Jpeg2000Handler.h"
#include "platform/ui/pictures/imaging/PcxDecoder.h"
#include "platform/ui/pictures/imaging/PictureError.h"
#include "platform/ui/pictures/imaging/PictureLimits.h"
#include "platform/ui/pictures/imaging/TgaDecoder.h"
#include "platform/ui/pictures/imaging/WbmpHeader.h"

namespace kv::ui {
namespace {

// Enough of a file to recognise its format.
constexpr qint64 kHeadSize = 64 * 1024;

// The Qt image plugin that reads a format ("" for the formats we read ourselves).
QByteArray QtFormatName(TPictureFormat Format, const QByteArray& Data) {
  switch (Format) {
    case TPictureFormat::Jpeg: return "jpeg";
    case TPictureFormat::Gif: return "gif";
    case TPictureFormat::Bmp: return "bmp";
    case TPictureFormat::Tiff: return "tiff";
    case TPictureFormat::Png: return "png";
    case TPictureFormat::Ico: return "ico";
    case TPictureFormat::Wbmp: return "wbmp";
    case TPictureFormat::Pxm:
      return Data[1] == '1' || Data[1] == '4' ? "pbm" : Data[1] == '2' || Data[1] == '5' ? "pgm" : "ppm";
    default: return {};
  }
}

// Qt refuses images above its allocation limit (256 MB by default); raised
// once so that the 100-megapixel limit of our own check is the one that counts.
void RaiseQtAllocationLimit() {
  static const bool Done = [] {
    if (QImageReader::allocationLimit() < 512) QImageReader::setAllocationLimit(512);
    return true;
  }();
  (void)Done;
}

// An icon's directory gives each entry's size in a byte, and that is the size
// Qt reports; an entry holding a PNG is decoded at the PNG's own size. Each
// such header is checked here, the device left where it was. Gives the entry
// a user expects to see: the largest, the deepest of equal sizes, the first
// of equals (Qt would show the first entry, often the smallest).
int CheckIconEntries(QIODevice* Device) {
  const qint64 Start = Device->pos();
  const QByteArray Head = Device->peek(6);
  if (Head.size() < 6) return 0;  // Qt reports the damage
  const int Count = static_cast<uint8_t>(Head[4]) | (static_cast<uint8_t>(Head[5]) << 8);
  const QByteArray Directory = Device->peek(6 + 16 * static_cast<qint64>(Count));
  auto U16 = [](const QByteArray& D, qsizetype At) {
    return static_cast<uint32_t>(static_cast<uint8_t>(D[At]) | (static_cast<uint8_t>(D[At + 1]) << 8));
  };
  auto U32 = [](const QByteArray& D, qsizetype At, bool Big) {
    uint32_t V = 0;
    for (int K = 0; K < 4; K++)
      V |= static_cast<uint32_t>(static_cast<uint8_t>(D[At + K])) << (Big ? 24 - 8 * K : 8 * K);
    return V;
  };
  int Best = 0;
  uint64_t BestArea = 0;
  uint32_t BestBits = 0;
  for (int I = 0; I < Count && 6 + 16 * (I + 1) <= Directory.size(); I++) {
    const qsizetype At = 6 + 16 * I;
    // A size byte of 0 stands for 256.
    uint64_t W = static_cast<uint8_t>(Directory[At]), H = static_cast<uint8_t>(Directory[At + 1]);
    W = W ? W : 256, H = H ? H : 256;
    uint32_t Bits = U16(Directory, At + 6);
    const uint32_t Offset = U32(Directory, At + 12, false);
    if (Device->seek(Start + Offset)) {
      const QByteArray Entry = Device->read(24);
      if (Entry.size() == 24 && Entry.startsWith("\x89PNG\r\n\x1A\n")) {
        CheckPictureSize(U32(Entry, 16, true), U32(Entry, 20, true));
        W = U32(Entry, 16, true), H = U32(Entry, 20, true);
        Bits = std::max<uint32_t>(Bits, 32);
      }
    }
    if (W * H > BestArea || (W * H == BestArea && Bits > BestBits)) Best = I, BestArea = W * H, BestBits = Bits;
  }
  Device->seek(Start);
  return Best;
}

// Reads a picture of a Qt-read format from Device, whose first bytes are Head.
QImage ReadWithQt(QIODevice* Device, const QByteArray& Head, TPictureFormat Format, QSize MaxSize) {
  RaiseQtAllocationLimit();
  const QByteArray Name = QtFormatName(Format, Head);
  // Asking Qt for its plugins each time would cost more than a small decode.
  static const QList<QByteArray> Supported = QImageReader::supportedImageFormats();
  if (!Supported.contains(Name))
    throw EPictureError(std::string("No reader for ") + PictureFormatName(Format) +
                        " pictures is installed (Qt image plugin \"" + Name.toStdString() + "\")");
  const int Entry = Format == TPictureFormat::Ico ? CheckIconEntries(Device) : 0;
  QImageReader Reader(Device, Name);
  Reader.setAutoTransform(false);
  if (Entry > 0) Reader.jumpToImage(Entry);
  const QSize Size = Reader.size();
  if (Size.isValid()) CheckPictureSize(Size.width(), Size.height());
  const bool Scale = MaxSize.isValid() && Size.isValid() && Format == TPictureFormat::Jpeg;
  if (Scale) Reader.setScaledSize(FittedSize(Size, MaxSize));
  QImage Image = Reader.read();
  if (Image.isNull())
    throw EPictureError(std::string("The ") + PictureFormatName(Format) + " picture cannot be read: " +
                        Reader.errorString().toStdString());
  return Image;
}

QImage ReadWithQt(const QByteArray& Data, TPictureFormat Format, QSize MaxSize) {
  QBuffer Buffer;
  Buffer.setData(Data);
  Buffer.open(QIODevice::ReadOnly);
  return ReadWithQt(&Buffer, Data, Format, MaxSize);
}

// Shrinks Image into MaxSize (when valid) keeping its proportions.
QImage FitInto(QImage Image, QSize MaxSize) {
  if (MaxSize.isValid()) {
    const QSize Want = FittedSize(Image.size(), MaxSize);
    if (Want != Image.size()) Image = Image.scaled(Want, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }
  return Image;
}

QImage Decode(const QByteArray& Data, TPictureFormat Format, QSize MaxSize) {
  switch (Format) {
    case TPictureFormat::Unknown: throw EPictureError("The data is not a picture of a known format");
    case TPictureFormat::Pcx: return DecodePcx(Data);
    case TPictureFormat::Tga: return DecodeTga(Data);
    case TPictureFormat::Dcx: return DecodeDcx(Data, 0);
    case TPictureFormat::Jpeg2000:
    case TPictureFormat::J2kCodestream: return DecodeJpeg2000(Data);
    case TPictureFormat::GraphicField:
      return ReadWithQt(GraphicFieldPayload(Data), TPictureFormat::Bmp, MaxSize);
    default: return ReadWithQt(Data, Format, MaxSize);
  }
}

}  // namespace

QSize FittedSize(QSize Source, QSize Box, bool Enlarge) {
  if (Source.isEmpty() || Box.isEmpty()) return QSize(1, 1);
  if (!Enlarge && Source.width() <= Box.width() && Source.height() <= Box.height()) return Source;
  QSize Out = Source.scaled(Box, Qt::KeepAspectRatio);
  return Out.expandedTo(QSize(1, 1));
}

QImage LoadPicture(const QByteArray& Data, QSize MaxSize) {
  return FitInto(Decode(Data, DetectPictureFormat(Data), MaxSize), MaxSize);
}

TPictureInfo ReadPictureInfo(const QByteArray& Data) {
  TPictureInfo Info;
  Info.Format = DetectPictureFormat(Data);
  QByteArray Payload = Data;
  TPictureFormat Format = Info.Format;
  switch (Format) {
    case TPictureFormat::Unknown: return Info;
    case TPictureFormat::Pcx:
    case TPictureFormat::Dcx: return Info;  // read whole: they are small
    case TPictureFormat::Tga:
      Info.Size = TgaSize(Data);
      return Info;
    case TPictureFormat::Jpeg2000:
    case TPictureFormat::J2kCodestream:
      try {
        Info.Size = Jpeg2000Size(Data);
      } catch (const EPictureError&) {
      }
      return Info;
    case TPictureFormat::GraphicField:
      Payload = Data.mid(kGraphicFieldHeaderSize);
      Format = TPictureFormat::Bmp;
      break;
    default: break;
  }
  QBuffer Buffer(&Payload);
  Buffer.open(QIODevice::ReadOnly);
  const int Entry = Format == TPictureFormat::Ico ? CheckIconEntries(&Buffer) : 0;
  QImageReader Reader(&Buffer, QtFormatName(Format, Payload));
  if (Entry > 0) Reader.jumpToImage(Entry);
  Info.Size = Reader.size();
  return Info;
}

QByteArray ReadPictureFile(const QString& Path) {
  QFile File(Path);
  if (!File.open(QIODevice::ReadOnly))
    throw EPictureError("The picture file " + Path.toStdString() + " cannot be opened: " +
                        File.errorString().toStdString());
  if (File.size() > kMaxPictureFileSize)
    throw EPictureError("The picture file " + Path.toStdString() + " is larger than 1 GiB");
  // Asking for the limit itself would allocate it, whatever the file's size.
  QByteArray Data = File.read(std::min(File.size(), kMaxPictureFileSize) + 1);
  if (Data.size() > kMaxPictureFileSize)
    throw EPictureError("The picture file " + Path.toStdString() + " is larger than 1 GiB");
  return Data;
}

QImage LoadPictureFile(const QString& Path, QSize MaxSize) {
  QFile File(Path);
  if (!File.open(QIODevice::ReadOnly))
    throw EPictureError("The picture file " + Path.toStdString() + " cannot be opened: " +
                        File.errorString().toStdString());
  const QByteArray Head = File.peek(kHeadSize);
  const TPictureFormat Format = DetectPictureFormat(Head);
  // A format only Qt reads is streamed from the file, never held whole in
  // memory; the rest is read and decoded from memory.
  if (File.size() > Head.size() && !QtFormatName(Format, Head).isEmpty())
    return FitInto(ReadWithQt(&File, Head, Format, MaxSize), MaxSize);
  File.close();
  return LoadPicture(ReadPictureFile(Path), MaxSize);
}

}  // namespace kv::ui
