/*
 * Serves thumbnails and file-type icons for single files. A thumbnail request asks the cache
 * first; on a miss the file's leading bytes are examined and only a recognised picture is decoded,
 * and both routes end in the same conversion to the wanted colour depth. The file is looked up
 * again at extraction, so one that has vanished since its extractor was made gives false. Icons go
 * another way, from MIME type to icon theme to a drawn page.
 */
#include "platform/ui/pictures/imaging/ShellObjHelper.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include "platform/ui/pictures/imaging/ColorDepth.h"
#include "platform/ui/pictures/imaging/PictureError.h"
#include "platform/ui/pictures/imaging/PictureLoader.h"

namespace kv::ui {
namespace {

// The bytes read to recognise a file; a file that is not recognised from them
// is not read further.
constexpr qint64 kHeadSize = 64 * 1024;

// True when the file's first bytes are those of a known picture format.
bool LooksLikePicture(const QString& Path) {
  QFile File(Path);
  return File.open(QIODevice::ReadOnly) && DetectPictureFormat(File.read(kHeadSize)) != TPictureFormat::Unknown;
}

// All measures scale with Side: at 32 the page is 24 x 28 with its corner at (4, 2), the fold is 8
// and the pen 1.5 wide.
QImage DrawFallback(int Side) {
  QImage Img(Side, Side, QImage::Format_ARGB32_Premultiplied);
  Img.fill(Qt::transparent);
  QPainter P(&Img);
  P.setRenderHint(QPainter::Antialiasing);
  const qreal M = Side / 8.0, Fold = Side / 4.0;
  const QRectF Page(M, M / 2, Side - 2 * M, Side - M);
  QPainterPath Outline;
  Outline.moveTo(Page.topLeft());
  Outline.lineTo(Page.right() - Fold, Page.top());
  Outline.lineTo(Page.right(), Page.top() + Fold);
  Outline.lineTo(Page.bottomRight());
  Outline.lineTo(Page.bottomLeft());
  Outline.closeSubpath();
  P.setPen(QPen(QColor(90, 90, 90), Side / 32.0 + 0.5));
  P.setBrush(Qt::white);
  P.drawPath(Outline);
  // Left open on purpose of the fill: the brush closes the triangle by itself, while the pen adds
  // just the two inner edges, the slanted one being part of Outline.
  QPainterPath Corner;
  Corner.moveTo(Page.right() - Fold, Page.top());
  Corner.lineTo(Page.right() - Fold, Page.top() + Fold);
  Corner.lineTo(Page.right(), Page.top() + Fold);
  P.setBrush(QColor(210, 210, 210));
  P.drawPath(Corner);
  return Img;
}

}  // namespace

TExtractImage::TExtractImage(QString FileName, TThumbnailCache Cache)
    : FFileName(std::move(FileName)), FCache(std::move(Cache)) {}

bool TExtractImage::Extract(int Width, int Height, int ColorDepth, QImage& Bitmap) const {
  // Cleared before the first return, so a false result comes with a null picture and not the
  // caller's old one.
  Bitmap = QImage();
  if (Width <= 0 || Height <= 0) return false;
  const QSize Box(Width, Height);
  if (std::optional<QImage> Cached = FCache.Find(FFileName, Box)) {
    Bitmap = ConvertToDepth(*Cached, ColorDepth);
    return true;
  }
  try {
    // Recognition comes first so that a large file of another kind costs one short read instead of
    // a full load.
    if (!LooksLikePicture(FFileName)) return false;
    Bitmap = ConvertToDepth(LoadPictureFile(FFileName, Box), ColorDepth);
    return !Bitmap.isNull();
  } catch (const EPictureError&) {
    Bitmap = QImage();
    return false;
  }
}

bool GetExtractImage(const QString& FileName, std::unique_ptr<TExtractImage>& Extractor,
                     const TThumbnailCache& Cache) {
  Extractor.reset();
  const QFileInfo Info(FileName);
  if (!Info.isFile() || !Info.isReadable()) return false;
  // The absolute path keeps the extractor on the same file if the working directory changes later.
  Extractor = std::make_unique<TExtractImage>(Info.absoluteFilePath(), Cache);
  return true;
}

bool ExtractThumbnail(const TExtractImage& Extractor, int Width, int Height, QImage& Bitmap, int ColorDepth) {
  return Extractor.Extract(Width, Height, ColorDepth, Bitmap);
}

bool GetShellFileIcon(const QString& FileName, QIcon& Icon) {
  Icon = QIcon();
  if (!QFileInfo::exists(FileName)) return false;
  const QMimeType Type = QMimeDatabase().mimeTypeForFile(FileName);
  for (const QString& Name : {Type.iconName(), Type.genericIconName()}) {
    // The exact type's icon is tried before the generic one. The theme is asked first because
    // fromTheme gives an empty icon for a name it lacks.
    if (!Name.isEmpty() && QIcon::hasThemeIcon(Name)) {
      Icon = QIcon::fromTheme(Name);
      return true;
    }
  }
  Icon = FallbackFileIcon();
  return true;
}

QIcon FallbackFileIcon() {
  QIcon Icon;
  for (int Side : {16, 32, 48}) Icon.addPixmap(QPixmap::fromImage(DrawFallback(Side)));
  return Icon;
}

}  // namespace kv::ui
