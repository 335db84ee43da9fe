/*
 * Looks up a ready-made thumbnail in the shared cache. The entry's name comes from a hash of the
 * file's absolute URI; the size folders are tried in order of preference, passing over entries
 * that are too big, unreadable or made for another state of the file. The first that passes is
 * returned, scaled down if needed. Only the root folder is kept between calls, so each lookup sees
 * the disk as it is.
 */
#include "platform/ui/pictures/imaging/ThumbnailCache.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QUrl>
#include <algorithm>
#include <vector>

#include "platform/ui/pictures/imaging/PictureLoader.h"

namespace kv::ui {
namespace {

struct TFlavour {
  const char* Name;
  int Side;  // the largest side of its entries
};
constexpr TFlavour kFlavours[] = {{"normal", 128}, {"large", 256}, {"x-large", 512}, {"xx-large", 1024}};

// An entry is a small PNG; anything larger is not read.
constexpr qint64 kMaxEntryBytes = 16 << 20;

}  // namespace

TThumbnailCache::TThumbnailCache(QString Root) : FRoot(Root.isEmpty() ? DefaultRoot() : std::move(Root)) {}

QString TThumbnailCache::DefaultRoot() {
  const QString Xdg = qEnvironmentVariable("XDG_CACHE_HOME");
  // A relative value is ignored, as it would mean another folder for each working directory.
  if (!Xdg.isEmpty() && QDir::isAbsolutePath(Xdg)) return Xdg + "/thumbnails";
  return QDir::homePath() + "/.cache/thumbnails";
}

QString TThumbnailCache::FileUri(const QString& Path) {
  // EntryPath hashes this text, so any change in the encoding would make existing entries
  // unfindable.
  return QString::fromLatin1(QUrl::fromLocalFile(QFileInfo(Path).absoluteFilePath()).toEncoded());
}

QString TThumbnailCache::EntryPath(const QString& Path, const QString& Flavour) const {
  const QByteArray Hash = QCryptographicHash::hash(FileUri(Path).toUtf8(), QCryptographicHash::Md5).toHex();
  return FRoot + "/" + Flavour + "/" + QString::fromLatin1(Hash) + ".png";
}

std::optional<QImage> TThumbnailCache::Find(const QString& Path, QSize Size) const {
  const QFileInfo Info(Path);
  if (!Info.isFile() || Size.isEmpty()) return std::nullopt;
  const QString Uri = FileUri(Path);
  const qint64 MTime = Info.lastModified().toSecsSinceEpoch();

  // Sizes that hold the request first (smallest first), then the smaller ones.
  const int Want = std::max(Size.width(), Size.height());
  // For a request of 200 the order is 256, 512, 1024, then 128: shrinking keeps detail that a
  // smaller entry lacks.
  std::vector<TFlavour> Order;
  for (const TFlavour& F : kFlavours)
    if (F.Side >= Want) Order.push_back(F);
  for (auto It = std::rbegin(kFlavours); It != std::rend(kFlavours); ++It)
    if (It->Side < Want) Order.push_back(*It);

  for (const TFlavour& F : Order) {
    const QString EntryName = EntryPath(Path, QString::fromLatin1(F.Name));
    // Only a regular file (through any link): opening a pipe or a device
    // placed in the cache could block for ever.
    if (!QFileInfo(EntryName).isFile()) continue;
    QFile Entry(EntryName);
    if (!Entry.open(QIODevice::ReadOnly) || Entry.size() > kMaxEntryBytes) continue;
    QImageReader Reader(&Entry, "png");
    const QSize EntrySize = Reader.size();
    // The size is known from the header, so an outsized picture is passed over before it is
    // decoded.
    if (!EntrySize.isValid() || EntrySize.width() > 4 * F.Side || EntrySize.height() > 4 * F.Side) continue;
    const QImage Image = Reader.read();
    bool Number = false;
    const qint64 EntryTime = Image.text("Thumb::MTime").trimmed().toLongLong(&Number);
    // Number matters because a missing time converts to 0, which would match a file dated at the
    // epoch. The times must be equal; an entry newer than the file is refused as well.
    if (Image.isNull() || Image.text("Thumb::URI") != Uri || !Number || EntryTime != MTime) continue;
    const QSize Fit = FittedSize(Image.size(), Size);
    // Fit already has the right proportions. An entry smaller than the request keeps its own size.
    return Fit == Image.size() ? Image : Image.scaled(Fit, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }
  return std::nullopt;
}

}  // namespace kv::ui
