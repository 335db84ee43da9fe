// A file's thumbnail and file-type icon as the desktop gives them: the
// thumbnail from the shared thumbnail cache when it holds a fresh one, else
// from decoding the picture itself; the icon from the icon theme by the file's
// MIME type, else an icon of our own.
#pragma once

#include <QIcon>
#include <QImage>
#include <QString>
#include <memory>

#include "platform/ui/pictures/imaging/ThumbnailCache.h"

namespace kv::ui {

// The thumbnail maker of one file.
class TExtractImage {
 public:
  TExtractImage(QString FileName, TThumbnailCache Cache);
  const QString& FileName() const { return FFileName; }

  // A thumbnail of at most Width x Height pixels at ColorDepth bits a pixel;
  // false when neither the cache nor the file gives one.
  bool Extract(int Width, int Height, int ColorDepth, QImage& Bitmap) const;

 private:
  QString FFileName;       // full path of the file
  TThumbnailCache FCache;  // where made thumbnails are looked up first
};

// True with a thumbnail maker when FileName is a readable regular file.
bool GetExtractImage(const QString& FileName, std::unique_ptr<TExtractImage>& Extractor,
                     const TThumbnailCache& Cache = TThumbnailCache());

// True with Bitmap no larger than Width x Height at ColorDepth bits (4, 8,
// 16, 24 or 32) when a thumbnail could be made; Bitmap is cleared otherwise.
bool ExtractThumbnail(const TExtractImage& Extractor, int Width, int Height, QImage& Bitmap, int ColorDepth);

// True with the file-type icon of an existing file or folder: the icon theme's
// icon of its MIME type (or of the type's generic kind), else FallbackFileIcon().
bool GetShellFileIcon(const QString& FileName, QIcon& Icon);

// Our own icon of a file (a page with a folded corner), for desktops without
// an icon theme; its name() is empty, unlike a theme's icons.
QIcon FallbackFileIcon();

}  // namespace kv::ui
