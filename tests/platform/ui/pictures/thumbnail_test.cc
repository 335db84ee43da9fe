// Thumbnails from the desktop's thumbnail cache or from the picture itself,
// and file-type icons from the icon theme or our own.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QTemporaryDir>

#include "platform/ui/pictures/imaging/PictureEncoder.h"
#include "platform/ui/pictures/imaging/PictureLoader.h"
#include "platform/ui/pictures/imaging/ShellObjHelper.h"
#include "tests/platform/ui/pictures/PictureTestSupport.h"

namespace kv::ui {
namespace {

using kv::testing::DataPath;
using kv::testing::Psnr;
using kv::testing::ReadFixture;
using kv::testing::WriteFile;

// A cache folder and a picture file in a fresh temporary folder.
class ThumbnailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kv::testing::TestApp();
    Cache = TThumbnailCache(Dir.filePath("cache"));
    Picture = Dir.filePath("holiday photo.jpg");
    WriteFile(Picture, ReadFixture("photo.jpg"));
  }

  // Writes a cache entry for File: a solid Colour picture of Side x Side
  // carrying the given URI and modification time.
  void PutEntry(const QString& File, const QString& Flavour, int Side, QColor Colour, const QString& Uri,
                qint64 MTime) {
    QImage Entry(Side, Side * 3 / 4, QImage::Format_RGB32);
    Entry.fill(Colour);
    Entry.setText("Thumb::URI", Uri);
    Entry.setText("Thumb::MTime", QString::number(MTime));
    const QString Path = Cache.EntryPath(File, Flavour);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(Path).path()));
    ASSERT_TRUE(Entry.save(Path, "png"));
  }

  qint64 MTimeOf(const QString& File) { return QFileInfo(File).lastModified().toSecsSinceEpoch(); }

  bool Thumbnail(const QString& File, int W, int H, int Depth, QImage& Out) {
    std::unique_ptr<TExtractImage> Extractor;
    if (!GetExtractImage(File, Extractor, Cache)) return false;
    return ExtractThumbnail(*Extractor, W, H, Out, Depth);
  }

  QTemporaryDir Dir;
  TThumbnailCache Cache{QStringLiteral("/nonexistent")};
  QString Picture;
};

// The cache is named by the MD5 of the file's URI, as the desktop names it.
TEST_F(ThumbnailTest, EntriesAreNamedByTheMd5OfTheFileUri) {
  EXPECT_EQ(TThumbnailCache::FileUri("/tmp/a b/c#d.png"), "file:///tmp/a%20b/c%23d.png");
  // MD5 of "file:///home/jens/photos/me.png", the freedesktop example.
  EXPECT_EQ(QFileInfo(TThumbnailCache("/c").EntryPath("/home/jens/photos/me.png", "normal")).fileName(),
            "c6ee772d9e49320e97ec29a7eb5b1697.png");
}

// A fresh entry is used (and fitted into the size asked); an entry whose
// time or URI does not match the file is ignored and the picture decoded.
TEST_F(ThumbnailTest, FreshCacheEntriesAreUsedAndStaleOnesIgnored) {
  const QString Uri = TThumbnailCache::FileUri(Picture);
  struct Case {
    const char* Name;
    QString Uri;
    qint64 TimeShift;
    bool FromCache;
  };
  const Case Cases[] = {{"fresh", Uri, 0, true},
                        {"older file time", Uri, -10, false},
                        {"other file", TThumbnailCache::FileUri(Dir.filePath("other.jpg")), 0, false}};
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    QDir(Dir.filePath("cache")).removeRecursively();
    PutEntry(Picture, "normal", 128, Qt::magenta, C.Uri, MTimeOf(Picture) + C.TimeShift);
    QImage Thumb;
    ASSERT_TRUE(Thumbnail(Picture, 92, 86, 24, Thumb));
    EXPECT_LE(Thumb.width(), 92);
    EXPECT_LE(Thumb.height(), 86);
    EXPECT_EQ(Thumb.format(), QImage::Format_RGB888);
    if (C.FromCache) {
      EXPECT_EQ(Thumb.size(), QSize(92, 69));
      EXPECT_EQ(Thumb.pixelColor(40, 30), QColor(Qt::magenta));
    } else {
      // The picture itself, 40 x 30, is not enlarged.
      EXPECT_EQ(Thumb.size(), QSize(40, 30));
      EXPECT_GT(Psnr(Thumb, QImage(DataPath("photo.jpg.ref.png"))), 40.0);
    }
  }
}

// A request larger than the normal size takes the large entry; a file touched
// after its thumbnail was made is decoded again.
TEST_F(ThumbnailTest, LargerRequestsTakeLargerEntriesAndTouchedFilesAreDecoded) {
  const QString Uri = TThumbnailCache::FileUri(Picture);
  PutEntry(Picture, "normal", 128, Qt::red, Uri, MTimeOf(Picture));
  PutEntry(Picture, "large", 256, Qt::green, Uri, MTimeOf(Picture));
  QImage Thumb;
  ASSERT_TRUE(Thumbnail(Picture, 200, 200, 32, Thumb));
  EXPECT_EQ(Thumb.size(), QSize(200, 150));
  EXPECT_EQ(Thumb.pixelColor(5, 5), QColor(Qt::green));
  ASSERT_TRUE(Thumbnail(Picture, 100, 100, 32, Thumb));
  EXPECT_EQ(Thumb.pixelColor(5, 5), QColor(Qt::red));

  QFile F(Picture);
  ASSERT_TRUE(F.open(QIODevice::ReadWrite));
  ASSERT_TRUE(F.setFileTime(QDateTime::currentDateTime().addDays(1), QFileDevice::FileModificationTime));
  F.close();
  ASSERT_TRUE(Thumbnail(Picture, 100, 100, 32, Thumb));
  EXPECT_EQ(Thumb.size(), QSize(40, 30));
}

