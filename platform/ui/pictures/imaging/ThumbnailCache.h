// The desktop's shared thumbnail cache (the freedesktop.org layout):
// <root>/{normal,large,x-large,xx-large}/<MD5 of the file's URI>.png, each
// entry carrying the file's URI ("Thumb::URI") and modification time in
// seconds ("Thumb::MTime"). An entry counts only while both still match the
// file; the cache is only read, never written.
#pragma once

#include <QImage>
#include <QSize>
#include <QString>
#include <optional>

namespace kv::ui {

class TThumbnailCache {
 public:
  // The cache under Root; DefaultRoot() when Root is empty.
  explicit TThumbnailCache(QString Root = QString());

  // $XDG_CACHE_HOME/thumbnails, else $HOME/.cache/thumbnails.
  static QString DefaultRoot();
  // The file's URI as the cache names it ("file:///a%20b.png").
  static QString FileUri(const QString& Path);
  // The entry file of Path in the folder of one size ("normal", "large", ...).
  QString EntryPath(const QString& Path, const QString& Flavour) const;

  // The cached thumbnail of the file at Path fitted into Size (never larger),
  // when a fresh entry exists; the closest larger size is preferred.
  std::optional<QImage> Find(const QString& Path, QSize Size) const;

  const QString& Root() const { return FRoot; }

 private:
  QString FRoot;  // the folder that holds the size folders
};

}  // namespace kv::ui