// Files that are no pictures (or damaged ones) without a cache entry give no
// thumbnail; a missing file gives no extractor at all.
TEST_F(ThumbnailTest, NoThumbnailWithoutCacheOrPicture) {
  const QString Text = Dir.filePath("notes.txt");
  WriteFile(Text, "hello, these are notes");
  const QString Broken = Dir.filePath("broken.pcx");
  WriteFile(Broken, ReadFixture("rgb24.pcx").left(200));
  QImage Thumb(5, 5, QImage::Format_RGB32);
  EXPECT_FALSE(Thumbnail(Text, 92, 86, 24, Thumb));
  EXPECT_TRUE(Thumb.isNull());
  EXPECT_FALSE(Thumbnail(Broken, 92, 86, 24, Thumb));
  std::unique_ptr<TExtractImage> Extractor;
  EXPECT_FALSE(GetExtractImage(Dir.filePath("missing.jpg"), Extractor, Cache));
  EXPECT_FALSE(GetExtractImage(Dir.path(), Extractor, Cache));
  EXPECT_EQ(Extractor, nullptr);
  // A cached thumbnail serves a file that we cannot decode ourselves.
  PutEntry(Text, "normal", 128, Qt::blue, TThumbnailCache::FileUri(Text), MTimeOf(Text));
  EXPECT_TRUE(Thumbnail(Text, 92, 86, 8, Thumb));
  EXPECT_EQ(Thumb.format(), QImage::Format_Indexed8);
}

// The 92 x 86 thumbnail is stored as JPEG and reads back as one.
TEST_F(ThumbnailTest, ThumbnailEncodesAsJpeg) {
  const QString Big = Dir.filePath("big.png");
  ASSERT_TRUE(QImage(DataPath("photo.jpg.ref.png")).scaled(400, 300).save(Big));
  QImage Thumb;
  ASSERT_TRUE(Thumbnail(Big, 92, 86, 24, Thumb));
  EXPECT_EQ(Thumb.size(), QSize(92, 69));
  const QByteArray Jpeg = EncodeJpeg(Thumb);
  EXPECT_EQ(DetectPictureFormat(Jpeg), TPictureFormat::Jpeg);
  EXPECT_GT(Psnr(LoadPicture(Jpeg), Thumb), 30.0);
}

// Without an icon theme every existing file gets our own icon; with a theme
// that has the MIME type's icon, that one; a missing file gets none.
TEST_F(ThumbnailTest, FileIconsComeFromTheThemeOrOurFallback) {
  const QStringList OldPaths = QIcon::themeSearchPaths();
  const QString OldTheme = QIcon::themeName();
  QIcon::setThemeSearchPaths({Dir.filePath("icons")});
  QIcon::setThemeName("kv-none");
  QIcon Icon;
  EXPECT_TRUE(GetShellFileIcon(Picture, Icon));
  EXPECT_FALSE(Icon.isNull());
  EXPECT_TRUE(Icon.name().isEmpty());
  EXPECT_FALSE(Icon.pixmap(32, 32).isNull());
  EXPECT_FALSE(GetShellFileIcon(Dir.filePath("missing.jpg"), Icon));
  EXPECT_TRUE(Icon.isNull());

  // A theme of one icon: image-jpeg.
  const QString Theme = Dir.filePath("icons/kv-test");
  ASSERT_TRUE(QDir().mkpath(Theme + "/32x32/mimetypes"));
  WriteFile(Theme + "/index.theme",
            "[Icon Theme]\nName=kv-test\nDirectories=32x32/mimetypes\n\n"
            "[32x32/mimetypes]\nSize=32\nContext=MimeTypes\nType=Fixed\n");
  QImage Square(32, 32, QImage::Format_RGB32);
  Square.fill(Qt::darkCyan);
  ASSERT_TRUE(Square.save(Theme + "/32x32/mimetypes/image-jpeg.png"));
  QIcon::setThemeName("kv-test");
  EXPECT_TRUE(GetShellFileIcon(Picture, Icon));
  EXPECT_EQ(Icon.name(), "image-jpeg");
  // A type the theme has no icon for falls back to ours.
  const QString Text = Dir.filePath("notes.txt");
  WriteFile(Text, "notes");
  EXPECT_TRUE(GetShellFileIcon(Text, Icon));
  EXPECT_TRUE(Icon.name().isEmpty());

  QIcon::setThemeSearchPaths(OldPaths);
  QIcon::setThemeName(OldTheme);
}

}  // namespace
}  // namespace kv::ui
